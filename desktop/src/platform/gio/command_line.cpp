/*
 * Carries command-line arguments through GApplication unchanged, reads the environment for test
 * switches and the display, and builds and recognises the addresses of local pages. Arguments go
 * through encode_arguments before GApplication sees them and through decode_arguments on
 * reception, so the two must change together. The load reports go to stderr and share one switch,
 * read once per process.
 */
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "platform/gio/services.h"
#include "url/url.h"

namespace vesk::platform::gio {
namespace {

// GApplication parses the command line even when it has no options of its own (it drops some
// "--"); a prefix makes every argument an operand, removed again on reception.
constexpr char ARGUMENT_PREFIX = '@';

constexpr const char* LOCAL_SCHEME = "vesk";
constexpr const char* LOCAL_ORIGIN = "vesk://localhost";

}  // namespace

// The program name stays bare; "--x" becomes "@--x", and an empty argument becomes "@".
std::vector<std::string> encode_arguments(const std::vector<std::string>& arguments) {
  std::vector<std::string> encoded;
  encoded.push_back(arguments.empty() ? std::string("vesk") : arguments.front());
  for (std::size_t i = 1; i < arguments.size(); ++i) encoded.push_back(ARGUMENT_PREFIX + arguments[i]);
  return encoded;
}

std::vector<std::string> decode_arguments(GApplicationCommandLine* command_line) {
  int argc = 0;
  char** argv = g_application_command_line_get_arguments(command_line, &argc);
  std::vector<std::string> arguments;
  for (int i = 0; i < argc; ++i) {
    std::string_view argument = argv[i];
    // One prefix only: an argument typed as "@a" travels as "@@a" and must come back as "@a".
    if (i > 0 && !argument.empty() && argument.front() == ARGUMENT_PREFIX) argument.remove_prefix(1);
    // Copied here, since the view points into argv, freed below.
    arguments.emplace_back(argument);
  }
  g_strfreev(argv);
  return arguments;
}

namespace {

// Exactly "1" switches on; unset, empty, "0" or "true" leave it off.
bool switched_on(const char* name) {
  const char* value = std::getenv(name);
  return value && std::strcmp(value, "1") == 0;
}

bool reporting_loads() {
  static const bool report = switched_on("VESK_REPORT_LOAD");
  return report;
}

}  // namespace

bool automation_requested() { return switched_on("VESK_WEBVIEW_AUTOMATION"); }

bool fake_capture_requested() { return switched_on("VESK_FAKE_CAPTURE"); }

void report_load_finished(std::string_view label, std::string_view address) {
  if (!reporting_loads()) return;
  // The precision bounds each view, which need not end in a null character.
  std::fprintf(stderr, "vesk: load finished: %.*s %.*s\n", static_cast<int>(label.size()), label.data(),
               static_cast<int>(address.size()), address.data());
}

void report_page_released(std::string_view label) {
  if (!reporting_loads()) return;
  std::fprintf(stderr, "vesk: page released: %.*s\n", static_cast<int>(label.size()), label.data());
}

// Looks at the variables only, without connecting; an empty one counts as undefined.
Result<void> check_display() {
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY"}) {
    const char* value = std::getenv(name);
    if (value && *value) return {};
  }
  return fail("aucun affichage n'est disponible (ni DISPLAY ni WAYLAND_DISPLAY n'est défini)");
}

std::string display_unreachable() {
  const char* x11 = std::getenv("DISPLAY");
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  // DISPLAY is named first when both are set; wayland may still be null here, hence the test
  // below.
  const char* named = x11 && *x11 ? x11 : wayland;
  return std::string("impossible d'ouvrir l'affichage « ") + (named ? named : "") + " »";
}

void name_process(const AppIdentity& identity) {
  // Window classes named after the identifier, as the desktop entry's StartupWMClass says.
  g_set_prgname(identity.id.c_str());
  g_set_application_name(identity.name.c_str());
}

std::string local_address(std::string_view path) {
  std::string address = LOCAL_ORIGIN;
  if (path.empty() || path.front() != '/') address += '/';
  address += path;
  return address;
}

bool is_local_address(std::string_view address) {
  auto parsed = url::parse(address);
  return parsed && parsed->scheme == LOCAL_SCHEME && parsed->host == "localhost" && !parsed->port &&
         parsed->username.empty() && parsed->password.empty();
}

}  // namespace vesk::platform::gio
