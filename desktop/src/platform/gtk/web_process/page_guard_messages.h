// The messages between the GTK backend (web_view.cpp) and its page guard in the web process.
#pragma once

namespace vesk::platform::gtk::page_guard {

// To the page: the window lets this address go for its frames only.
inline constexpr char FRAMES_ONLY_MESSAGE[] = "vesk-frames-only";
// From the page: the window's own load of that address was held before its request left.
inline constexpr char HELD_MESSAGE[] = "vesk-held";

}  // namespace vesk::platform::gtk::page_guard
