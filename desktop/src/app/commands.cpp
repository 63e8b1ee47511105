#include "app/commands.h"

#include <nlohmann/json.hpp>
#include <utility>
#include <variant>

#include "module/module.h"
#include "probe/probe.h"
#include "shell/module_window.h"
#include "shell/windows.h"
#include "util/delays.h"
#include "util/unix_time.h"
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
  json args = json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (args.is_null()) args = json::object();
  if (args.is_discarded() || !args.is_object()) return fail("Arguments de commande invalides.");
  return args;
}

// Reads a text argument into its field; absent or null leaves an optional field empty.
Result<void> read_text(const json& args, std::string_view name, std::string& field) {
  const auto found = args.find(name);
  if (found == args.end() || !found->is_string()) return argument_error(name);
  field = found->get<std::string>();
  return {};
}

Result<void> read_text(const json& args, std::string_view name, std::optional<std::string>& field) {
  const auto found = args.find(name);
  if (found == args.end() || found->is_null()) return {};
  return read_text(args, name, field.emplace());
}

ordered_json profile_json(const settings::ServerProfile& profile) {
  return ordered_json{{"url", profile.url},
                      {"label", profile.label},
                      {"last_ok", profile.last_ok},
                      {"last_latency_ms", profile.last_latency_ms},
                      {"last_opened", profile.last_opened}};
}

std::string dump(const ordered_json& value) {
  return value.dump(-1, ' ', false, json::error_handler_t::replace);
}

ordered_json desktop_state(shell::AppState& state, const Settings& settings) {
  ordered_json servers = ordered_json::array();
  for (const auto& profile : settings.servers) servers.push_back(profile_json(profile));
  ordered_json reply{{"active", settings.active},
                     {"auto_open", settings.auto_open},
                     {"servers", servers},
                     {"version", module::SHELL_VERSION},
                     {"os", OS_NAME},
                     {"platform_open", state.platform.window_exists(shell::PLATFORM_WINDOW)}};
  // Said once: another program's version of the file was kept beside before a save replaced it.
  if (std::string copy = settings::take_changed_copy(state.settings); !copy.empty())
    reply["settings_changed_copy"] = std::move(copy);
  return reply;
}

// Replies on the UI thread once the file holds the change, or with the store's message.
settings::Saved reply_when_saved(shell::AppState& state, platform::CommandReply reply) {
  return [&state, reply = std::move(reply)](Result<Settings> saved) mutable {
    state.platform.post_to_ui([&state, saved = std::move(saved), reply = std::move(reply)] {
      if (!saved) return reply(fail(saved.error()));
      reply(dump(desktop_state(state, saved.value())));
    });
  };
}

// The arguments of every command, decoded before the command runs.
struct Arguments {
  std::string url;
  std::string address;
  std::optional<std::string> label;
  std::optional<std::string> target;
  bool enabled = false;
};

// Answers at once, on the UI thread.
using LocalHandler = Result<ordered_json> (*)(shell::AppState& state, const Arguments& args);
// Answers later: once the network part has run on the worker pool, or once the file is saved.
using LaterHandler = void (*)(shell::AppState& state, Arguments args, platform::CommandReply reply);

struct Command {
  std::string_view name;
  // Fills the command's fields of Arguments; null: the command takes no arguments.
  Result<void> (*decode)(const json& args, Arguments& into);
  std::variant<LocalHandler, LaterHandler> handler;
};

Result<void> decode_url(const json& args, Arguments& into) { return read_text(args, "url", into.url); }

Result<void> decode_enabled(const json& args, Arguments& into) {
  const auto enabled = args.find("enabled");
  if (enabled == args.end() || !enabled->is_boolean()) return argument_error("enabled");
  into.enabled = enabled->get<bool>();
  return {};
}

Result<void> decode_address(const json& args, Arguments& into) {
  return read_text(args, "address", into.address);
}

Result<void> decode_address_and_label(const json& args, Arguments& into) {
  if (Result<void> address = decode_address(args, into); !address) return address;
  return read_text(args, "label", into.label);
}

Result<void> decode_target(const json& args, Arguments& into) {
  return read_text(args, "target", into.target);
}

// The change is made at once on the UI thread, in the order of the calls; the reply waits for the file.
void select_server(shell::AppState& state, Arguments args, platform::CommandReply reply) {
  settings::change_settings(
      state.settings, settings::Save::Now,
      [&](Settings& s) -> std::optional<std::string> {
        Result<url::Url> key = settings::normalize_server_address(args.url);
        if (!key) return key.error();
        const std::string href = key->href();
        const bool known =
            std::any_of(s.servers.begin(), s.servers.end(), [&](const auto& p) { return p.url == href; });
        if (!known) return "Serveur inconnu sur ce poste.";
        s.active = href;
        return std::nullopt;
      },
      reply_when_saved(state, std::move(reply)));
}

