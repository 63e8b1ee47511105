// Keys the web view must give its page, even after WebKitGTK lost track of its own forwarding.
//
// With GTK 3, WebKit answers a key in two passes: the page gets it first, and a key the page left
// alone comes back through gtk_main_do_event, with a flag on the view saying "forward the next key
// instead of giving it to the page". When a shortcut moves the focus while the page is still busy
// with its Control (Ctrl+F to the find bar, a dialog), that second pass reaches the new focus and
// not the view: the flag stays set, and the next key the view gets goes nowhere. So the view's keys
// are followed: a key the view forwards without having given it to the page first is given again.
#include <gtk/gtk.h>

#include <algorithm>
#include <deque>

#include "platform/gtk/gtk_platform.h"

namespace vesk::platform::gtk {
namespace {

// The second pass is a copy of the same event.
struct KeyStamp {
  guint32 time = 0;
  guint16 code = 0;
  guint keyval = 0;
  guint state = 0;
  bool operator==(const KeyStamp&) const = default;
};

struct PageKeys {
  std::deque<KeyStamp> given;  // given to the page, oldest first, its answer not seen yet
  bool answer = false;         // the key being handled is a second pass
  bool giving_again = false;
};

// The page's answers keep the order of its keys, and a handled key has no second pass: a few
// dozen are more than can be awaiting at once.
constexpr std::size_t MAX_AWAITED = 64;

KeyStamp stamp_of(const GdkEventKey* event) {
  return {event->time, event->hardware_keycode, event->keyval, event->state};
}

// Before WebKit's own handler.
gboolean on_key(GtkWidget*, GdkEventKey* event, PageKeys* keys) {
  const auto found = std::find(keys->given.begin(), keys->given.end(), stamp_of(event));
  keys->answer = found != keys->given.end();
  if (keys->answer) {
    keys->given.erase(keys->given.begin(), found + 1);
  } else {
    keys->given.push_back(stamp_of(event));
    if (keys->given.size() > MAX_AWAITED) keys->given.pop_front();
  }
  return FALSE;
}

// After WebKit's handler, which lets a key through only when it forwards it.
gboolean on_key_forwarded(GtkWidget* view, GdkEventKey* event, PageKeys* keys) {
  if (keys->answer || keys->giving_again || !gtk_widget_has_focus(view)) return FALSE;
  // The flag was left from a key answered elsewhere, and this one, now that it is used up, is
  // given to the page as if it came first.
  keys->given.pop_back();
  keys->giving_again = true;
  const gboolean handled = gtk_widget_event(view, reinterpret_cast<GdkEvent*>(event));
  keys->giving_again = false;
  return handled;
}

}  // namespace

void connect_page_keys(Window* window) {
  auto* keys = new PageKeys;
  g_object_set_data_full(
      G_OBJECT(window->view), "vesk-page-keys", keys,
      +[](gpointer data) { delete static_cast<PageKeys*>(data); });
  g_signal_connect(window->view, "key-press-event", G_CALLBACK(on_key), keys);
  g_signal_connect_after(window->view, "key-press-event", G_CALLBACK(on_key_forwarded), keys);
}

}  // namespace vesk::platform::gtk
