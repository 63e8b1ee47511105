#include "module/build_config.h"
#include "module/module.h"

// Alone in its file so a test build can link another value in its place.
namespace vesk::module {
const std::string_view RELEASE_VERSION = VESK_RELEASE_VERSION;
}  // namespace vesk::module
