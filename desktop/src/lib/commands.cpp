/*
 * Answers the settings page's commands with JSON text. dispatch_command decodes the arguments,
 * checks that the calling window may use commands, then lets run_synchronous pick the handler by
 * name. Handlers that change settings do so inside settings::change_settings and answer through
 * state_reply with the whole new desktop state, so the page need not ask again. Failures travel as
 * Result values up to the reply.
 */
#include "lib/commands.h"

#include <nlohmann/json.hpp>

#include "module/module.h"
#include "shell/windows.h"
#include "util/utf8.h"

namespace vesk::commands {
namespace {

using nlohmann::json;
using nlohmann::ordered_json;
using settings::Settings;

constexpr std::string_view WINDOW_UNAVAILABLE = "Fenêtre locale indisponible.";
constexpr std::string_view LOCAL_ONLY = "Commande réservée aux réglages locaux.";

Error argument_error(std::string_view name) {
  return Error{"Argument « " + std::string(name) + " » manquant ou invalide."};
}

// Decodes the call's argument object; null or absent is an empty object.
Result<json> read_arguments(const std::string& text) {
  // With exceptions off, malformed text yields a discarded value instead of throwing; it is not
  // null, so it reaches the failure below. Valid JSON of another kind, such as "[1]", fails there
  // too.
  json args = json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (args.is_null()) args = json::object();
  if (args.is_discarded() || !args.is_object()) return fail("Arguments de commande invalides.");
  return args;
}

// The type is checked before get, which would throw on a number or an object. An empty string
// passes; judging its content is left to the command.
Result<std::string> text_argument(const json& args, std::string_view name) {
  const auto found = args.find(name);
  if (found == args.end() || !found->is_string()) return argument_error(name);
  return found->get<std::string>();
}

// Missing and null both mean "not given" and succeed without a value; any other type that is not
// text is an error, so a mistake by the page is not taken for an omission.
Result<std::optional<std::string>> optional_text_argument(const json& args, std::string_view name) {
  const auto found = args.find(name);
  if (found == args.end() || found->is_null()) return std::optional<std::string>();
  if (!found->is_string()) return argument_error(name);
  return std::optional<std::string>(found->get<std::string>());
}

// ordered_json keeps the fields in the order written here, where plain json would sort them by
// name.
ordered_json profile_json(const settings::ServerProfile& profile) {
  return ordered_json{{"url", profile.url},
                      {"label", profile.label},
                      {"last_ok", profile.last_ok},
                      {"last_latency_ms", profile.last_latency_ms},
                      {"last_opened", profile.last_opened}};
}

// Compact output. Labels and addresses may hold invalid UTF-8, on which the default handler
// throws; replace puts U+FFFD in its place.
std::string dump(const ordered_json& value) { return value.dump(-1, ' ', false, json::error_handler_t::replace); }

// Builds the answer from the settings the change returned, so no second read can pick up a
// different state.
Result<std::string> state_reply(shell::AppState& state, const Result<Settings>& changed) {
  if (!changed) return fail(changed.error());
  return desktop_state_json(state, changed.value());
}

// The callback returns an error text to refuse or nullopt to accept. Both refusals come before the
// write to active, so a refused call leaves the settings as they were.
Result<std::string> select_server(shell::AppState& state, const std::string& url) {
  return state_reply(state, settings::change_settings(state.settings, [&](Settings& s) -> std::optional<std::string> {
                       Result<url::Url> key = settings::normalize_server_address(url);
                       if (!key) return key.error();
                       // Profiles are compared by normalized address, so another spelling of a
                       // known server that normalizes to the same address still matches.
                       const std::string href = key->href();
                       const bool known = std::any_of(s.servers.begin(), s.servers.end(),
                                                      [&](const auto& p) { return p.url == href; });
                       if (!known) return "Serveur inconnu sur ce poste.";
                       s.active = href;
                       return std::nullopt;
                     }));
}

Result<std::string> remove_server(shell::AppState& state, const std::string& url) {
  return state_reply(state, settings::change_settings(state.settings, [&](Settings& s) -> std::optional<std::string> {
                       Result<url::Url> normalized = settings::normalize_server_address(url);
                       // An address that cannot be normalized is compared as given, so a stored
                       // entry of that kind can still be removed. An address that matches nothing
                       // is no error: the current state is returned.
                       const std::string key = normalized ? normalized->href() : url;
                       std::erase_if(s.servers, [&](const auto& p) { return p.url == key; });
                       // Runs after the erase, so front() is a server that remains. With A and B
                       // stored and A active, removing A makes B active; removing the last one
                       // leaves active empty.
                       if (s.active == key) s.active = s.servers.empty() ? "" : s.servers.front().url;
                       return std::nullopt;
                     }));
}

Result<std::string> set_auto_open(shell::AppState& state, bool enabled) {
  return state_reply(state, settings::change_settings(state.settings, [&](Settings& s) -> std::optional<std::string> {
                       s.auto_open = enabled;
                       return std::nullopt;
                     }));
}

std::string module_info_json() {
  ordered_json pages = ordered_json::array();
  // Each page becomes a two-element array, [id, label], not an object: pages is an array, so the
  // pair is appended as one value.
  for (const module::MenuPage& page : module::MENU_PAGES) pages.push_back({page.id, page.label});
  const std::string_view open_server = module::open_server_trimmed();
  // open_server is null when no address is set, so the page can test for it without comparing with
  // an empty string.
  return dump(ordered_json{{"name", module::MODULE_NAME},
                           {"start", module::MODULE_START},
                           {"pages", pages},
                           {"open_server", open_server.empty() ? ordered_json(nullptr) : ordered_json(open_server)}});
}

// The arguments of every command, decoded before the command runs.
struct Arguments {
  // A field keeps its default unless decode_arguments fills it for the named command.
  std::string url;
  std::string address;
  std::optional<std::string> label;
  std::optional<std::string> target;
  bool enabled = false;
};

// Only the arguments the named command uses are looked at; extra ones are ignored. A name that
// matches no branch is refused here, before the window check and before any handler runs.
Result<Arguments> decode_arguments(const std::string& name, const json& args) {
  Arguments decoded;
  if (name == "select_server" || name == "remove_server") {
    Result<std::string> url = text_argument(args, "url");
    if (!url) return fail(url.error());
    decoded.url = std::move(url).value();
  } else if (name == "set_auto_open") {
    const auto enabled = args.find("enabled");
    // Only a real JSON boolean is accepted: 1 or "true" is refused rather than converted.
    if (enabled == args.end() || !enabled->is_boolean()) return argument_error("enabled");
    decoded.enabled = enabled->get<bool>();
  } else if (name == "open_platform") {
    Result<std::optional<std::string>> target = optional_text_argument(args, "target");
    if (!target) return fail(target.error());
    decoded.target = std::move(target).value();
  } else if (name != "desktop_state" && name != "module_info" && name != "app_name" && name != "app_version" &&
             name != "app_identifier") {
    return fail("Commande inconnue : " + name);
  }
  return decoded;
}

// Expects arguments already decoded for this same name; it does not check them again.
Result<std::string> run_synchronous(shell::AppState& state, const std::string& name, const Arguments& args) {
  if (name == "app_name") return dump(ordered_json(module::PRODUCT_NAME));
  if (name == "app_version") return dump(ordered_json(module::RELEASE_VERSION));
  if (name == "app_identifier") return dump(ordered_json(module::APP_IDENTIFIER));
  // Works on a snapshot, whereas the commands that change settings pass on the result of their
  // change.
  if (name == "desktop_state") return desktop_state_json(state, settings::settings_snapshot(state.settings));
  if (name == "module_info") return module_info_json();
  if (name == "select_server") return select_server(state, args.url);
  if (name == "remove_server") return remove_server(state, args.url);
  if (name == "set_auto_open") return set_auto_open(state, args.enabled);
  return fail("Commande inconnue : " + name);
}

}  // namespace

// Both conditions are needed: the settings window may have moved to another address, and another
// window may be showing a local page. The platform's own error is replaced by a fixed message.
Result<void> ensure_local_settings(shell::AppState& state, std::string_view window_label) {
  Result<std::string> address = state.platform.current_address(window_label);
  if (!address) return fail(std::string(WINDOW_UNAVAILABLE));
  if (window_label != shell::SETTINGS_WINDOW || !state.platform.is_local_address(address.value())) {
    return fail(std::string(LOCAL_ONLY));
  }
  return {};
}

// The settings come from the caller, but platform_open is asked of the platform at the time of the
// call, so it may differ between two answers built from equal settings.
std::string desktop_state_json(shell::AppState& state, const Settings& settings) {
  ordered_json servers = ordered_json::array();
  for (const auto& profile : settings.servers) servers.push_back(profile_json(profile));
  return dump(ordered_json{{"active", settings.active},
                           {"auto_open", settings.auto_open},
                           {"servers", servers},
                           {"version", module::SHELL_VERSION},
                           {"os", OS_NAME},
                           {"platform_open", state.platform.window_exists(shell::PLATFORM_WINDOW)}});
}

// Every path calls reply exactly once, before returning. Since decoding comes first, a bad
// argument or an unknown name is reported as such even to a window that the next check would
// refuse.
void dispatch_command(shell::AppState& state, const platform::CommandCall& call, platform::CommandReply reply) {
  Result<json> object = read_arguments(call.args_json);
  if (!object) return reply(fail(object.error()));
  Result<Arguments> args = decode_arguments(call.name, object.value());
  if (!args) return reply(fail(args.error()));
  // Must stay ahead of run_synchronous, whose handlers change settings without looking at who
  // called.
  if (Result<void> allowed = ensure_local_settings(state, call.window_label); !allowed) {
    return reply(fail(allowed.error()));
  }
  reply(run_synchronous(state, call.name, args.value()));
}

}  // namespace vesk::commands
