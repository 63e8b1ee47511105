#pragma once
// The scripts the application puts into pages: the only way it talks to them.

#include <string>
#include <string_view>

namespace vesk::shell {

inline constexpr std::string_view RELOAD_SCRIPT = "location.reload()";
// Descriptor "os" field of this build: the desktop state's name in lower case.
#ifdef _WIN32
inline constexpr std::string_view PAGE_OS = "windows";
#else
inline constexpr std::string_view PAGE_OS = "linux";
#endif

// Run at document start in every module page: the frozen OMBEDesktopShell descriptor, a line
// feed, then the toolbar script exactly as embedded.
const std::string& module_page_script();

enum class AlertKind { Info, Success, Error };
// "window.OMBEAlerts&&typeof OMBEAlerts.info==='function'&&OMBEAlerts.info("…");"
std::string page_alert_script(AlertKind kind, std::string_view message);

// A JSON string literal; non-ASCII kept as is, invalid UTF-8 replaced.
std::string json_string(std::string_view text);

}  // namespace vesk::shell
