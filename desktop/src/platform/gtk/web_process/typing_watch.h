// The web process's side of the spelling dictionaries, read only once the user may type.
#pragma once

#include <webkit2/webkit-web-extension.h>

namespace vesk::platform::gtk::web_process {

// From now on each page sends TYPING_MESSAGE to its view, once, when a field the user types into
// first takes the focus in one of its frames.
void watch_typing();

}  // namespace vesk::platform::gtk::web_process
