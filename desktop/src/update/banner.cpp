#include "update/update.h"

#include <nlohmann/json.hpp>
#include <optional>

#include "embedded/embedded.h"

namespace vesk::update {
namespace {

// The banner's code, from the embedded file without its leading comment lines.
const std::string& banner_function() {
  static const std::string code = [] {
    std::string text = embedded::embedded_text("/injected/update-banner.js").value_or("");
    while (text.starts_with("//")) text.erase(0, text.find('\n') + 1);
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
    return text;
  }();
  return code;
}

}  // namespace

std::string update_banner_script(std::string_view title, std::string_view text, std::string_view accept) {
  nlohmann::ordered_json data{{"title", std::string(title)},
                              {"text", std::string(text)},
                              {"accept", accept.empty() ? nlohmann::ordered_json(nullptr)
                                                        : nlohmann::ordered_json(std::string(accept))},
                              {"route", std::string(UPDATE_INSTALL_ROUTE)}};
  const util::Delay close_after = util::delays().banner_close;
  data["close_ms"] =
      close_after ? nlohmann::ordered_json(close_after->count()) : nlohmann::ordered_json(nullptr);

  return banner_function() + "(" + data.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + ");";
}

void show_update_banner(platform::Platform& platform, std::string_view title, std::string_view text,
                        std::string_view accept) {
  platform.post_to_ui([&platform, script = update_banner_script(title, text, accept)] {
    std::optional<std::string> visible;
    for (const std::string& label : platform.window_labels()) {
      if (const Result<bool> focused = platform.is_focused(label); focused && *focused) {
        (void)platform.evaluate_script(label, script);
        return;
      }
      if (visible) continue;
      if (const Result<bool> shown = platform.is_visible(label); shown && *shown) visible = label;
    }
    if (visible) (void)platform.evaluate_script(*visible, script);
  });
}

}  // namespace vesk::update
