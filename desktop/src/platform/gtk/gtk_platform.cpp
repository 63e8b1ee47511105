/*
 * Runs a desktop application on GTK 3 and WebKitGTK: one GApplication, one web context and a table
 * of labelled windows, each holding a web view. run() blocks in the GLib main loop; "startup"
 * builds the web context and the menu, then the first "command-line" calls the setup hook and
 * later ones report further launches. Windows are looked up with find() and leave the table
 * through forget(), called from their "destroy" signal. GTK work belongs on the main thread:
 * run_task() moves slow work off it and post_to_ui() brings results back. Answers from the session
 * bus hold only a weak reference to the platform, so they do nothing once it is gone.
 */
#include "platform/gtk/gtk_platform.h"

#include <gio/gdesktopappinfo.h>

#include <cstdlib>
#include <cstring>

#include "platform/gtk/guard.h"
#include "util/delays.h"

namespace vesk::platform {

// Only builds the object; GTK and the web context wait for run(), so a platform that is never run
// opens nothing.
std::unique_ptr<Platform> create_platform(const AppIdentity& identity) {
  return std::make_unique<gtk::GtkPlatform>(identity);
}

}  // namespace vesk::platform

namespace vesk::platform::gtk {

namespace {

// Returned by the label-based methods when find() gives null, which is also the case once the user
// has closed the window.
const char* const NO_WINDOW = "Fenêtre introuvable.";

// GApplication parses the command line even when it has no options of its own (it drops some
// "--"); a prefix makes every argument an operand, removed again on reception.
constexpr char ARGUMENT_PREFIX = '@';

// Undoes the encoding made in run(). Exactly one prefix is removed, so an argument typed as
// "@team" travels as "@@team" and comes back as "@team". The program name at index 0 never had a
// prefix and is kept as it is.
std::vector<std::string> decode_arguments(GApplicationCommandLine* command_line) {
  int argc = 0;
  char** argv = g_application_command_line_get_arguments(command_line, &argc);
  std::vector<std::string> arguments;
  for (int i = 0; i < argc; ++i) {
    std::string_view argument = argv[i];
    if (i > 0 && !argument.empty() && argument.front() == ARGUMENT_PREFIX) argument.remove_prefix(1);
    arguments.emplace_back(argument);
  }
  // The views taken in the loop point into argv; emplace_back has copied them into strings, so the
  // array can go now.
  g_strfreev(argv);
  return arguments;
}

// Thread pool entry point. It owns the boxed function, so whatever the task captured is destroyed
// here, on the worker thread, and not on the main one.
void run_boxed_task(gpointer data, gpointer) {
  auto* task = static_cast<std::function<void()>*>(data);
  guarded([&] { (*task)(); });
  delete task;
}

// Only the exact value "1" turns automation on; unset, empty, "0" or "true" leave it off. The
// constructor reads it once, so a later change of the variable has no effect.
bool automation_requested() {
  const char* value = std::getenv("VESK_WEBVIEW_AUTOMATION");
  return value && std::strcmp(value, "1") == 0;
}

}  // namespace

Window::~Window() {
  // The timeout callback holds a raw pointer to this window and would fire on freed memory if its
  // source outlived it.
  if (attention_timer) g_source_remove(attention_timer);
  for (auto& [id, pending] : replies) {
    // Calls of the command bridge still unanswered each hold one reference to the reply and one to
    // its context; both are given back here.
    webkit_script_message_reply_unref(pending.reply);
    g_object_unref(pending.context);
  }
}

// alive_ is a shared pointer to this object's address, not an owner of the object: holders of a
// weak copy can tell whether the platform still exists. The pool runs at most 64 tasks at once and
// queues the rest; as it is not exclusive, GLib starts its threads on demand.
GtkPlatform::GtkPlatform(AppIdentity identity)
    : identity_(std::move(identity)),
      automation_(automation_requested()),
      alive_(std::make_shared<GtkPlatform*>(this)) {
  // Tasks may block on the network for seconds; many may wait at once.
  pool_ = g_thread_pool_new(run_boxed_task, nullptr, 64, FALSE, nullptr);
}

GtkPlatform::~GtkPlatform() {
  // Goes first, so that a callback that locks its weak copy from now on finds nothing and never
  // sees a half-destroyed platform.
  alive_.reset();
  // Queued tasks are dropped; running ones finish on their own without holding up the exit.
  if (pool_) g_thread_pool_free(pool_, TRUE, FALSE);
  // The window records go before the web context their views were created from, and the
  // application goes last.
  windows_.clear();
  g_clear_object(&context_);
  g_clear_object(&app_);
}

// Can succeed once per object: app_ is cleared only by the destructor, so a second call is
// refused. The hooks and the menu must be stored before g_application_run, because the signal
// handlers read them from inside it.
Result<int> GtkPlatform::run(const std::vector<std::string>& arguments, AppHooks hooks,
                             std::vector<MenuItem> menu) {
  if (app_) return fail("L'application est déjà lancée.");
  if (!g_application_id_is_valid(identity_.id.c_str())) return fail("Identifiant d'application invalide.");
  hooks_ = std::move(hooks);
  menu_ = std::move(menu);
  // Without a render node (virtual machines, remote displays) WebKit's DMA-BUF renderer paints
  // nothing; its other renderer works everywhere.
  if (!g_file_test("/dev/dri/renderD128", G_FILE_TEST_EXISTS)) g_setenv("WEBKIT_DISABLE_DMABUF_RENDERER", "1", FALSE);
  // Window classes named after the identifier, as the desktop entry's StartupWMClass says.
  g_set_prgname(identity_.id.c_str());
  gdk_set_program_class(identity_.id.c_str());

  auto flags = G_APPLICATION_HANDLES_COMMAND_LINE;
  // Normally a second launch hands its arguments to the instance already running. With automation
  // each launch stays its own instance, so a test session never ends up in a window the user has
  // open.
  if (automation_) flags = static_cast<GApplicationFlags>(flags | G_APPLICATION_NON_UNIQUE);
  app_ = gtk_application_new(identity_.id.c_str(), flags);
  g_signal_connect(app_, "startup", G_CALLBACK(on_startup), this);
  g_signal_connect(app_, "command-line", G_CALLBACK(on_command_line), this);

  // The first entry is the program name, with a fallback when the list is empty; the others get
  // the prefix, so "--hidden" is sent as "@--hidden" and GApplication does not take it for an
  // option.
  std::vector<std::string> encoded;
  encoded.push_back(arguments.empty() ? std::string("vesk") : arguments.front());
  for (std::size_t i = 1; i < arguments.size(); ++i) encoded.push_back(ARGUMENT_PREFIX + arguments[i]);
  std::vector<char*> argv;
  // These pointers lead into the strings of encoded, which must not grow or change until
  // g_application_run has returned. The closing null is not part of the count passed to it.
  for (auto& argument : encoded) argv.push_back(argument.data());
  argv.push_back(nullptr);

  // Blocks until quit() is called or nothing holds the application any more, such as an open
  // window. In a process whose arguments went to a running instance, it returns the status that
  // instance answered with.
  int status = g_application_run(G_APPLICATION(app_), static_cast<int>(encoded.size()), argv.data());

  // After quit() some windows may remain.
  std::vector<GtkWidget*> remaining;
  // The widgets are gathered first because destroying one calls forget(), which erases its entry
  // from windows_ and would break a loop over the map.
  for (auto& [label, window] : windows_) remaining.push_back(GTK_WIDGET(window->window));
  for (GtkWidget* widget : remaining) gtk_widget_destroy(widget);
  // A failed setup leaves its message in failure_, which says more than the bare exit status 1, so
  // it is returned instead.
  if (failure_) return fail(*failure_);
  return status;
}

// Emitted once, in the primary instance only and before the first "command-line", so the context
// exists by the time the setup hook calls create_window().
void GtkPlatform::on_startup(GApplication*, GtkPlatform* self) {
  self->setup_web_context();
  install_menu(self, self->menu_);
  self->ask_notification_server();
}

// Order matters: the storage folders and the cookie file are settled on the data manager before
// the context is built from it, and the scheme, download and automation handlers are attached
// before a window can load a page. With the usual data folder, pages are stored under
// ~/.local/share/<identifier>/webkit.
void GtkPlatform::setup_web_context() {
  std::string data = std::string(g_get_user_data_dir()) + "/" + identity_.id + "/webkit";
  std::string cache = std::string(g_get_user_cache_dir()) + "/" + identity_.id + "/webkit";
  WebKitWebsiteDataManager* manager = webkit_website_data_manager_new(
      "base-data-directory", data.c_str(), "base-cache-directory", cache.c_str(), nullptr);
  // Sign-ins to the server survive a restart.
  std::string cookies = data + "/cookies.sqlite";
  webkit_cookie_manager_set_persistent_storage(webkit_website_data_manager_get_cookie_manager(manager),
                                               cookies.c_str(), WEBKIT_COOKIE_PERSISTENT_STORAGE_SQLITE);
  context_ = webkit_web_context_new_with_website_data_manager(manager);
  // The context keeps its own reference to the manager, so only the one from its creation is
  // dropped.
  g_object_unref(manager);
  register_local_scheme(context_);
  connect_downloads(context_, this);
  if (automation_) {
    webkit_web_context_set_automation_allowed(context_, TRUE);
    connect_automation(context_, this);
  }
}

// Receives the arguments of this launch and, in a unique application, those of later launches too.
// The return value becomes the exit status of the process that sent them.
int GtkPlatform::on_command_line(GApplication*, GApplicationCommandLine* command_line, GtkPlatform* self) {
  std::vector<std::string> arguments = decode_arguments(command_line);
  if (!self->started_) {
    // Set before the hook runs, so setup is called at most once, even if it fails or if another
    // launch arrives while it is still working.
    self->started_ = true;
    Result<void> result = guarded(Result<void>(fail("Erreur interne au démarrage.")), [&] {
      return self->hooks_.setup ? self->hooks_.setup(arguments) : Result<void>();
    });
    if (!result) {
      // Kept for run(), which returns it once quit() has ended the main loop.
      self->failure_ = result.error();
      self->quit();
      return 1;
    }
    return 0;
  }
  if (self->hooks_.second_launch) guarded([&] { self->hooks_.second_launch(arguments); });
  return 0;
}

void GtkPlatform::post_to_ui(std::function<void()> task) { post_idle(std::move(task)); }

// Can be called from any thread; the task runs once, later, on the main loop, even when the caller
// is already on the main thread. The default priority puts it ahead of ordinary idle work such as
// redrawing, and tasks posted one after the other run in that order.
void post_idle(std::function<void()> task) {
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        guarded([&] { (*static_cast<std::function<void()>*>(data))(); });
        return G_SOURCE_REMOVE;
      },
      new std::function<void()>(std::move(task)),
      [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

void GtkPlatform::run_task(std::function<void()> task) {
  auto* boxed = new std::function<void()>(std::move(task));
  if (!pool_ || !g_thread_pool_push(pool_, boxed, nullptr)) delete boxed;
}

// Closes every window without asking its close_requested hook, since gtk_widget_destroy sends no
// "delete-event". The widgets are copied out first, as each destruction erases an entry of
// windows_.
void GtkPlatform::quit() {
  std::vector<GtkWidget*> widgets;
  for (auto& [label, window] : windows_) widgets.push_back(GTK_WIDGET(window->window));
  for (GtkWidget* widget : widgets) gtk_widget_destroy(widget);
  if (app_) g_application_quit(G_APPLICATION(app_));
}

// The map compares with std::less<>, so the view is looked up without building a string. The
// pointer is valid until the window's "destroy" signal.
Window* GtkPlatform::find(std::string_view label) {
  auto it = windows_.find(label);
  return it == windows_.end() ? nullptr : it->second.get();
}

Window* GtkPlatform::find(GtkWindow* window) {
  for (auto& [label, entry] : windows_) {
    if (entry->window == window) return entry.get();
  }
  return nullptr;
}

Window* GtkPlatform::find(WebKitWebView* view) {
  for (auto& [label, entry] : windows_) {
    if (entry->view == view) return entry.get();
  }
  return nullptr;
}

// Gives null when no window of the application is active: GTK then returns a null GtkWindow, which
// matches no entry of the table.
Window* GtkPlatform::active_window() {
  return app_ ? find(gtk_application_get_active_window(app_)) : nullptr;
}

// Called while the window is being destroyed. The handlers carry the record as their data, so they
// are disconnected from the view, its content manager and the window before the record is freed.
void GtkPlatform::forget(Window* window) {
  g_signal_handlers_disconnect_by_data(window->view, window);
  g_signal_handlers_disconnect_by_data(window->content, window);
  g_signal_handlers_disconnect_by_data(window->window, window);
  auto it = windows_.find(window->label);
  // Must stay last: erasing deletes window, including the label just used for the lookup.
  // Comparing the pointers makes sure that only this very record is removed.
  if (it != windows_.end() && it->second.get() == window) windows_.erase(it);
}

namespace {

// Runs when the user or the window manager asks to close. Returning TRUE stops GTK there and keeps
// the window; FALSE lets it go on to destroy the window. Without a hook the window closes.
gboolean on_delete_event(GtkWidget*, GdkEvent*, Window* window) {
  if (!window->hooks.close_requested) return FALSE;
  bool close = guarded(true, [&] { return window->hooks.close_requested(); });
  return close ? FALSE : TRUE;
}

void on_destroy(GtkWidget*, Window* window) { window->platform->forget(window); }

// Clears only the hint of a critical request; a shorter one is left to its timer.
// request_attention() also calls this directly, with null for the two arguments it ignores.
void on_active_changed(GObject*, GParamSpec*, Window* window) {
  if (window->urgent_until_active && gtk_window_is_active(window->window)) {
    window->urgent_until_active = false;
    gtk_window_set_urgency_hint(window->window, FALSE);
  }
}

}  // namespace

// Builds the record and its widgets, files the record under its label, connects the signals and
// only then shows the window and loads the page. The label must be new, because it is the key by
// which every other call finds the window.
Result<void> GtkPlatform::create_window(const WindowOptions& options, WindowHooks hooks) {
  if (!app_ || !context_) return fail("L'application n'est pas prête.");
  if (options.label.empty()) return fail("Nom de fenêtre vide.");
  if (find(options.label)) return fail("Une fenêtre porte déjà ce nom.");

  auto window = std::make_unique<Window>();
  window->platform = this;
  window->label = options.label;
  window->hooks = std::move(hooks);
  window->local = options.local_content;
  window->view = create_web_view(context_, options, automation_);
  // Owned by the view and borrowed here, without a reference of its own.
  window->content = webkit_web_view_get_user_content_manager(window->view);
  window->window = GTK_WINDOW(gtk_application_window_new(app_));

  gtk_window_set_title(window->window, options.title.c_str());
  gtk_window_set_default_size(window->window, static_cast<int>(options.width),
                              static_cast<int>(options.height));
  // One positive minimum is enough to set the hint; the other dimension then stays at the value
  // given, so 400 by 0 limits the width alone.
  if (options.min_width > 0 || options.min_height > 0) {
    GdkGeometry geometry{};
    geometry.min_width = static_cast<int>(options.min_width);
    geometry.min_height = static_cast<int>(options.min_height);
    gtk_window_set_geometry_hints(window->window, nullptr, &geometry, GDK_HINT_MIN_SIZE);
  }
  if (options.maximized) gtk_window_maximize(window->window);
  gtk_container_add(GTK_CONTAINER(window->window), GTK_WIDGET(window->view));

  // Moving the unique_ptr into the map leaves the record at the same address, so raw can serve as
  // data for the signals until forget() deletes it.
  Window* raw = window.get();
  windows_.emplace(options.label, std::move(window));
  g_signal_connect(raw->window, "delete-event", G_CALLBACK(on_delete_event), raw);
  g_signal_connect(raw->window, "destroy", G_CALLBACK(on_destroy), raw);
  g_signal_connect(raw->window, "notify::is-active", G_CALLBACK(on_active_changed), raw);
  // Comes before webkit_web_view_load_uri, so that the handlers see the first page load from its
  // beginning.
  connect_web_view(raw);

  gtk_widget_show_all(GTK_WIDGET(raw->window));
  std::string address = options.local_content ? local_address(options.address) : options.address;
  webkit_web_view_load_uri(raw->view, address.c_str());
  return {};
}

bool GtkPlatform::window_exists(std::string_view label) { return find(label) != nullptr; }

std::vector<std::string> GtkPlatform::window_labels() {
  std::vector<std::string> labels;
  for (auto& [label, window] : windows_) labels.push_back(label);
  return labels;
}

// Ends the window at once, without the close_requested hook that a click on the close button goes
// through. The window pointer is dangling after the destroy call.
Result<void> GtkPlatform::close_window(std::string_view label) {
  Window* window = find(label);
  if (!window) return fail(NO_WINDOW);
  gtk_widget_destroy(GTK_WIDGET(window->window));  // "destroy" forgets it
  return {};
}

Result<void> GtkPlatform::show(std::string_view label) {
  Window* window = find(label);
  if (!window) return fail(NO_WINDOW);
  gtk_widget_show(GTK_WIDGET(window->window));
  return {};
}

Result<void> GtkPlatform::hide(std::string_view label) {
  Window* window = find(label);
  if (!window) return fail(NO_WINDOW);
  gtk_widget_hide(GTK_WIDGET(window->window));
  return {};
}

// gtk_window_present also shows a hidden window, so a call to show() is not needed first.
Result<void> GtkPlatform::focus(std::string_view label) {
  Window* window = find(label);
  if (!window) return fail(NO_WINDOW);
  gtk_window_present(window->window);
  return {};
}

Result<void> GtkPlatform::unminimize(std::string_view label) {
  Window* window = find(label);
  if (!window) return fail(NO_WINDOW);
  gtk_window_deiconify(window->window);
  return {};
}

Result<bool> GtkPlatform::is_focused(std::string_view label) {
  Window* window = find(label);
  if (!window) return fail(NO_WINDOW);
  return static_cast<bool>(gtk_window_is_active(window->window));
}

// Reads the widget's own flag: false after hide(), but still true for a window that is minimized
// or covered by others.
Result<bool> GtkPlatform::is_visible(std::string_view label) {
  Window* window = find(label);
  if (!window) return fail(NO_WINDOW);
  return static_cast<bool>(gtk_widget_get_visible(GTK_WIDGET(window->window)));
}

Result<bool> GtkPlatform::is_maximized(std::string_view label) {
  Window* window = find(label);
  if (!window) return fail(NO_WINDOW);
  return static_cast<bool>(gtk_window_is_maximized(window->window));
}

// GTK 3 gives whole factors only, such as 1 or 2.
Result<double> GtkPlatform::scale_factor(std::string_view label) {
  Window* window = find(label);
  if (!window) return fail(NO_WINDOW);
  return static_cast<double>(gtk_widget_get_scale_factor(GTK_WIDGET(window->window)));
}

Result<Size> GtkPlatform::inner_size_physical(std::string_view label) {
  Window* window = find(label);
  if (!window) return fail(NO_WINDOW);
  // The size windows are created with (menu bar included), so a stored size reopens unchanged.
  int width = 0, height = 0;
  gtk_window_get_size(window->window, &width, &height);
  // GTK measures in logical pixels: a window of 800 by 600 at factor 2 is reported as 1600 by
  // 1200.
  const double scale = gtk_widget_get_scale_factor(GTK_WIDGET(window->window));
  return Size{width * scale, height * scale};
}

Result<void> GtkPlatform::set_title(std::string_view label, std::string_view title) {
  Window* window = find(label);
  if (!window) return fail(NO_WINDOW);
  gtk_window_set_title(window->window, std::string(title).c_str());
  return {};
}

Result<std::string> GtkPlatform::current_address(std::string_view label) {
  Window* window = find(label);
  if (!window) return fail(NO_WINDOW);
  // WebKit gives null while the view has no address, which callers receive as an empty string.
  const char* uri = webkit_web_view_get_uri(window->view);
  return std::string(uri ? uri : "");
}

// The address goes to WebKit as given; unlike create_window(), nothing here passes it through
// local_address(). The copy is there because a string_view need not end with a null character.
Result<void> GtkPlatform::navigate(std::string_view label, std::string_view address) {
  Window* window = find(label);
  if (!window) return fail(NO_WINDOW);
  webkit_web_view_load_uri(window->view, std::string(address).c_str());
  return {};
}

// Success means that the window exists and the script was handed over. It runs later in the page,
// and with no callback its value and its errors are dropped.
Result<void> GtkPlatform::evaluate_script(std::string_view label, std::string_view script) {
  Window* window = find(label);
  if (!window) return fail(NO_WINDOW);
  webkit_web_view_evaluate_javascript(window->view, script.data(), static_cast<gssize>(script.size()),
                                      nullptr, nullptr, nullptr, nullptr, nullptr);
  return {};
}

Result<void> GtkPlatform::set_zoom(std::string_view label, double zoom) {
  Window* window = find(label);
  if (!window) return fail(NO_WINDOW);
  // Written as a negation so that NaN, which fails every comparison, is refused along with zero
  // and negative values. A zoom of 1.5 shows the page at 150 %.
  if (!(zoom > 0)) return fail("Facteur de zoom invalide.");
  webkit_web_view_set_zoom_level(window->view, zoom);
  return {};
}

// With a count of 5 the launcher is told 5 and visible; with no count it is told 0 and not
// visible, which removes the badge. A count of 0 is still sent as visible.
Result<void> GtkPlatform::set_badge(std::string_view, std::optional<std::int64_t> count) {
  // The badge belongs to the launcher entry: one per application, whatever the window.
  GDBusConnection* bus = app_ ? g_application_get_dbus_connection(G_APPLICATION(app_)) : nullptr;
  if (!bus) return fail("Bus de session indisponible.");
  GVariantBuilder properties;
  g_variant_builder_init(&properties, G_VARIANT_TYPE("a{sv}"));
  g_variant_builder_add(&properties, "{sv}", "count", g_variant_new_int64(count.value_or(0)));
  g_variant_builder_add(&properties, "{sv}", "count-visible", g_variant_new_boolean(count.has_value()));
  // Names the same <identifier>.desktop file that register_url_schemes() writes; launchers use it
  // to tell whose badge this is.
  std::string app_uri = "application://" + identity_.id + ".desktop";
  GError* error = nullptr;
  // A broadcast without a destination: success means it was sent, not that a launcher listens.
  // Building the message also uses up the properties builder, so there is nothing left to clear.
  g_dbus_connection_emit_signal(bus, nullptr, "/org/ombe/vesk/desktop/LauncherEntry",
                                "com.canonical.Unity.LauncherEntry", "Update",
                                g_variant_new("(sa{sv})", app_uri.c_str(), &properties), &error);
  if (error) {
    g_error_free(error);
    return fail("Impossible de mettre à jour le badge.");
  }
  return {};
}

// A critical request keeps the urgency hint until the window becomes active; the other kind uses a
// timer. The newest request replaces the previous one, whichever kind that was.
Result<void> GtkPlatform::request_attention(std::string_view label, Attention kind) {
  Window* window = find(label);
  if (!window) return fail(NO_WINDOW);
  // A timer left from an earlier request would otherwise clear the new hint too soon.
  if (window->attention_timer) {
    g_source_remove(window->attention_timer);
    window->attention_timer = 0;
  }
  gtk_window_set_urgency_hint(window->window, TRUE);
  if (kind == Attention::Critical) {
    window->urgent_until_active = true;
    on_active_changed(nullptr, nullptr, window);  // already active: nothing to wait for
    return {};
  }
  window->urgent_until_active = false;
  const util::Delay blink = util::delays().attention_blink;
  if (!blink) return {};
  window->attention_timer = g_timeout_add(
      static_cast<guint>(blink->count()),
      [](gpointer data) -> gboolean {
        auto* window = static_cast<Window*>(data);
        // The source ends with this call, so its number is forgotten first; ~Window or a new
        // request would otherwise try to remove a source that no longer exists.
        window->attention_timer = 0;
        gtk_window_set_urgency_hint(window->window, FALSE);
        return G_SOURCE_REMOVE;
      },
      window);  // removed by ~Window
  return {};
}

namespace {

// Only the characters that start markup: quotes stay as written.
std::string escape_markup(std::string_view text) {
  std::string escaped;
  escaped.reserve(text.size());
  for (char ch : text) {
    // Each input character is looked at once, so the ampersands added here are not escaped again,
    // while one already in the text is: an entity typed by someone shows as typed.
    switch (ch) {
      case '&': escaped += "&amp;"; break;
      case '<': escaped += "&lt;"; break;
      case '>': escaped += "&gt;"; break;
      default: escaped += ch;
    }
  }
  return escaped;
}

// Makes one bus call without blocking and hands the answer to apply on the main loop. A failed
// call, an answer of another type or no answer within 2000 ms gives apply a null reply, so it must
// handle that. If the platform is gone by then, apply is not called.
template <typename Apply>
void ask_bus(GDBusConnection* bus, const std::weak_ptr<GtkPlatform*>& alive, const char* name, const char* path,
             const char* interface, const char* method, GVariant* parameters, const GVariantType* reply_type,
             Apply apply) {
  struct Call {
    std::weak_ptr<GtkPlatform*> alive;
    Apply apply;
  };
  g_dbus_connection_call(
      bus, name, path, interface, method, parameters, reply_type, G_DBUS_CALL_FLAGS_NONE, 2000, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        // Takes the box back from the C callback so that it is freed on every path, including when
        // the platform no longer exists.
        std::unique_ptr<Call> call(static_cast<Call*>(data));
        GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, nullptr);
        if (const auto platform = call->alive.lock()) call->apply(**platform, reply);
        // The reply lives only until here: apply may read strings inside it but must not keep
        // pointers to them.
        if (reply) g_variant_unref(reply);
      },
      new Call{alive, std::move(apply)});
}

}  // namespace

