#include "module/build_config.h"
#include "module/module.h"

// Alone in its file so a test build can link another value in its place.
namespace vesk::module {
const std::string_view OPEN_SERVER = VESK_OPEN_SERVER;
}  // namespace vesk::module
