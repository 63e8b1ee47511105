// Find in page and print: a bar above the web view over WebKit's find controller, and WebKit's print
// operation. WebKit counts the matches but does not say which one is shown.
#include "platform/find_bar.h"
#include "platform/gtk/gtk_platform.h"

namespace vesk::platform::gtk {

namespace {

constexpr guint32 FIND_OPTIONS = WEBKIT_FIND_OPTIONS_CASE_INSENSITIVE | WEBKIT_FIND_OPTIONS_WRAP_AROUND;
constexpr guint MAX_MATCHES = 10000;

WebKitFindController* find_controller(Window* window) {
  return webkit_web_view_get_find_controller(window->view);
}

void say(Window* window, int total) {
  const char* text = gtk_entry_get_text(GTK_ENTRY(window->find_entry));
  gtk_label_set_text(GTK_LABEL(window->find_status), find_status(text, total, std::nullopt).c_str());
}

void on_search_changed(GtkSearchEntry*, Window* window) {
  const char* text = gtk_entry_get_text(GTK_ENTRY(window->find_entry));
  if (!*text) {
    webkit_find_controller_search_finish(find_controller(window));
    say(window, 0);
    return;
  }
  webkit_find_controller_search(find_controller(window), text, FIND_OPTIONS, MAX_MATCHES);
  webkit_find_controller_count_matches(find_controller(window), text, FIND_OPTIONS, MAX_MATCHES);
}

void step(Window* window, bool forward) {
  if (!*gtk_entry_get_text(GTK_ENTRY(window->find_entry))) return;
  if (forward) {
    webkit_find_controller_search_next(find_controller(window));
  } else {
    webkit_find_controller_search_previous(find_controller(window));
  }
}

gboolean on_entry_key(GtkWidget*, GdkEventKey* event, Window* window) {
  const bool enter = event->keyval == GDK_KEY_Return || event->keyval == GDK_KEY_KP_Enter;
  if (!enter) return FALSE;
  step(window, (event->state & GDK_SHIFT_MASK) == 0);
  return TRUE;
}

// Closed by Escape, its close button or the menu.
void on_search_mode(GObject*, GParamSpec*, Window* window) {
  if (gtk_search_bar_get_search_mode(GTK_SEARCH_BAR(window->find_bar))) return;
  webkit_find_controller_search_finish(find_controller(window));
}

// The bar hidden: the page gets the keyboard back. Hiding drops the focus of the field inside, in the
// bar's own handler of this change, which runs before this one; waiting any longer would let the keys
// typed meanwhile go nowhere.
void on_child_revealed(GObject* revealer, GParamSpec*, Window* window) {
  if (gtk_revealer_get_child_revealed(GTK_REVEALER(revealer))) return;
  gtk_widget_grab_focus(GTK_WIDGET(window->view));
}

GtkWidget* icon_button(const char* icon, std::string_view name, void (*clicked)(GtkButton*, Window*),
                       Window* window) {
  GtkWidget* button = gtk_button_new_from_icon_name(icon, GTK_ICON_SIZE_BUTTON);
  const std::string text(name);
  gtk_widget_set_tooltip_text(button, text.c_str());
  atk_object_set_name(gtk_widget_get_accessible(button), text.c_str());
  gtk_widget_set_can_focus(button, FALSE);  // Tab stays in the field; Enter and Maj+Entrée step
  g_signal_connect(button, "clicked", G_CALLBACK(clicked), window);
  return button;
}

void build_find_bar(Window* window) {
  window->find_entry = gtk_search_entry_new();
  const std::string placeholder(FIND_PLACEHOLDER);
  gtk_entry_set_placeholder_text(GTK_ENTRY(window->find_entry), placeholder.c_str());
  atk_object_set_name(gtk_widget_get_accessible(window->find_entry), placeholder.c_str());
  gtk_entry_set_width_chars(GTK_ENTRY(window->find_entry), 28);
  window->find_status = gtk_label_new("");
  gtk_label_set_width_chars(GTK_LABEL(window->find_status), 14);
  gtk_label_set_xalign(GTK_LABEL(window->find_status), 0);

  GtkWidget* row = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 6);
  gtk_box_pack_start(GTK_BOX(row), window->find_entry, FALSE, FALSE, 0);
  gtk_box_pack_start(
      GTK_BOX(row),
      icon_button(
          "go-up-symbolic", FIND_PREVIOUS, [](GtkButton*, Window* w) { step(w, false); }, window),
      FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(row),
                     icon_button(
                         "go-down-symbolic", FIND_NEXT, [](GtkButton*, Window* w) { step(w, true); }, window),
                     FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(row), window->find_status, FALSE, FALSE, 0);

