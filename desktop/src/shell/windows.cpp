/*
 * Handles the settings window and its interplay with the platform window: closing, raising, sizes
 * and navigation. Closing the platform window saves its state and shows the settings window, while
 * closing the settings window merely hides it as long as the platform window exists.
 */
#include "shell/windows.h"

#include "module/module.h"
#include "shell/module_window.h"
#include "update/update.h"
#include "url/url.h"

namespace vesk::shell {

bool is_module_window(std::string_view label) {
  // The bare prefix with nothing after it is not a popup.
  return label == PLATFORM_WINDOW || (label.size() > POPUP_PREFIX.size() && label.starts_with(POPUP_PREFIX));
}

platform::Size fit_window_size(platform::Size remembered, std::optional<platform::Size> work_area,
                               platform::Size minimum) {
  if (!work_area || work_area->width <= 0 || work_area->height <= 0) return remembered;
  // Each side shrinks to the work area but not below its minimum: 1200 wanted with 1000 available
  // gives 1000, and with 500 available and a minimum of 640 gives 640. A remembered size that fits
  // is kept, even under the minimum.
  auto fit = [](double wanted, double available, double least) {
    if (wanted <= available) return wanted;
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

  platform::WindowHooks hooks;
  hooks.navigation = [&state](const platform::NavigationRequest& request) {
    return decide_settings_navigation(state, request.address);
  };
  hooks.close_requested = [&state] { return settings_close_requested(state); };
  hooks.page_crashed = crash_reload_hook();
  return state.platform.create_window(options, std::move(hooks));
}

bool settings_close_requested(AppState& state) {
  // With no platform window left, the close goes through; otherwise the window is only hidden, so
  // it can be shown again later.
  if (!state.platform.window_exists(PLATFORM_WINDOW)) return true;
  (void)state.platform.hide(SETTINGS_WINDOW);
  return false;
}

bool save_window_state(AppState& state) {
  // The size must be read while the window still exists, before true lets it close.
  remember_window_state(state);
  show_settings_window(state, false);
  return true;
}

void remember_window_state(AppState& state) {
  platform::Platform& platform = state.platform;
  if (!platform.window_exists(PLATFORM_WINDOW)) return;
  const Result<bool> maximized_answer = platform.is_maximized(PLATFORM_WINDOW);
  const bool maximized = maximized_answer ? maximized_answer.value() : false;
  const Result<double> scale_answer = platform.scale_factor(PLATFORM_WINDOW);
  // A missing or zero scale becomes 1, as the size is divided by it below: 1800 physical pixels at
  // 1.5 are stored as 1200.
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

void show_settings_window(AppState& state, bool open_server_settings) {
  platform::Platform& platform = state.platform;
  if (!platform.window_exists(SETTINGS_WINDOW)) return;
  (void)platform.unminimize(SETTINGS_WINDOW);
  (void)platform.show(SETTINGS_WINDOW);
  (void)platform.focus(SETTINGS_WINDOW);
  (void)platform.evaluate_script(SETTINGS_WINDOW,
                                 open_server_settings ? SERVER_SETTINGS_SCRIPT : REFRESH_SCRIPT);
}

void bring_to_front(AppState& state, std::string_view label) {
  platform::Platform& platform = state.platform;
  std::string_view shown = label;
  // A popup that is gone falls back to the platform window and, if that is gone too, to the
  // settings window. The next test looks at label again because a request for the settings window
  // is replaced here.
  if (shown == SETTINGS_WINDOW || !platform.window_exists(shown)) shown = PLATFORM_WINDOW;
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
  // The install route is refused whether or not it starts an install, and is tested before local
  // addresses so that it never loads as a page.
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
