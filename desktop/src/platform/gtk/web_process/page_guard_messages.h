// The messages between the GTK backend (web_view.cpp) and its extension in the web processes.
#pragma once

namespace vesk::platform::gtk::page_guard {

// To the page: the window lets this address go for its frames only.
inline constexpr char FRAMES_ONLY_MESSAGE[] = "vesk-frames-only";
// From the page: the window's own load of that address was held before its request left.
inline constexpr char HELD_MESSAGE[] = "vesk-held";
// From the page: a field the user types into has the caret, for the first time in this page.
inline constexpr char TYPING_MESSAGE[] = "vesk-typing";

}  // namespace vesk::platform::gtk::page_guard