// GLib shows notifications through org.gtk.Notifications when that name has an owner (bodies
// are plain text there), otherwise through the freedesktop server, which reads bodies as markup
// when it has "body-markup". Page text in a body must show as written, never as markup.
void GtkPlatform::ask_notification_server() {
  // Sends both questions together and returns without waiting. The flag stops a second round while
  // one is under way, and falls when the freedesktop answer or its failure arrives.
  GDBusConnection* bus = app_ ? g_application_get_dbus_connection(G_APPLICATION(app_)) : nullptr;
  if (!bus || asking_notification_server_) return;
  asking_notification_server_ = true;
  ask_bus(bus, alive_, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "NameHasOwner",
          g_variant_new("(s)", "org.gtk.Notifications"), G_VARIANT_TYPE("(b)"),
          [](GtkPlatform& platform, GVariant* reply) {
            if (reply) {
              gboolean owned = FALSE;
              g_variant_get(reply, "(b)", &owned);
              platform.gtk_notifications_owned_ = owned != FALSE;
            }
          });
  ask_bus(bus, alive_, "org.freedesktop.Notifications", "/org/freedesktop/Notifications",
          "org.freedesktop.Notifications", "GetCapabilities", nullptr, G_VARIANT_TYPE("(as)"),
          [](GtkPlatform& platform, GVariant* reply) {
            platform.asking_notification_server_ = false;
            if (!reply) return;  // no server yet: asked again at the next notification
            GVariantIter* capabilities = nullptr;
            g_variant_get(reply, "(as)", &capabilities);
            bool markup = false;
            const char* capability = nullptr;
            // "&s" lends each string from the reply instead of copying it, so there is nothing to
            // free in the loop; only the iterator is.
            while (g_variant_iter_next(capabilities, "&s", &capability)) {
              if (std::string_view(capability) == "body-markup") markup = true;
            }
            g_variant_iter_free(capabilities);
            platform.freedesktop_body_markup_ = markup;
          });
}

