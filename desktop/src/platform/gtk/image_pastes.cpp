// Pictures pasted from the clipboard. WebKitGTK before 2.54 gives pages no file of a paste: when
// the clipboard holds a PNG picture and no text, the backend takes the paste (Ctrl+V, Shift+Insert,
// Édition › Coller) and hands the picture to the core, which delivers it to the page. Any other paste
// stays WebKit's. What the clipboard holds is followed as it changes, so that a key press is
// decided at once.
#include "platform/gtk/gtk_platform.h"

namespace vesk::platform::gtk {

namespace {

using Alive = std::weak_ptr<GtkPlatform*>;

bool engine_gives_pasted_pictures() {
  return webkit_get_major_version() > 2 || webkit_get_minor_version() >= 54;
}

GdkAtom png() { return gdk_atom_intern_static_string("image/png"); }

GtkClipboard* clipboard() { return gtk_clipboard_get(GDK_SELECTION_CLIPBOARD); }

void on_targets(GtkClipboard*, GdkAtom* targets, gint count, gpointer data) {
  std::unique_ptr<Alive> alive(static_cast<Alive*>(data));
  std::shared_ptr<GtkPlatform*> platform = alive->lock();
  if (!platform) return;
  bool picture = false;
  for (gint i = 0; i < count; ++i) picture = picture || targets[i] == png();
  (*platform)->clipboard_holds_picture() =
      picture && !gtk_targets_include_text(targets, count) && !gtk_targets_include_uri(targets, count);
}

void follow(GtkClipboard* board, const Alive& alive) {
  gtk_clipboard_request_targets(board, on_targets, new Alive(alive));
}

struct PasteRequest {
  Alive alive;
  std::string label;
};

void on_picture(GtkClipboard*, GtkSelectionData* data, gpointer user) {
  std::unique_ptr<PasteRequest> request(static_cast<PasteRequest*>(user));
  std::shared_ptr<GtkPlatform*> platform = request->alive.lock();
  if (!platform) return;
  Window* window = (*platform)->find(request->label);
  if (!window) return;
  const gint length = data ? gtk_selection_data_get_length(data) : -1;
  if (length <= 0) {
    // The picture went meanwhile: whatever replaced it is the engine's to paste.
    webkit_web_view_execute_editing_command(window->view, WEBKIT_EDITING_COMMAND_PASTE);
    return;
  }
  std::string picture(reinterpret_cast<const char*>(gtk_selection_data_get_data(data)), length);
  guarded([&] { window->hooks.image_pasted(std::move(picture)); });
}

gboolean on_key_press(GtkWidget*, GdkEventKey* event, Window* window) {
  const guint modifiers = event->state & gtk_accelerator_get_default_mod_mask();
  const guint key = gdk_keyval_to_lower(event->keyval);
  const bool paste = (modifiers == GDK_CONTROL_MASK && key == GDK_KEY_v) ||
                     (modifiers == GDK_SHIFT_MASK && (key == GDK_KEY_Insert || key == GDK_KEY_KP_Insert));
  return paste && take_paste(window);
}

}  // namespace

void follow_clipboard(GtkPlatform* platform) {
  if (engine_gives_pasted_pictures()) return;
  g_signal_connect_data(
      clipboard(), "owner-change",
      G_CALLBACK(+[](GtkClipboard* board, GdkEvent*, Alive* alive) { follow(board, *alive); }),
      new Alive(platform->alive()), +[](gpointer alive, GClosure*) { delete static_cast<Alive*>(alive); },
      GConnectFlags(0));
  follow(clipboard(), platform->alive());
}

bool take_paste(Window* window) {
  if (!window->hooks.image_pasted || !window->platform->clipboard_holds_picture()) return false;
  gtk_clipboard_request_contents(clipboard(), png(), on_picture,
                                 new PasteRequest{window->platform->alive(), window->label});
  return true;
}

void connect_image_pastes(Window* window) {
  g_signal_connect(window->view, "key-press-event", G_CALLBACK(on_key_press), window);
}

}  // namespace vesk::platform::gtk