void remove_server(shell::AppState& state, Arguments args, platform::CommandReply reply) {
  settings::change_settings(
      state.settings, settings::Save::Now,
      [&](Settings& s) -> std::optional<std::string> {
        Result<url::Url> normalized = settings::normalize_server_address(args.url);
        const std::string key = normalized ? normalized->href() : args.url;
        std::erase_if(s.servers, [&](const auto& p) { return p.url == key; });
        if (s.active == key) s.active = s.servers.empty() ? "" : s.servers.front().url;
        return std::nullopt;
      },
      reply_when_saved(state, std::move(reply)));
}

void set_auto_open(shell::AppState& state, Arguments args, platform::CommandReply reply) {
  settings::change_settings(
      state.settings, settings::Save::Now,
      [&](Settings& s) -> std::optional<std::string> {
        s.auto_open = args.enabled;
        return std::nullopt;
      },
      reply_when_saved(state, std::move(reply)));
}

Result<ordered_json> current_state(shell::AppState& state, const Arguments&) {
  ordered_json reply = desktop_state(state, settings::settings_snapshot(state.settings));
  // Said once: the page tells the user that the saved servers could not be read.
  if (!state.settings_kept_aside.empty())
    reply["settings_kept_aside"] = std::exchange(state.settings_kept_aside, "");
  return reply;
}

constexpr std::chrono::seconds CHECK_TIMEOUT{5};
constexpr std::chrono::seconds TEST_TIMEOUT{10};

// Stores a server that passed its probe at the front of the list and makes it active; a server
// that failed changes nothing. Returns the settings to show.
Result<Settings> settings_after_save(shell::AppState& state, const url::Url& server,
                                     std::string_view typed_label, const probe::ProbeResult& diagnostic) {
  if (!(diagnostic.address_ok && diagnostic.web_ok && diagnostic.backend_ok)) {
    return settings::settings_snapshot(state.settings);
  }
  const std::string key = server.href();
  const std::string_view trimmed = utf8::trim(typed_label);
  const std::string label = trimmed.empty() ? settings::default_server_label(server)
                                            : std::string(utf8::first_chars(trimmed, MAX_LABEL_CHARS));
  return settings::change_settings(state.settings, [&](Settings& s) -> std::optional<std::string> {
    std::uint64_t last_opened = 0;
    for (const auto& profile : s.servers) {
      if (profile.url == key) {
        last_opened = profile.last_opened;
        break;
      }
    }
    std::erase_if(s.servers, [&](const auto& p) { return p.url == key; });
    s.servers.insert(s.servers.begin(), {key, label, unix_now(), diagnostic.latency_ms, last_opened});
    if (s.servers.size() > MAX_SERVERS) s.servers.resize(MAX_SERVERS);
    s.active = key;
    return std::nullopt;
  });
}

Result<ordered_json> open_platform(shell::AppState& state, const Arguments& args) {
  const std::string target = args.target.value_or("home");
  const std::optional<module::MenuPage> page = module::find_menu_page(target);
  if (!page && target != "home") return fail("Destination inconnue.");
  // "home" is what the local page's buttons ask for: an open platform window is raised as it
  // is, so a meeting in it goes on; the other pages navigate it.
  Result<void> opened = shell::open_module_page(
      state, page && target != "home" ? std::optional<std::string_view>(page->path) : std::nullopt);
  if (!opened) return fail(opened.error());
  return ordered_json(nullptr);
}

Result<ordered_json> open_signup(shell::AppState& state, const Arguments&) {
  if (module::open_server_trimmed().empty()) return fail("Inscription non proposée par cette application.");
  const std::string path = "/inscription/?outil=" + std::string(module::SIGNUP_TOOL);
  Result<void> opened = shell::open_module_page(state, path);
  if (!opened) return fail(opened.error());
  return ordered_json(nullptr);
}

Result<ordered_json> module_info(shell::AppState&, const Arguments&) {
  ordered_json pages = ordered_json::array();
  for (const module::MenuPage& page : module::MENU_PAGES) pages.push_back({page.id, page.label});
  const std::string_view open_server = module::open_server_trimmed();
  return ordered_json{
      {"name", module::MODULE_NAME},
      {"start", module::MODULE_START},
      {"pages", pages},
      {"open_server", open_server.empty() ? ordered_json(nullptr) : ordered_json(open_server)}};
}

// The local page's own timers, from the same table as the program's.
Result<ordered_json> page_delays(shell::AppState&, const Arguments&) {
  const util::Delays& delays = util::delays();
  const auto ms = [](const util::Delay& delay) {
    return delay ? ordered_json(delay->count()) : ordered_json(nullptr);
  };
  return ordered_json{{"retry_first_ms", ms(delays.retry_first)},
                      {"retry_max_ms", ms(delays.retry_max)},
                      {"remove_disarm_ms", ms(delays.remove_disarm)}};
}

Result<ordered_json> app_name(shell::AppState&, const Arguments&) {
  return ordered_json(module::PRODUCT_NAME);
}
Result<ordered_json> app_version(shell::AppState&, const Arguments&) {
  return ordered_json(module::RELEASE_VERSION);
}
Result<ordered_json> app_identifier(shell::AppState&, const Arguments&) {
  return ordered_json(module::APP_IDENTIFIER);
}

