#include <cstdio>
#include <cstring>

#include "app/app.h"
#include "module/module.h"

int main(int argc, char** argv) {
  // Answered before the platform starts: an update runs it on the new program before switching to
  // it, so it must open no window and never reach the running instance.
  if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
    const std::string_view version = vesk::module::RELEASE_VERSION;
    std::printf("%.*s\n", static_cast<int>(version.size()), version.data());
    return std::fflush(stdout) == 0 ? 0 : 1;
  }
  return vesk::app::run(std::vector<std::string>(argv, argv + argc));
}
