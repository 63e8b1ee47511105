/*
 * Works out the next zoom, stores it and pushes it to the open module windows, and turns wheel
 * movement into single steps. apply_zoom calls next_zoom inside the settings change, so the new
 * value starts from the stored one. Without settings it returns before touching a window.
 */
#include "shell/zoom.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>

#include "shell/page_scripts.h"
#include "shell/windows.h"

namespace vesk::shell {

double next_zoom(double current, bool relative, double delta) {
  // An absolute request ignores `current` and `delta`. Rounding stops binary fractions piling up
  // over repeated steps: 1.1 + 0.1 gives 1.2000000000000002, stored as 1.2.
  const double wanted = relative ? std::round((current + delta) * 10) / 10 : ZOOM_RESET;
  return std::min(settings::MAX_ZOOM, std::max(settings::MIN_ZOOM, wanted));
}

void apply_zoom(AppState& state, bool relative, double delta) {
  std::optional<double> zoom;  // stays empty when the settings are unavailable
  settings::change_settings(
      state.settings, settings::Save::Soon,
      [&](settings::Settings& s) -> std::optional<std::string> {
        zoom = next_zoom(s.window.zoom, relative, delta);
        s.window.zoom = *zoom;
        return std::nullopt;
      },
      nullptr);
  if (!zoom) return;
  platform::Platform& platform = state.platform;
  for (const std::string& label : platform.window_labels()) {
    if (is_module_window(label)) (void)platform.set_zoom(label, *zoom);
  }
  if (platform.window_exists(PLATFORM_WINDOW)) {
    const long percent = std::lround(*zoom * 100);
    (void)platform.evaluate_script(
        PLATFORM_WINDOW, page_alert_script(AlertKind::Info, "Zoom : " + std::to_string(percent) + " %"));
  }
}

int wheel_zoom_step(double& turned, double notches) {
  turned += notches;
  // One call yields at most one step and drops the surplus: 0.5 then 0.5 gives 0 then 1, while 3
  // at once also gives 1.
  const int step = turned >= 1 ? 1 : turned <= -1 ? -1 : 0;
  if (step != 0) turned = 0;
  return step;
}

}  // namespace vesk::shell
