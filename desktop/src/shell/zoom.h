#pragma once
// The page zoom: one value for every module window, stored with the settings, stepped by the menu,
// its keys and Ctrl+wheel.

#include "shell/app_state.h"

namespace vesk::shell {

inline constexpr double ZOOM_STEP = 0.1;
inline constexpr double ZOOM_RESET = 1.0;

// The next zoom: to the nearest tenth (halves away from zero), within the bounds.
double next_zoom(double current, bool relative, double delta);
// Stores the zoom, then applies it to the module windows and tells the platform page.
void apply_zoom(AppState& state, bool relative, double delta);
// Ctrl+wheel: the wheel turns `notches` more (fractions add up); the zoom steps to take, -1, 0
// or 1. `turned` is what has not yet made a step.
int wheel_zoom_step(double& turned, double notches);

}  // namespace vesk::shell