// Unknown counts as markup: an escaped character is better than a live link.
bool GtkPlatform::notification_body_is_markup() const {
  // An owned org.gtk.Notifications settles it, whatever the freedesktop server said. If it is not
  // owned or not yet known, the freedesktop answer decides, and without one the result is true.
  if (gtk_notifications_owned_.value_or(false)) return false;
  return freedesktop_body_markup_.value_or(true);
}

// Asking the server does not delay this notification: the answer comes later, so the body is
// prepared with what is known now. Until the freedesktop server has answered, each call tries
// again.
Result<void> GtkPlatform::notify(std::string_view title, std::string_view body) {
  if (!app_) return fail("L'application n'est pas prête.");
  if (!freedesktop_body_markup_) ask_notification_server();
  GNotification* notification = g_notification_new(std::string(title).c_str());
  const std::string text = notification_body_is_markup() ? escape_markup(body) : std::string(body);
  g_notification_set_body(notification, text.c_str());
  // With a null identifier each notification stands alone and does not replace an earlier one.
  g_application_send_notification(G_APPLICATION(app_), nullptr, notification);
  g_object_unref(notification);
  return {};
}

// Returns before the handler has started; a failure, such as no application for the scheme,
// reaches the log only and not the caller.
void GtkPlatform::open_with_default_handler(std::string_view address) {
  std::string uri(address);
  GdkDisplay* display = gdk_display_get_default();
  // The launch context lets the started application take the focus properly on this display;
  // without a display the launch goes on with none.
  GAppLaunchContext* launch =
      display ? G_APP_LAUNCH_CONTEXT(gdk_display_get_app_launch_context(display)) : nullptr;
  g_app_info_launch_default_for_uri_async(
      uri.c_str(), launch, nullptr,
      [](GObject*, GAsyncResult* result, gpointer) {
        GError* error = nullptr;
        if (!g_app_info_launch_default_for_uri_finish(result, &error)) {
          g_message("vesk: %s", error->message);
          g_error_free(error);
        }
      },
      nullptr);
  if (launch) g_object_unref(launch);
}

