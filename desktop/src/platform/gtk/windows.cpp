// The window registry and the window operations of the Platform interface.
#include "platform/gtk/gtk_platform.h"

#include <type_traits>

#include "platform/gio/guard.h"

namespace vesk::platform::gtk {

// Erasing the registry entry ends here. The timer source is held by the main loop, not by this
// object, so it would outlive the window; 0 means no timer is set.
Window::~Window() {
  if (attention_timer) g_source_remove(attention_timer);
  // Each unanswered reply holds a reference to its message and one to its script context; both are
  // dropped without answering.
  for (auto& [id, pending] : replies) {
    webkit_script_message_reply_unref(pending.reply);
    g_object_unref(pending.context);
  }
}

Window* GtkPlatform::find(std::string_view label) {
  auto it = windows_.find(label);
  return it == windows_.end() ? nullptr : it->second.get();
}

// A linear scan, since the registry is keyed by label. A null argument finds nothing:
// create_window sets the GTK window before it registers the entry.
Window* GtkPlatform::find(GtkWindow* window) {
  for (auto& [label, entry] : windows_) {
    if (entry->window == window) return entry.get();
  }
  return nullptr;
}

// Matches the view the window has now: once release_page has swapped it, the old view finds
// nothing.
Window* GtkPlatform::find(WebKitWebView* view) {
  for (auto& [label, entry] : windows_) {
    if (entry->view == view) return entry.get();
  }
  return nullptr;
}

Window* GtkPlatform::active_window() {
  return app_ ? find(gtk_application_get_active_window(app_)) : nullptr;
}

// Reached from the "destroy" signal. The handlers carry the raw Window pointer, so they are
// disconnected before the entry is erased; the erase deletes the Window, and the pointer must not
// be used after it.
void GtkPlatform::forget(Window* window) {
  g_signal_handlers_disconnect_by_data(window->view, window);
  g_signal_handlers_disconnect_by_data(window->content, window);
  g_signal_handlers_disconnect_by_data(window->window, window);
  forget_find_bar(window);
  auto it = windows_.find(window->label);
  // The label alone is not enough: the entry goes only if it still holds this very object.
  if (it != windows_.end() && it->second.get() == window) windows_.erase(it);
}
namespace {

// GTK reads the result the other way round from the hook: TRUE stops the close, FALSE lets GTK
// destroy the window, which leads to on_destroy. Without a hook the close goes ahead.
gboolean on_delete_event(GtkWidget*, GdkEvent*, Window* window) {
  if (!window->hooks.close_requested) return FALSE;
  bool close = guarded(true, [&] { return window->hooks.close_requested(); });
  return close ? FALSE : TRUE;
}

void on_destroy(GtkWidget*, Window* window) { window->platform->forget(window); }

}  // namespace

// The property also notifies when the window loses the focus, hence the check. The flag is cleared
// with the hint, so later activations do nothing until it is set again.
void on_active_changed(GObject*, GParamSpec*, Window* window) {
  if (window->urgent_until_active && gtk_window_is_active(window->window)) {
    window->urgent_until_active = false;
    gtk_window_set_urgency_hint(window->window, FALSE);
  }
}

// Whatever can be refused is checked before the first widget exists, so a failure leaves nothing
// to undo. After that the order matters: register, connect, show, load.
Result<void> GtkPlatform::create_window(const WindowOptions& options, WindowHooks hooks) {
  if (!app_ || !context_) return fail("L'application n'est pas prête.");
  if (options.label.empty()) return fail("Nom de fenêtre vide.");
  if (find(options.label)) return fail("Une fenêtre porte déjà ce nom.");

  auto window = std::make_unique<Window>();
  window->platform = this;
  window->label = options.label;
  window->hooks = std::move(hooks);
  window->local = options.local_content;
  // Kept whole because release_page builds the replacement view from the same options.
  window->options = options;
  // An opener that has closed meanwhile gives null, and the view is then created unrelated instead
  // of failing.
  Window* opener = options.opener.empty() ? nullptr : find(options.opener);
  window->view = create_web_view(context_, options, automation_, opener ? opener->view : nullptr);
  window->content = webkit_web_view_get_user_content_manager(window->view);
  window->window = GTK_WINDOW(gtk_application_window_new(app_));

  gtk_window_set_title(window->window, options.title.c_str());
  gtk_window_set_default_size(window->window, static_cast<int>(options.width),
                              static_cast<int>(options.height));
  // One minimum is enough to set the hint; the other then stays as given. With 400 and 0, the
  // width stops at 400 and the height gets no minimum of its own.
  if (options.min_width > 0 || options.min_height > 0) {
    GdkGeometry geometry{};
    geometry.min_width = static_cast<int>(options.min_width);
    geometry.min_height = static_cast<int>(options.min_height);
    gtk_window_set_geometry_hints(window->window, nullptr, &geometry, GDK_HINT_MIN_SIZE);
  }
  if (options.maximized) gtk_window_maximize(window->window);
  window->layout = GTK_BOX(gtk_box_new(GTK_ORIENTATION_VERTICAL, 0));
  gtk_box_pack_end(window->layout, GTK_WIDGET(window->view), TRUE, TRUE, 0);
  gtk_container_add(GTK_CONTAINER(window->window), GTK_WIDGET(window->layout));

  // Moving the unique_ptr into the map does not move the Window itself, so this address stays
  // valid for the signal handlers until forget erases the entry.
  Window* raw = window.get();
  windows_.emplace(options.label, std::move(window));
  g_signal_connect(raw->window, "delete-event", G_CALLBACK(on_delete_event), raw);
  g_signal_connect(raw->window, "destroy", G_CALLBACK(on_destroy), raw);
  g_signal_connect(raw->window, "notify::is-active", G_CALLBACK(on_active_changed), raw);
  connect_web_view(raw);

  gtk_widget_show_all(GTK_WIDGET(raw->window));
  // The load comes last, after connect_web_view, so that the first navigation already passes
  // through the policy handler and its hooks.
  std::string address = options.local_content ? gio::local_address(options.address) : options.address;
  webkit_web_view_load_uri(raw->view, address.c_str());
  return {};
}

bool GtkPlatform::window_exists(std::string_view label) { return find(label) != nullptr; }

std::vector<std::string> GtkPlatform::window_labels() { return gio::labels_of(windows_); }

namespace {

using gio::on_window;

// GTK calls take the window as a GtkWindow or as a widget.
template <class Target>
Target* as(Window& window) {
  // Chosen at compile time, because the two branches return different pointer types and just one
  // fits Target.
  if constexpr (std::is_same_v<Target, GtkWidget>) {
    return GTK_WIDGET(window.window);
  } else {
    return window.window;
  }
}

// One GTK call on the window.
template <class Target>
Result<void> on_window(Window* window, void (*call)(Target*)) {
  // Target is deduced from the GTK function's own signature: gtk_window_present gets a GtkWindow,
  // gtk_widget_show a GtkWidget. A lambda cannot match the function pointer parameter, so this
  // call goes to gio::on_window and does not recurse.
  return on_window(window, [call](Window& w) { call(as<Target>(w)); });
}

// A yes-or-no question GTK answers about the window.
template <class Target>
Result<bool> ask_window(Window* window, gboolean (*question)(Target*)) {
  return on_window(window, [question](Window& w) { return question(as<Target>(w)) != FALSE; });
}

}  // namespace

Result<void> GtkPlatform::close_window(std::string_view label) {
  // Destroying skips "delete-event", so the close_requested hook is not asked, unlike
  // gtk_window_close. The Window is deleted during this call.
  return on_window(find(label), gtk_widget_destroy);  // "destroy" forgets it
}

Result<void> GtkPlatform::show(std::string_view label) { return on_window(find(label), gtk_widget_show); }

Result<void> GtkPlatform::hide(std::string_view label) { return on_window(find(label), gtk_widget_hide); }

// Ending the page's web process would end a WebDriver session too: the view itself is replaced
// by a new one that has loaded nothing, and so has no web process yet.
Result<void> GtkPlatform::release_page(std::string_view label) {
  Window* window = find(label);
  if (!window) return fail(NO_WINDOW);
  if (gtk_widget_get_visible(GTK_WIDGET(window->window))) {
    return fail("La page d'une fenêtre affichée ne peut pas être libérée.");
  }
  WebKitWebView* old_view = window->view;
  forget_find_bar(window);
  if (window->find_bar) {
    gtk_widget_destroy(window->find_bar);
    window->find_bar = window->find_entry = window->find_status = nullptr;
  }
  // Done before the old view is destroyed, so nothing it emits on its way out reaches handlers
  // that use this window.
  g_signal_handlers_disconnect_by_data(old_view, window);
  g_signal_handlers_disconnect_by_data(window->content, window);
  for (auto& [id, pending] : window->replies) {
    webkit_script_message_reply_unref(pending.reply);
    g_object_unref(pending.context);
  }
  // The references were just released: entries left here would be released a second time by the
  // destructor.
  window->replies.clear();
  window->frames_only.clear();
  // Without this, a crash of the new view's process could bring back the address of the released
  // page.
  window->committed_address.clear();

  int position = 0;
  // Read while the old view is still in the box; the new one is packed at the end of the children
  // and then moved to this place.
  gtk_container_child_get(GTK_CONTAINER(window->layout), GTK_WIDGET(old_view), "position", &position,
                          nullptr);
  // No related view, even if the window had an opener: sharing would tie it to a process that
  // already runs.
  window->view = create_web_view(context_, window->options, automation_, nullptr);
  window->content = webkit_web_view_get_user_content_manager(window->view);
  gtk_widget_destroy(GTK_WIDGET(old_view));
  gtk_box_pack_end(window->layout, GTK_WIDGET(window->view), TRUE, TRUE, 0);
  gtk_box_reorder_child(window->layout, GTK_WIDGET(window->view), position);
  // The show_all of create_window covered the first view; a new widget starts hidden and would
  // stay blank when the window is shown again.
  gtk_widget_show(GTK_WIDGET(window->view));
  // The signals belong to the view and its content manager, both new, so they are connected again.
  connect_web_view(window);
  gio::report_page_released(window->label);
  return {};
}

Result<void> GtkPlatform::focus(std::string_view label) { return on_window(find(label), gtk_window_present); }

Result<void> GtkPlatform::unminimize(std::string_view label) {
  return on_window(find(label), gtk_window_deiconify);
}

Result<bool> GtkPlatform::is_focused(std::string_view label) {
  return ask_window(find(label), gtk_window_is_active);
}

Result<bool> GtkPlatform::is_visible(std::string_view label) {
  return ask_window(find(label), gtk_widget_get_visible);
}

Result<bool> GtkPlatform::is_loading(std::string_view label) {
  return on_window(find(label),
                   [](Window& window) { return webkit_web_view_is_loading(window.view) != FALSE; });
}

Result<bool> GtkPlatform::is_maximized(std::string_view label) {
  return ask_window(find(label), gtk_window_is_maximized);
}

Result<double> GtkPlatform::scale_factor(std::string_view label) {
  return on_window(find(label), [](Window& window) {
    return static_cast<double>(gtk_widget_get_scale_factor(GTK_WIDGET(window.window)));
  });
}

Result<Size> GtkPlatform::inner_size_physical(std::string_view label) {
  return on_window(find(label), [](Window& window) {
    // The size windows are created with (menu bar included), so a stored size reopens unchanged.
    int width = 0, height = 0;
    // GTK counts in logical pixels, the caller wants physical ones: 800 by 600 at a scale factor
    // of 2 gives 1600 by 1200.
    gtk_window_get_size(window.window, &width, &height);
    const double scale = gtk_widget_get_scale_factor(GTK_WIDGET(window.window));
    return Size{width * scale, height * scale};
  });
}

Result<Size> GtkPlatform::work_area() {
  GdkDisplay* display = gdk_display_get_default();
  GdkMonitor* monitor = display ? gdk_display_get_primary_monitor(display) : nullptr;
  // Some displays, Wayland's among them, name no primary monitor: the first one stands in.
  if (!monitor && display && gdk_display_get_n_monitors(display) > 0)
    monitor = gdk_display_get_monitor(display, 0);
  if (!monitor) return fail("Aucun écran.");
  GdkRectangle area{};
  gdk_monitor_get_workarea(monitor, &area);
  if (area.width <= 0 || area.height <= 0) return fail("Aucun écran.");
  return Size{static_cast<double>(area.width), static_cast<double>(area.height)};
}

Result<void> GtkPlatform::set_title(std::string_view label, std::string_view title) {
  // A string_view need not end with a zero, which GTK expects, hence the copy; navigate does the
  // same.
  return on_window(find(label),
                   [&](Window& window) { gtk_window_set_title(window.window, std::string(title).c_str()); });
}

Result<std::string> GtkPlatform::current_address(std::string_view label) {
  return on_window(find(label), [](Window& window) {
    // Null until something has been loaded, as after release_page; reported as an empty address.
    const char* uri = webkit_web_view_get_uri(window.view);
    return std::string(uri ? uri : "");
  });
}

Result<void> GtkPlatform::navigate(std::string_view label, std::string_view address) {
  return on_window(find(label), [&](Window& window) {
    webkit_web_view_load_uri(window.view, std::string(address).c_str());
  });
}

Result<void> GtkPlatform::evaluate_script(std::string_view label, std::string_view script) {
  return on_window(find(label), [&](Window& window) {
    // The length is passed, so the script needs no terminating zero. Without a callback its result
    // and its errors are dropped: success here means it was handed over, not that it ran.
    webkit_web_view_evaluate_javascript(window.view, script.data(), static_cast<gssize>(script.size()),
                                        nullptr, nullptr, nullptr, nullptr, nullptr);
  });
}

Result<void> GtkPlatform::set_zoom(std::string_view label, double zoom) {
  Window* window = find(label);
  if (!window) return fail(NO_WINDOW);
  // Written as a negation so that NaN is refused along with zero and negative factors; "zoom <= 0"
  // would let NaN through.
  if (!(zoom > 0)) return fail("Facteur de zoom invalide.");
  webkit_web_view_set_zoom_level(window->view, zoom);
  return {};
}

}  // namespace vesk::platform::gtk
