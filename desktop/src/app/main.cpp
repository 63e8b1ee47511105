#include <cstdio>
#include <cstring>

#include "app/app.h"
#include "module/module.h"
#include "platform/system.h"
#include "update/install.h"
#include "util/delays.h"

int main(int argc, char** argv) {
  // Both answered before the platform starts: they need no display, and an update runs --version
  // on the new program before switching to it, so neither opens a window or reaches the running
  // instance.
  if (argc == 2 && std::strcmp(argv[1], "--help") == 0) {
    const std::string usage = vesk::app::usage_text();
    std::fputs(usage.c_str(), stdout);
    return std::fflush(stdout) == 0 ? 0 : 1;
  }
  if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
    const std::string_view version = vesk::module::RELEASE_VERSION;
    std::printf("%.*s\n", static_cast<int>(version.size()), version.data());
    return std::fflush(stdout) == 0 ? 0 : 1;
  }
  // The old program, restarted after an update, watching the new one's first start.
  if (argc >= 3 && argv[1] == vesk::update::WATCH_ARGUMENT) {
    return vesk::update::watch_new_version(argv[2], std::vector<std::string>(argv + 3, argv + argc),
                                           vesk::util::delays().update_confirm_limit);
  }
  // A new version that already had its unwatched start without showing a window gives way.
  if (vesk::update::undo_unwatched_trial(vesk::platform::own_program(),
                                         std::vector<std::string>(argv + 1, argv + argc))) {
    return 0;
  }
  return vesk::app::run(std::vector<std::string>(argv, argv + argc));
}
