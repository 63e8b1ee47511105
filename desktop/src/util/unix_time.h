#pragma once

#include <cstdint>
#include <ctime>

namespace vesk {

// Whole seconds since the Unix epoch.
inline std::uint64_t unix_now() { return static_cast<std::uint64_t>(std::time(nullptr)); }

}  // namespace vesk