  window->find_bar = gtk_search_bar_new();
  // Shown and hidden at once: a bar still sliding away takes the focus back from the page when it
  // is finally hidden.
  if (GtkWidget* revealer = gtk_bin_get_child(GTK_BIN(window->find_bar)); GTK_IS_REVEALER(revealer)) {
    gtk_revealer_set_transition_type(GTK_REVEALER(revealer), GTK_REVEALER_TRANSITION_TYPE_NONE);
    g_signal_connect(revealer, "notify::child-revealed", G_CALLBACK(on_child_revealed), window);
  }
  gtk_container_add(GTK_CONTAINER(window->find_bar), row);
  gtk_search_bar_connect_entry(GTK_SEARCH_BAR(window->find_bar), GTK_ENTRY(window->find_entry));
  gtk_search_bar_set_show_close_button(GTK_SEARCH_BAR(window->find_bar), TRUE);
  gtk_box_pack_start(window->layout, window->find_bar, FALSE, FALSE, 0);
  gtk_widget_show_all(window->find_bar);

  g_signal_connect(window->find_entry, "search-changed", G_CALLBACK(on_search_changed), window);
  g_signal_connect(window->find_entry, "key-press-event", G_CALLBACK(on_entry_key), window);
  g_signal_connect(window->find_entry, "next-match",
                   G_CALLBACK(+[](GtkSearchEntry*, Window* w) { step(w, true); }), window);
  g_signal_connect(window->find_entry, "previous-match",
                   G_CALLBACK(+[](GtkSearchEntry*, Window* w) { step(w, false); }), window);
  g_signal_connect(window->find_bar, "notify::search-mode-enabled", G_CALLBACK(on_search_mode), window);
  WebKitFindController* controller = find_controller(window);
  g_signal_connect(
      controller, "counted-matches",
      G_CALLBACK(+[](WebKitFindController*, guint count, Window* w) { say(w, static_cast<int>(count)); }),
      window);
  g_signal_connect(controller, "failed-to-find-text",
                   G_CALLBACK(+[](WebKitFindController*, Window* w) { say(w, 0); }), window);
}

}  // namespace

void forget_find_bar(Window* window) {
  if (window->find_bar) g_signal_handlers_disconnect_by_data(find_controller(window), window);
}

Result<void> GtkPlatform::show_find_bar(std::string_view label) {
  Window* window = find(label);
  if (!window) return fail(NO_WINDOW);
  if (!window->find_bar) build_find_bar(window);
  gtk_search_bar_set_search_mode(GTK_SEARCH_BAR(window->find_bar), TRUE);
  gtk_widget_grab_focus(window->find_entry);
  // Asked again: the field's text selected, ready to be replaced.
  gtk_editable_select_region(GTK_EDITABLE(window->find_entry), 0, -1);
  return {};
}

Result<void> GtkPlatform::print(std::string_view label) {
  Window* window = find(label);
  if (!window) return fail(NO_WINDOW);
  WebKitPrintOperation* operation = webkit_print_operation_new(window->view);
  // The dialog runs its own loop; printing goes on after it, and the operation lives until done.
  g_signal_connect(operation, "finished", G_CALLBACK(g_object_unref), nullptr);
  if (webkit_print_operation_run_dialog(operation, window->window) ==
      WEBKIT_PRINT_OPERATION_RESPONSE_CANCEL) {
    g_object_unref(operation);
  }
  return {};
}

}  // namespace vesk::platform::gtk
