#include "shell/failed_load.h"

#include "shell/page_scripts.h"
#include "shell/windows.h"

namespace vesk::shell {
namespace {

using Kind = platform::LoadFailure::Kind;

std::string escape_html(std::string_view text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&#39;"; break;
      default: out += c;
    }
  }
  return out;
}

// A JSON literal safe inside <script>: no "</" can end the element.
std::string script_literal(std::string_view text) {
  std::string out;
  for (char c : json_string(text)) {
    if (c == '<') {
      out += "\\u003c";
    } else {
      out += c;
    }
  }
  return out;
}

std::string milliseconds(const util::Delay& delay) {
  return delay ? std::to_string(delay->count()) : "null";
}

std::string server_name(const url::Origin& origin) {
  return origin.port ? origin.host + ":" + std::to_string(*origin.port) : origin.host;
}

// The settings page's look (src/styles.css): its colours light and dark, radius, shadow and font.
constexpr std::string_view STYLE = R"css(
:root{color-scheme:light dark;--primary:#2b5fd9;--primary-soft:#e5edff;--primary-ink:#fff;--primary-fill:#2b5fd9;
--primary-fill-hover:#214cb3;--text:#31374a;--text-strong:#141824;--muted:#5a6378;--bg:#f5f7fa;--surface:#fff;
--border:#e3e6ed;--bad:#b31d00;--bad-soft:#ffe0db;--warning:#8f4700;--warning-soft:#fff2d9;
--shadow:0 1px 2px rgba(20,24,36,.05),0 8px 24px rgba(20,24,36,.06);--ring:0 0 0 3px rgba(43,95,217,.45);
--radius:10px;--font:"Nunito Sans",system-ui,-apple-system,"Segoe UI",Roboto,"Helvetica Neue",Arial,"Noto Sans",
"Liberation Sans","DejaVu Sans",sans-serif}
@media (prefers-color-scheme:dark){:root{--primary:#7aa5f5;--primary-soft:#1b2a4d;--primary-fill:#3566cc;
--primary-fill-hover:#2b58b8;--text:#cbd0dd;--text-strong:#eff2f6;--muted:#9fa6bc;--bg:#0f111a;--surface:#141824;
--border:#31374a;--bad:#ff9b88;--bad-soft:#3d1712;--warning:#ffb45c;--warning-soft:#3a2a10;
--shadow:0 1px 2px rgba(0,0,0,.3),0 8px 24px rgba(0,0,0,.25);--ring:0 0 0 3px rgba(122,165,245,.55)}}
*,*::before,*::after{box-sizing:border-box}
html,body{margin:0;min-height:100%;background:var(--bg);color:var(--text);font:15px/1.5 var(--font)}
main{max-width:560px;margin:0 auto;padding:10vh 24px 32px}
.card{background:var(--surface);border:1px solid var(--border);border-radius:var(--radius);box-shadow:var(--shadow);
padding:28px 28px 24px}
.badge{display:inline-flex;align-items:center;gap:8px;padding:4px 12px;border-radius:999px;font-weight:700;
font-size:13px;background:var(--bad-soft);color:var(--bad)}
.badge.tls,.badge.status{background:var(--warning-soft);color:var(--warning)}
.badge svg{width:16px;height:16px;flex:none}
h1{color:var(--text-strong);font-size:22px;line-height:1.3;margin:14px 0 8px}
p{margin:0 0 12px}
.address{font-weight:700;color:var(--text-strong);overflow-wrap:anywhere}
.muted{color:var(--muted);font-size:14px}
.actions{display:flex;flex-wrap:wrap;gap:10px;margin:20px 0 12px}
button{font:inherit;font-weight:700;border-radius:8px;padding:9px 18px;cursor:pointer;border:1px solid transparent}
button:focus-visible{outline:none;box-shadow:var(--ring)}
.primary{background:var(--primary-fill);color:var(--primary-ink)}
.primary:hover{background:var(--primary-fill-hover)}
.secondary{background:var(--surface);color:var(--primary);border-color:var(--border)}
.secondary:hover{background:var(--primary-soft)}
)css";

constexpr std::string_view ICON =
    R"svg(<svg viewBox="0 0 24 24" aria-hidden="true" fill="none" stroke="currentColor" stroke-width="2.2" stroke-linecap="round" stroke-linejoin="round"><circle cx="12" cy="12" r="9"/><path d="M12 7.5v5.5M12 16.5v.01"/></svg>)svg";

