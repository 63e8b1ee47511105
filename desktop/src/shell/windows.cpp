/*
 * Runs the local settings window beside the platform window and decides which of them the user
 * sees. Closing the settings window only hides it while the platform window exists, and closing
 * the platform window records its geometry and brings the settings window back. A hidden settings
 * page may later be released; its address then waits in the shared AppState, and the next show
 * loads it again instead of running a script in it. Navigation inside the settings window is
 * limited to local content, with one route intercepted to start an update.
 */
#include "shell/windows.h"

#include <utility>

#include "module/module.h"
#include "shell/module_window.h"
#include "update/update.h"
#include "url/url.h"
#include "util/delays.h"

namespace vesk::shell {

bool is_module_window(std::string_view label) {
  return label == PLATFORM_WINDOW || (label.size() > POPUP_PREFIX.size() && label.starts_with(POPUP_PREFIX));
}

// Each side is fitted on its own: 1400x900 remembered on a 1280x1000 work area gives 1280x900.
platform::Size fit_window_size(platform::Size remembered, std::optional<platform::Size> work_area,
                               platform::Size minimum) {
  if (!work_area || work_area->width <= 0 || work_area->height <= 0) return remembered;
  auto fit = [](double wanted, double available, double least) {
    if (wanted <= available) return wanted;
    // The minimum wins over the screen: with 500 available and a least of 560, the side is 560 and
    // overflows the work area.
    return available < least ? least : available;
  };
  return {fit(remembered.width, work_area->width, minimum.width),
          fit(remembered.height, work_area->height, minimum.height)};
}

Result<void> build_settings_window(AppState& state) {
  platform::WindowOptions options;
  options.label = SETTINGS_WINDOW;
  options.title = module::MODULE_NAME;
  options.address = "/index.html";
  options.local_content = true;
  options.width = 980;
  options.height = 680;
  options.min_width = 420;
  options.min_height = 560;

  // The hooks hold state by reference, so it must outlive the window.
  platform::WindowHooks hooks;
  hooks.navigation = [&state](const platform::NavigationRequest& request) {
    return decide_settings_navigation(state, request.address);
  };
  hooks.close_requested = [&state] { return settings_close_requested(state); };
  hooks.page_crashed = crash_reload_hook();
  return state.platform.create_window(options, std::move(hooks));
}

bool settings_close_requested(AppState& state) {
  // With no platform window left, the close goes through; hiding instead would leave the user
  // without either window.
  if (!state.platform.window_exists(PLATFORM_WINDOW)) return true;
  hide_settings_window(state);
  return false;
}

bool save_window_state(AppState& state) {
  remember_window_state(state);
  // Comes after the size is read, while the platform window can still be queried.
  show_settings_window(state, false);
  return true;
}

void remember_window_state(AppState& state) {
  platform::Platform& platform = state.platform;
  if (!platform.window_exists(PLATFORM_WINDOW)) return;
  const Result<bool> maximized_answer = platform.is_maximized(PLATFORM_WINDOW);
  const bool maximized = maximized_answer ? maximized_answer.value() : false;
  const Result<double> scale_answer = platform.scale_factor(PLATFORM_WINDOW);
  // A failed or non-positive scale counts as 1.0, which keeps the divisions below valid. Sizes are
  // stored unscaled: 1500 physical pixels at scale 1.5 become 1000.
  const double scale = scale_answer && scale_answer.value() > 0 ? scale_answer.value() : 1.0;
  const Result<platform::Size> physical = platform.inner_size_physical(PLATFORM_WINDOW);

  settings::change_settings(
      state.settings, settings::Save::Soon,
      [&](settings::Settings& s) -> std::optional<std::string> {
        s.window.maximized = maximized;
        // While maximized, keep the size the window will return to.
        if (physical && !maximized) {
          s.window.width = physical->width / scale;
          s.window.height = physical->height / scale;
        }
        return std::nullopt;
      },
      nullptr);
}

namespace {

// Runs after the delay, so it checks everything afresh. Any doubt, including a visibility that
// cannot be read, keeps the page loaded.
void release_settings_page(AppState& state) {
  platform::Platform& platform = state.platform;
  if (state.released_settings_page || !platform.window_exists(SETTINGS_WINDOW)) return;
  const Result<bool> visible = platform.is_visible(SETTINGS_WINDOW);
  if (!visible || visible.value()) return;
  const Result<std::string> shown = platform.current_address(SETTINGS_WINDOW);
  if (!shown || !platform.is_local_address(shown.value())) return;
  const std::optional<url::Url> address = url::parse(shown.value());
  if (!address) return;
  // The address is recorded only once the release succeeded, since its presence is what makes
  // show_settings_window navigate.
  if (platform.release_page(SETTINGS_WINDOW)) state.released_settings_page = address->serialize(true);
}

}  // namespace

void hide_settings_window(AppState& state) {
  platform::Platform& platform = state.platform;
  if (!platform.window_exists(SETTINGS_WINDOW)) return;
  (void)platform.hide(SETTINGS_WINDOW);
  // Each hide takes a new number, and a timer acts only if its number is still the latest. Hidden
  // as 1, shown, then hidden as 2: the first timer finds 2 and does nothing, so the delay counts
  // from the last hide.
  const std::uint64_t hide = ++state.settings_hides;
  // Not at once: the user often comes back soon, and the page may still be answering a call.
  const util::Delay delay = util::delays().settings_release;
  // Without a delay the page is never released.
  if (!delay) return;
  platform.post_after(*delay, [&state, hide] {
    if (hide == state.settings_hides) release_settings_page(state);
  });
}

void show_settings_window(AppState& state, bool open_server_settings) {
  platform::Platform& platform = state.platform;
  if (!platform.window_exists(SETTINGS_WINDOW)) return;
  // Read before the exchange below empties the field, because the end of the function still needs
  // it.
  const bool released = state.released_settings_page.has_value();
  if (released) {
    // Loaded before it shows, so the engine never brings back the page it let go.
    std::string address = *std::exchange(state.released_settings_page, std::nullopt);
    address += "#" + std::string(open_server_settings ? SERVER_SETTINGS_FRAGMENT : BACK_FRAGMENT);
    (void)platform.navigate(SETTINGS_WINDOW, address);
  }
  (void)platform.unminimize(SETTINGS_WINDOW);
  (void)platform.show(SETTINGS_WINDOW);
  (void)platform.focus(SETTINGS_WINDOW);
  // The fragment already carried the request to the page being loaded, so no script is needed.
  if (released) return;
  (void)platform.evaluate_script(SETTINGS_WINDOW,
                                 open_server_settings ? SERVER_SETTINGS_SCRIPT : REFRESH_SCRIPT);
}

void bring_to_front(AppState& state, std::string_view label) {
  platform::Platform& platform = state.platform;
  std::string_view shown = label;
  if (shown == SETTINGS_WINDOW || !platform.window_exists(shown)) shown = PLATFORM_WINDOW;
  // Tests label, not shown, because a request for the settings window was replaced by the platform
  // window above. A closed "popup-3" leads to "main" if open, otherwise to the settings window.
  if (label == SETTINGS_WINDOW || !platform.window_exists(shown)) {
    show_settings_window(state, false);
    return;
  }
  (void)platform.unminimize(shown);
  (void)platform.show(shown);
  (void)platform.focus(shown);
}

platform::Decision decide_settings_navigation(AppState& state, std::string_view address) {
  const std::optional<url::Url> parsed = url::parse(address);
  // Tested before the local address rule, so this route is refused as a page whether or not the
  // address carries the expected token; only a match starts the install.
  if (parsed && parsed->pathname() == UPDATE_INSTALL_ROUTE) {
    if (update::is_install_address(*parsed)) {
      state.platform.run_task([&state] { update::install_pending_update(state.platform, state.pending); });
    }
    return platform::Decision::Refuse;
  }
  if (state.platform.is_local_address(address)) return platform::Decision::Allow;
  return platform::Decision::Refuse;
}

}  // namespace vesk::shell
