#include "platform/gtk/gtk_platform.h"
// Start-up, the single instance and the two threads: the GTK main loop and the worker pool.

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <utility>

#include "platform/gio/guard.h"

#include <glib-unix.h>

namespace vesk::platform {

std::unique_ptr<Platform> create_platform(const AppIdentity& identity) {
  return std::make_unique<gtk::GtkPlatform>(identity);
}

}  // namespace vesk::platform

namespace vesk::platform::gtk {

// alive_ boxes this object's address: callbacks that may run late keep a weak reference and lock
// it before they touch the platform.
GtkPlatform::GtkPlatform(AppIdentity identity)
    : identity_(std::move(identity)),
      automation_(gio::automation_requested()),
      alive_(std::make_shared<GtkPlatform*>(this)) {}

// The order matters: alive_ goes first, so that callbacks still queued find it expired;
// finish_tasks() runs while the windows and the application still exist; the windows go before the
// web context. g_clear_object accepts null, which covers a run() that failed early or never
// happened.
GtkPlatform::~GtkPlatform() {
  alive_.reset();
  finish_tasks();
  windows_.clear();
  notifications_.reset();
  g_clear_object(&context_);
  g_clear_object(&app_);
}

Result<int> GtkPlatform::run(const std::vector<std::string>& arguments, AppHooks hooks,
                             std::vector<MenuItem> menu) {
  if (app_) return fail("L'application est déjà lancée.");
  if (!g_application_id_is_valid(identity_.id.c_str())) return fail("Identifiant d'application invalide.");
  hooks_ = std::move(hooks);
  menu_ = std::move(menu);
  // Without a render node (virtual machines, remote displays) WebKit's DMA-BUF renderer paints
  // nothing; its other renderer works everywhere.
  if (!g_file_test("/dev/dri/renderD128", G_FILE_TEST_EXISTS))
    g_setenv("WEBKIT_DISABLE_DMABUF_RENDERER", "1", FALSE);
  gio::name_process(identity_);
  gio::startup_id_from_activation_token();
  gio::speak_language(identity_.language);
  gdk_set_program_class(identity_.id.c_str());
  // GtkApplication's start-up would end the process on a toolkit warning of its own.
  if (Result<void> display = gio::check_display(); !display) return fail(display.error());
  if (!gtk_init_check(nullptr, nullptr)) return fail(gio::display_unreachable());

  auto flags = G_APPLICATION_HANDLES_COMMAND_LINE;
  if (automation_) flags = static_cast<GApplicationFlags>(flags | G_APPLICATION_NON_UNIQUE);
  app_ = gtk_application_new(identity_.id.c_str(), flags);
  g_signal_connect(app_, "startup", G_CALLBACK(on_startup), this);
  g_signal_connect(app_, "command-line", G_CALLBACK(on_command_line), this);

  std::vector<std::string> encoded = gio::encode_arguments(arguments);
  std::vector<char*> argv;
  for (auto& argument : encoded) argv.push_back(argument.data());
  argv.push_back(nullptr);

  // Asked to end (session logout, kill): end the loop as Ctrl+Q does, so that the program's
  // closing work runs on the main loop rather than in a signal handler.
  int status = 0;
  {
    gio::ExitSignals signals([this] { quit_as_asked(); });
    gio::start_stall_record();
    status = g_application_run(G_APPLICATION(app_), static_cast<int>(encoded.size()), argv.data());
    gio::finish_stall_record();
  }

  // After quit() some windows may remain.
  std::vector<GtkWidget*> remaining;
  for (auto& [label, window] : windows_) remaining.push_back(GTK_WIDGET(window->window));
  for (GtkWidget* widget : remaining) gtk_widget_destroy(widget);
  if (failure_) return fail(*failure_);
  return status;
}

// Runs only in the process that owns the application id. A process that merely forwards its
// arguments never gets here, and its context_ and notifications_ stay null.
void GtkPlatform::on_startup(GApplication*, GtkPlatform* self) {
  self->setup_web_context();
  install_menu(self, self->menu_);
  follow_clipboard(self);
  self->notifications_ = std::make_unique<gio::Notifications>(
      G_APPLICATION(self->app_), [self](const std::string& window, const std::string& button) {
        // The hook is looked up at the click, not copied; an empty one ignores the click.
        if (self->hooks_.notification_clicked)
          guarded([&] { self->hooks_.notification_clicked(window, button); });
      });
  self->notifications_->ask_server();
}

namespace {

// The web process's page guard: beside the program in the build folder, under lib/ once installed.
std::string page_guard_folder() {
  // Resolving the link gives the real program's folder even when it was started through a symlink.
  // For /opt/app/bin/program, the candidates are /opt/app/bin/web-extensions, then
  // /opt/app/lib/vesk/web-extensions. An empty result means that neither holds the library.
  std::error_code error;
  const std::filesystem::path program = std::filesystem::canonical("/proc/self/exe", error);
  if (error) return {};
  for (const std::filesystem::path& folder :
       {program.parent_path() / "web-extensions",
        program.parent_path().parent_path() / "lib/vesk/web-extensions"}) {
    if (std::filesystem::exists(folder / "vesk-page-guard.so", error)) return folder.string();
  }
  return {};
}

void on_initialize_web_extensions(WebKitWebContext* context, gpointer) {
  // WebKit emits this signal before it starts a web process; the search is done the first time and
  // its result kept.
  static const std::string folder = page_guard_folder();
  if (folder.empty()) {
    g_warning("vesk-page-guard.so is missing: a page's requests to other sites may leave before the check");
    return;
  }
  webkit_web_context_set_web_extensions_directory(context, folder.c_str());
}

}  // namespace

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
  g_object_unref(manager);
  g_signal_connect(context_, "initialize-web-extensions", G_CALLBACK(on_initialize_web_extensions), nullptr);
  register_local_scheme(context_);
  connect_downloads(context_, this);
  if (automation_) {
    webkit_web_context_set_automation_allowed(context_, TRUE);
    connect_automation(context_, this);
  }
}

