/*
 * Builds JavaScript source as text, passing messages and descriptor values through json_string so
 * that quotes and line breaks in them cannot end a literal early.
 */
#include "shell/page_scripts.h"

#include <nlohmann/json.hpp>

#include "embedded/embedded.h"
#include "module/module.h"
#include "shell/windows.h"

namespace vesk::shell {

std::string json_string(std::string_view text) {
  return nlohmann::json(std::string(text)).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

const std::string& module_page_script() {
  // Built once, on the first call; if the toolbar script is not found, the descriptor is still
  // there alone.
  static const std::string script =
      "window.OMBEDesktopShell=Object.freeze({version:" + json_string(module::SHELL_VERSION) +
      ",os:" + json_string(PAGE_OS) + ",settingsRoute:" + json_string(SETTINGS_ROUTE) + "});\n" +
      embedded::embedded_text("/injected/platform-toolbar.js").value_or("");
  return script;
}

std::string page_alert_script(AlertKind kind, std::string_view message) {
  const std::string_view name = kind == AlertKind::Info      ? "info"
                                : kind == AlertKind::Success ? "success"
                                                             : "error";
  // The guards make the call do nothing in a page that lacks the alerts object or this method.
  std::string script = "window.OMBEAlerts&&typeof OMBEAlerts.";
  script.append(name).append("==='function'&&OMBEAlerts.").append(name).append("(");
  script.append(json_string(message)).append(");");
  return script;
}

}  // namespace vesk::shell