// The probe runs on the worker pool; a server that passed has its last success and latency noted.
void check_active(shell::AppState& state, Arguments, platform::CommandReply reply) {
  Result<url::Url> server = settings::active_server_url(settings::settings_snapshot(state.settings));
  if (!server) return reply(fail(server.error()));
  state.platform.run_task([&state, server = std::move(server).value(), reply = std::move(reply)] {
    const probe::ProbeResult result = probe::run_probe(server, CHECK_TIMEOUT);
    if (result.address_ok && result.web_ok && result.backend_ok) {
      (void)settings::change_settings(state.settings, [&](Settings& s) -> std::optional<std::string> {
        for (settings::ServerProfile& profile : s.servers) {
          if (profile.url == result.url) {
            profile.last_ok = unix_now();
            profile.last_latency_ms = result.latency_ms;
            break;
          }
        }
        return std::nullopt;
      });
    }
    reply(probe::to_json(result));
  });
}

void probe_server(shell::AppState& state, Arguments args, platform::CommandReply reply) {
  Result<url::Url> server = settings::normalize_server_address(args.address);
  if (!server) return reply(probe::to_json({args.address, false, false, false, 0, server.error()}));
  state.platform.run_task([server = std::move(server).value(), reply = std::move(reply)] {
    reply(probe::to_json(probe::run_probe(server, TEST_TIMEOUT)));
  });
}

// The probe runs on the worker pool, the reply is built on the UI thread (it looks at the windows).
void save_server(shell::AppState& state, Arguments args, platform::CommandReply reply) {
  Result<url::Url> server = settings::normalize_server_address(args.address);
  if (!server) return reply(fail(server.error()));
  state.platform.run_task([&state, server = std::move(server).value(), label = std::move(args.label),
                           reply = std::move(reply)]() mutable {
    const probe::ProbeResult diagnostic = probe::run_probe(server, TEST_TIMEOUT);
    Result<Settings> saved = settings_after_save(state, server, label.value_or(""), diagnostic);
    state.platform.post_to_ui([&state, diagnostic, saved = std::move(saved), reply = std::move(reply)] {
      if (!saved) return reply(fail(saved.error()));
      reply(dump(ordered_json{{"diagnostic", probe::to_json_value(diagnostic)},
                              {"state", desktop_state(state, saved.value())}}));
    });
  });
}

// Every command of the local page; adding one is one line here.
constexpr Command COMMANDS[] = {
    {"app_name", nullptr, app_name},
    {"app_version", nullptr, app_version},
    {"app_identifier", nullptr, app_identifier},
    {"desktop_state", nullptr, current_state},
    {"module_info", nullptr, module_info},
    {"page_delays", nullptr, page_delays},
    {"select_server", decode_url, select_server},
    {"remove_server", decode_url, remove_server},
    {"set_auto_open", decode_enabled, set_auto_open},
    {"open_platform", decode_target, open_platform},
    {"open_signup", nullptr, open_signup},
    {"check_active", nullptr, check_active},
    {"probe_server", decode_address, probe_server},
    {"save_server", decode_address_and_label, save_server},
};

const Command* find_command(std::string_view name) {
  for (const Command& command : COMMANDS) {
    if (command.name == name) return &command;
  }
  return nullptr;
}

}  // namespace

Result<void> ensure_local_settings(shell::AppState& state, std::string_view window_label) {
  Result<std::string> address = state.platform.current_address(window_label);
  if (!address) return fail(std::string(WINDOW_UNAVAILABLE));
  if (window_label != shell::SETTINGS_WINDOW || !state.platform.is_local_address(address.value())) {
    return fail(std::string(LOCAL_ONLY));
  }
  return {};
}

// Arguments are read and decoded before the caller is checked, so a malformed call is reported
// as such wherever it comes from.
void dispatch_command(shell::AppState& state, const platform::CommandCall& call,
                      platform::CommandReply reply) {
  Result<json> object = read_arguments(call.args_json);
  if (!object) return reply(fail(object.error()));
  const Command* command = find_command(call.name);
  if (!command) return reply(fail("Commande inconnue : " + call.name));
  Arguments args;
  if (command->decode) {
    if (Result<void> decoded = command->decode(object.value(), args); !decoded)
      return reply(fail(decoded.error()));
  }
  if (Result<void> allowed = ensure_local_settings(state, call.window_label); !allowed) {
    return reply(fail(allowed.error()));
  }
  if (const auto* later = std::get_if<LaterHandler>(&command->handler)) {
    return (*later)(state, std::move(args), std::move(reply));
  }
  Result<ordered_json> answer = std::get<LocalHandler>(command->handler)(state, args);
  if (!answer) return reply(fail(answer.error()));
  reply(dump(answer.value()));
}

}  // namespace vesk::commands