void GtkPlatform::open_microphone_settings() {
  // GNOME Settings has a microphone privacy page; other desktops have none to open.
  char* program = g_find_program_in_path("gnome-control-center");
  if (!program) return;
  char* argv[] = {program, const_cast<char*>("microphone"), nullptr};
  GError* error = nullptr;
  if (!g_spawn_async(nullptr, argv, nullptr, G_SPAWN_DEFAULT, nullptr, nullptr, nullptr, &error)) {
    g_message("vesk: %s", error->message);
    g_error_free(error);
  }
  g_free(program);
}

// A desktop entry for the current user, whose Exec line runs this very program with the link
// (%u), set as the default handler of each scheme through GIO. No shell or helper tool runs.
void GtkPlatform::register_url_schemes(const std::vector<std::string>& schemes) {
  char* program = g_file_read_link("/proc/self/exe", nullptr);
  if (!program) return;
  // Exec quoting of desktop entries: double quotes, with ", `, $ and \ escaped.
  std::string exec = "\"";
  for (const char* c = program; *c; ++c) {
    if (*c == '"' || *c == '`' || *c == '$' || *c == '\\') exec += '\\';
    exec += *c;
  }
  exec += "\" %u";
  g_free(program);
  // Desktop entry values escape backslashes once more.
  std::string value;
  for (char c : exec) {
    if (c == '\\') value += '\\';
    value += c;
  }
  std::string mime_types;
  // Each type ends with a semicolon, as lists in desktop entries do; two schemes a and b give
  // x-scheme-handler/a;x-scheme-handler/b;
  for (const std::string& scheme : schemes) mime_types += "x-scheme-handler/" + scheme + ";";
  // NoDisplay keeps the entry out of application menus while it still handles links.
  // StartupWMClass must stay equal to the program name set in run(), or desktops cannot match the
  // windows to this entry.
  const std::string entry = "[Desktop Entry]\nType=Application\nName=" + identity_.name +
                            "\nComment=Application de bureau du module Vesk de la plateforme OMBE\nExec=" + value +
                            "\nIcon=" + identity_.id + "\nTerminal=false\nNoDisplay=true\nMimeType=" + mime_types +
                            "\nStartupWMClass=" + identity_.id + "\n";

  const std::string folder = std::string(g_get_user_data_dir()) + "/applications";
  const std::string path = folder + "/" + identity_.id + ".desktop";
  // An existing folder counts as success. From here each step needs the one before it: the entry
  // is read back from the file just written, and a failure ends the registration without a
  // message.
  if (g_mkdir_with_parents(folder.c_str(), 0700) != 0) return;
  if (!g_file_set_contents(path.c_str(), entry.c_str(), static_cast<gssize>(entry.size()), nullptr)) return;
  GDesktopAppInfo* info = g_desktop_app_info_new_from_filename(path.c_str());
  if (!info) return;
  for (const std::string& scheme : schemes) {
    const std::string type = "x-scheme-handler/" + scheme;
    // Errors are ignored for each scheme on its own, so one that cannot be set does not stop the
    // next.
    g_app_info_set_as_default_for_type(G_APP_INFO(info), type.c_str(), nullptr);
  }
  g_object_unref(info);
}

}  // namespace vesk::platform::gtk