// Automatic checks on the 15/30/60 s schedule, by a request of the page's own origin, so that the
// page (and its count) stays until the server answers; then the page asked for comes back.
constexpr std::string_view SCRIPT = R"js(
((config) => {
  const note = document.getElementById("retry-note");
  let delay = config.firstMs, due = null, tick = null;
  const load = () => location.replace(config.address);
  function plan() {
    if (delay === null) { note.textContent = ""; return; }
    let left = Math.ceil(delay / 1000);
    const show = () => { note.textContent = "Nouvel essai automatique dans " + left + " s."; };
    show();
    tick = setInterval(() => { left = Math.max(0, left - 1); show(); }, 1000);
    due = setTimeout(check, delay);
  }
  async function check() {
    clearInterval(tick);
    note.textContent = "Nouvel essai en cours…";
    try {
      const answer = await fetch(config.address, { cache: "no-store", credentials: "include" });
      if (answer.status < 500) return load();
    } catch (error) { /* still out of reach */ }
    delay = config.maxMs === null ? delay * 2 : Math.min(delay * 2, config.maxMs);
    plan();
  }
  document.getElementById("retry").addEventListener("click", () => {
    clearTimeout(due); clearInterval(tick); note.textContent = "Nouvel essai en cours…"; load();
  });
  document.getElementById("server-settings").addEventListener("click", () => { location.href = config.settings; });
  plan();
})
)js";

}  // namespace

std::string server_error_words(int status) {
  std::string words;
  switch (status) {
    case 500: words = "a rencontré une erreur interne"; break;
    case 502: words = "n’a pas obtenu de réponse valable du service qu’il relaie (passerelle en erreur)"; break;
    case 503: words = "est momentanément indisponible (maintenance ou surcharge)"; break;
    case 504: words = "n’a pas obtenu à temps la réponse du service qu’il relaie"; break;
    default: words = "a répondu par une erreur"; break;
  }
  return words + " (code " + std::to_string(status) + ")";
}

std::optional<FailedLoadPage> failed_load_page(const FailedLoad& load, const util::Delays& delays) {
  if (load.server_origin.opaque) return std::nullopt;
  const std::optional<url::Url> address = url::parse(load.address);
  if (!address || !(address->origin() == load.server_origin)) return std::nullopt;
  if (load.kind == Kind::HttpStatus && (load.status < 500 || load.status > 599)) return std::nullopt;

  FailedLoadPage page;
  page.server = server_name(load.server_origin);
  std::string badge, kind, advice;
  switch (load.kind) {
    case Kind::Network:
      page.title = "Serveur injoignable";
      badge = "Hors connexion";
      kind = "network";
      page.cause = "Le serveur " + page.server + " ne répond pas : il est arrêté, ou ce PC n’a pas accès au réseau.";
      advice = "Vérifiez la connexion de ce PC, ou l’adresse du serveur dans les réglages.";
      break;
    case Kind::Tls:
      page.title = "Connexion non sécurisée";
      badge = "Certificat refusé";
      kind = "tls";
      page.cause = "Le certificat présenté par le serveur " + page.server +
                   " n’est pas reconnu : la connexion a été interrompue pour protéger vos données.";
      advice = "Si cela dure, prévenez l’administrateur du serveur.";
      break;
    case Kind::HttpStatus:
      page.title = "Le serveur rencontre un problème";
      badge = "Erreur du serveur";
      kind = "status";
      page.cause = "Le serveur " + page.server + " " + server_error_words(load.status) + ".";
      advice = "Ce n’est pas dû à ce PC : la page reviendra dès que le serveur sera rétabli.";
      break;
  }

  const std::string settings = load.server_origin.serialize() + std::string(SETTINGS_ROUTE);
  std::string html;
  html += "<!doctype html>\n<html lang=\"fr\"><head><meta charset=\"utf-8\">";
  html += "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">";
  html += "<title>" + escape_html(page.title) + "</title><style>" + std::string(STYLE) + "</style></head>\n";
  html += "<body><main><section class=\"card\" id=\"failed-load\" data-kind=\"" + kind + "\"";
  if (load.kind == Kind::HttpStatus) html += " data-status=\"" + std::to_string(load.status) + "\"";
  html += " aria-labelledby=\"failed-title\">";
  html += "<span class=\"badge " + kind + "\">" + std::string(ICON) + escape_html(badge) + "</span>";
  html += "<h1 id=\"failed-title\">" + escape_html(page.title) + "</h1>";
  html += "<p id=\"failed-cause\">" + escape_html(page.cause) + "</p>";
  html += "<p class=\"muted\">" + escape_html(advice) + "</p>";
  html += "<p class=\"muted\">Adresse : <span class=\"address\">" + escape_html(address->href()) + "</span></p>";
  html += "<div class=\"actions\"><button type=\"button\" class=\"primary\" id=\"retry\" autofocus>Réessayer</button>";
  html += "<button type=\"button\" class=\"secondary\" id=\"server-settings\">Réglages des serveurs</button></div>";
  html += "<p class=\"muted\" id=\"retry-note\" role=\"status\" aria-live=\"polite\"></p>";
  html += "</section></main>\n<script>" + std::string(SCRIPT) + "({address: " + script_literal(address->href()) +
          ", settings: " + script_literal(settings) + ", firstMs: " + milliseconds(delays.retry_first) +
          ", maxMs: " + milliseconds(delays.retry_max) + "});</script></body></html>\n";
  page.html = std::move(html);
  return page;
}

}  // namespace vesk::shell
