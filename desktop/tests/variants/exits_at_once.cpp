#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include "module/module.h"

// A later release whose program answers --version and otherwise ends at once, as a release that
// cannot start on this system would.
namespace vesk::module {
const std::string_view RELEASE_VERSION = "0.4.0";
}  // namespace vesk::module

namespace {
const bool ends_at_once = [] {
  std::ifstream file("/proc/self/cmdline", std::ios::binary);
  const std::string arguments{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
  if (arguments.find(std::string("\0--version", 10)) == std::string::npos) std::_Exit(1);
  return true;
}();
}  // namespace
