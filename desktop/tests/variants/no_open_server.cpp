/*
 * Defines the module's OPEN_SERVER constant as an empty string view.
 */
#include "module/module.h"

namespace vesk::module {
const std::string_view OPEN_SERVER = "";
}  // namespace vesk::module
