/*
 * Builds the complete HTML text of the page for a failed load. failed_load_page first turns away
 * failures that do not qualify, then takes the wording from a row of CAUSES and joins fixed
 * markup, an embedded stylesheet and an embedded script around it. Values that vary go through
 * escape_html when they land in markup and through script_literal when they become arguments of
 * the script; the two are not interchangeable.
 */
#include "shell/failed_load.h"

#include <algorithm>
#include <iterator>

#include "embedded/embedded.h"
#include "shell/page_scripts.h"
#include "shell/windows.h"
#include "util/utf8.h"

namespace vesk::shell {
namespace {

using Kind = platform::LoadFailure::Kind;

std::string escape_html(std::string_view text) { return utf8::escape_markup(text, utf8::Quotes::Escape); }

// A JSON literal safe inside <script>: no "</" can end the element.
std::string script_literal(std::string_view text) {
  std::string out;
  for (char c : json_string(text)) {
    // In JSON text this character can only stand inside the quoted string, where the escape reads
    // back as the same character, so the script receives the value unchanged.
    if (c == '<') {
      out += "\\u003c";
    } else {
      out += c;
    }
  }
  return out;
}

// An unset delay is written as null, which keeps the script's argument valid and distinct from a
// delay of 0.
std::string milliseconds(const util::Delay& delay) { return delay ? std::to_string(delay->count()) : "null"; }

// A path without embedded text gives an empty string, so the page is still built, without that
// style or script.
std::string embedded_file(std::string_view path) { return embedded::embedded_text(path).value_or(""); }

// The port appears only when the origin holds one: host "h" with port 8443 gives "h:8443", without
// a port just "h".
std::string server_name(const url::Origin& origin) {
  return origin.port ? origin.host + ":" + std::to_string(*origin.port) : origin.host;
}

constexpr std::string_view ICON =
    R"svg(<svg viewBox="0 0 24 24" aria-hidden="true" fill="none" stroke="currentColor" stroke-width="2.2" stroke-linecap="round" stroke-linejoin="round"><circle cx="12" cy="12" r="9"/><path d="M12 7.5v5.5M12 16.5v.01"/></svg>)svg";

// What the page says for each kind of failure: the server's name stands between the two parts
// of the cause (for a status, the status's words follow it).
struct Cause {
  Kind kind;
  // name goes into the page unescaped, as the data-kind value and as a class of the badge, so it
  // must stay a plain word.
  std::string_view name, title, badge, before_server, after_server, advice;
};
// failed_load_page dereferences the row it finds without testing for the end of the table, so a
// new Kind that can reach it needs its row here.
constexpr Cause CAUSES[] = {
    {Kind::Network, "network", "Serveur injoignable", "Hors connexion", "Le serveur ",
     " ne répond pas : il est arrêté, ou ce PC n’a pas accès au réseau.",
     "Vérifiez la connexion de ce PC, ou l’adresse du serveur dans les réglages."},
    {Kind::Tls, "tls", "Connexion non sécurisée", "Certificat refusé",
     "Le certificat présenté par le serveur ",
     " n’est pas reconnu : la connexion a été interrompue pour protéger vos données.",
     "Si cela dure, prévenez l’administrateur du serveur."},
    {Kind::HttpStatus, "status", "Le serveur rencontre un problème", "Erreur du serveur", "Le serveur ", "",
     "Ce n’est pas dû à ce PC : la page reviendra dès que le serveur sera rétabli."},
};

}  // namespace

// The words have no subject of their own: failed_load_page puts the server's name before them and
// a full stop after. For 504 the result ends in "(code 504)".
std::string server_error_words(int status) {
  std::string words;
  switch (status) {
    case 500:
      words = "a rencontré une erreur interne";
      break;
    case 502:
      words = "n’a pas obtenu de réponse valable du service qu’il relaie (passerelle en erreur)";
      break;
    case 503:
      words = "est momentanément indisponible (maintenance ou surcharge)";
      break;
    case 504:
      words = "n’a pas obtenu à temps la réponse du service qu’il relaie";
      break;
    // Statuses without their own phrase, such as 501, stay recognisable by the code added below.
    default:
      words = "a répondu par une erreur";
      break;
  }
  return words + " (code " + std::to_string(status) + ")";
}

std::optional<FailedLoadPage> failed_load_page(const FailedLoad& load, const util::Delays& delays) {
  // An opaque origin has no host to name and no settings address to build.
  if (load.server_origin.opaque) return std::nullopt;
  const std::optional<url::Url> address = url::parse(load.address);
  // The whole origin must match, so another port or scheme on the same host gets no page either.
  if (!address || !(address->origin() == load.server_origin)) return std::nullopt;
  // The status counts for HttpStatus alone; the other kinds pass whatever it holds.
  if (load.kind == Kind::HttpStatus && (load.status < 500 || load.status > 599)) return std::nullopt;

  FailedLoadPage page;
  page.server = server_name(load.server_origin);
  const Cause& cause = *std::find_if(std::begin(CAUSES), std::end(CAUSES),
                                     [&](const Cause& row) { return row.kind == load.kind; });
  page.title = cause.title;
  // For a status, after_server is not used and the sentence is finished here: server "h" with 503
  // gives "Le serveur h est momentanément indisponible (maintenance ou surcharge) (code 503)."
  page.cause = std::string(cause.before_server) + page.server +
               (load.kind == Kind::HttpStatus ? " " + server_error_words(load.status) + "."
                                              : std::string(cause.after_server));
  // Copied to std::string because the concatenations below do not accept a string_view.
  const std::string kind(cause.name), badge(cause.badge), advice(cause.advice);

  const std::string settings = load.server_origin.serialize() + std::string(SETTINGS_ROUTE);
  std::string html;
  html += "<!doctype html>\n<html lang=\"fr\"><head><meta charset=\"utf-8\">";
  html += "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">";
  html += "<title>" + escape_html(page.title) + "</title><style>" +
          embedded_file("/injected/failed-load.css") + "</style></head>\n";
  html += "<body><main><section class=\"card\" id=\"failed-load\" data-kind=\"" + kind + "\"";
  if (load.kind == Kind::HttpStatus) html += " data-status=\"" + std::to_string(load.status) + "\"";
  html += " aria-labelledby=\"failed-title\">";
  html += "<span class=\"badge " + kind + "\">" + std::string(ICON) + escape_html(badge) + "</span>";
  html += "<h1 id=\"failed-title\">" + escape_html(page.title) + "</h1>";
  // The cause is escaped only on its way into the markup; the field of the returned page keeps
  // plain text, as the title does.
  html += "<p id=\"failed-cause\">" + escape_html(page.cause) + "</p>";
  html += "<p class=\"muted\">" + escape_html(advice) + "</p>";
  html +=
      "<p class=\"muted\">Adresse : <span class=\"address\">" + escape_html(address->href()) + "</span></p>";
  html +=
      "<div class=\"actions\"><button type=\"button\" class=\"primary\" id=\"retry\" "
      "autofocus>Réessayer</button>";
  html +=
      "<button type=\"button\" class=\"secondary\" id=\"server-settings\">Réglages des "
      "serveurs</button></div>";
  html += "<p class=\"muted\" id=\"retry-note\" role=\"status\" aria-live=\"polite\"></p>";
  // The embedded script has to be a function expression: the parenthesis that follows calls it
  // with one object holding both addresses and the two delays.
  html += "</section></main>\n<script>" + embedded_file("/injected/failed-load.js") +
          "({address: " + script_literal(address->href()) + ", settings: " + script_literal(settings) +
          ", firstMs: " + milliseconds(delays.retry_first) + ", maxMs: " + milliseconds(delays.retry_max) +
          "});</script></body></html>\n";
  page.html = std::move(html);
  return page;
}

}  // namespace vesk::shell
