#include "update/update.h"

#include <sodium.h>

#include <nlohmann/json.hpp>
#include <optional>

#include "embedded/embedded.h"

namespace vesk::update {

const std::string& install_route() {
  static const std::string route = [] {
    std::string result(UPDATE_INSTALL_ROUTE);
    if (sodium_init() < 0) return result;  // no token: no navigation installs
    unsigned char token[16];
    randombytes_buf(token, sizeof token);
    char hex[sizeof token * 2 + 1];
    sodium_bin2hex(hex, sizeof hex, token, sizeof token);
    return result + "?jeton=" + hex;
  }();
  return route;
}

bool is_install_address(const url::Url& address) {
  const std::string& route = install_route();
  return route.size() > UPDATE_INSTALL_ROUTE.size() && address.pathname() + address.search() == route;
}

std::string update_banner_script(std::string_view title, std::string_view text, std::string_view accept) {
  nlohmann::ordered_json data{{"title", std::string(title)},
                              {"text", std::string(text)},
                              {"accept", accept.empty() ? nlohmann::ordered_json(nullptr)
                                                        : nlohmann::ordered_json(std::string(accept))},
                              {"route", install_route()}};
  const util::Delay close_after = util::delays().banner_close;
  data["close_ms"] =
      close_after ? nlohmann::ordered_json(close_after->count()) : nlohmann::ordered_json(nullptr);

  static const std::string banner = embedded::injected_function("/injected/update-banner.js");
  static const std::string notice_box = embedded::injected_function("/injected/notice-box.js");
  return banner + "(" + notice_box + "," +
         data.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + ");";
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
