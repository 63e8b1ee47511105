#include "module/module.h"

// A later release of the same program, for the end-to-end test of an update.
namespace vesk::module {
const std::string_view RELEASE_VERSION = "0.4.0";
}  // namespace vesk::module