// WebKit reads the dictionaries Enchant finds on the system (missing ones are left out) into this
// process at once: a French one is a dozen MiB and some 50 ms of work. Nothing needs them before
// the user may type: they wait for the first typing field of a module's page to take the caret.
void GtkPlatform::start_spelling() {
  if (spelling_started_ || identity_.spelling_languages.empty()) return;
  spelling_started_ = true;
  std::vector<const char*> languages;
  for (const std::string& language : identity_.spelling_languages) languages.push_back(language.c_str());
  languages.push_back(nullptr);
  webkit_web_context_set_spell_checking_languages(context_, languages.data());
  webkit_web_context_set_spell_checking_enabled(context_, TRUE);
}

// The returned number becomes the exit status of the process that was launched, so a later launch
// ends with 0 once its arguments are handed over.
int GtkPlatform::on_command_line(GApplication*, GApplicationCommandLine* command_line, GtkPlatform* self) {
  std::vector<std::string> arguments = gio::decode_arguments(command_line);
  if (!self->started_) {
    // Set before the hook runs: a launch that arrives while setup is still busy goes to
    // second_launch instead of starting setup again.
    self->started_ = true;
    Result<void> result = guarded(Result<void>(fail("Erreur interne au démarrage.")), [&] {
      return self->hooks_.setup ? self->hooks_.setup(arguments) : Result<void>();
    });
    if (!result) {
      // The handler can return only a number, so the message waits in failure_ for run() to report
      // it.
      self->failure_ = result.error();
      self->quit();
      return 1;
    }
    return 0;
  }
  if (self->hooks_.second_launch) guarded([&] { self->hooks_.second_launch(arguments); });
  return 0;
}

// The quitting hook comes first, while the windows still exist. A direct call to quit() skips that
// hook.
void GtkPlatform::quit_as_asked() {
  if (hooks_.quitting) guarded([&] { hooks_.quitting(); });
  quit();
}

// Destroys from a copied list, as run() does, then tells the loop to end. Before run() has created
// the application there is no loop to stop.
void GtkPlatform::quit() {
  std::vector<GtkWidget*> widgets;
  for (auto& [label, window] : windows_) widgets.push_back(GTK_WIDGET(window->window));
  for (GtkWidget* widget : widgets) gtk_widget_destroy(widget);
  if (app_) g_application_quit(G_APPLICATION(app_));
}

}  // namespace vesk::platform::gtk
