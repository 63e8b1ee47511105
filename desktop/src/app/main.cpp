#include <cstdio>
#include <string>
#include <vector>

#include "app/app.h"
#include "module/module.h"
#include "platform/system.h"
#include "update/install.h"
#include "util/delays.h"
#include "util/utf8.h"

int main(int argc, char** argv) {
  const std::vector<std::string> arguments = vesk::platform::program_arguments(argc, argv);
  // Both answered before the platform starts: they need no display, and an update runs --version
  // on the new program before switching to it, so neither opens a window or reaches the running
  // instance.
  if (arguments.size() == 2 && arguments[1] == "--help") {
    const std::string usage = vesk::app::usage_text();
    std::fputs(usage.c_str(), stdout);
    return std::fflush(stdout) == 0 ? 0 : 1;
  }
  if (arguments.size() == 2 && arguments[1] == "--version") {
    const std::string_view version = vesk::module::RELEASE_VERSION;
    std::printf("%.*s\n", static_cast<int>(version.size()), version.data());
    return std::fflush(stdout) == 0 ? 0 : 1;
  }
  // The old program, restarted after an update, watching the new one's first start.
  if (arguments.size() >= 3 && arguments[1] == vesk::update::WATCH_ARGUMENT) {
    return vesk::update::watch_new_version(vesk::utf8::to_path(arguments[2]),
                                           std::vector<std::string>(arguments.begin() + 3, arguments.end()),
                                           vesk::util::delays().update_confirm_limit);
  }
  // A new version that already had its unwatched start without showing a window gives way.
  if (vesk::update::undo_unwatched_trial(vesk::platform::own_program(),
                                         std::vector<std::string>(arguments.begin() + 1, arguments.end()))) {
    return 0;
  }
  return vesk::app::run(arguments);
}
