#include "update/update.h"

#include <sodium.h>

#include <chrono>
#include <cstdint>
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

namespace {

// A page still loading (the settings page on a slow start) or no window shown yet: the banner waits
// for one, for as long as a user may take to bring a window back.
constexpr std::chrono::milliseconds BANNER_RETRY{250};
constexpr int BANNER_ATTEMPTS = 4 * 60 * 10;

// Counts the banners asked for, so that one waiting never replaces a later one (UI thread only).
std::uint64_t banners_asked = 0;

// The focused window, else a visible one; none while that window's page is still loading.
std::optional<std::string> banner_window(platform::Platform& platform) {
  std::optional<std::string> visible;
  for (const std::string& label : platform.window_labels()) {
    if (const Result<bool> focused = platform.is_focused(label); focused && *focused) {
      visible = label;
      break;
    }
    if (visible) continue;
    if (const Result<bool> shown = platform.is_visible(label); shown && *shown) visible = label;
  }
  if (!visible) return std::nullopt;
  const Result<bool> loading = platform.is_loading(*visible);
  if (!loading || *loading) return std::nullopt;
  return visible;
}

void show_when_ready(platform::Platform& platform, std::string script, std::uint64_t banner, int attempts) {
  if (banner != banners_asked) return;
  if (const std::optional<std::string> label = banner_window(platform)) {
    (void)platform.evaluate_script(*label, script);
    return;
  }
  if (attempts <= 1) return;
  platform.post_after(BANNER_RETRY, [&platform, script = std::move(script), banner, attempts]() mutable {
    show_when_ready(platform, std::move(script), banner, attempts - 1);
  });
}

}  // namespace

void show_update_banner(platform::Platform& platform, std::string_view title, std::string_view text,
                        std::string_view accept) {
  platform.post_to_ui([&platform, script = update_banner_script(title, text, accept)]() mutable {
    show_when_ready(platform, std::move(script), ++banners_asked, BANNER_ATTEMPTS);
  });
}

}  // namespace vesk::update
