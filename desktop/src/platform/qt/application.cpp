#include "platform/qt/qt_platform.h"
// Start-up, the single instance (GApplication on the session bus) and the two threads: the Qt
// event loop and the worker pool.

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QIcon>
#include <QStandardPaths>
#include <QWebEngineProfile>

#include <wayland-client.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <optional>

namespace vesk::platform {

std::unique_ptr<Platform> create_platform(const AppIdentity& identity) {
  return std::make_unique<qt::QtPlatform>(identity);
}

}  // namespace vesk::platform

namespace vesk::platform::qt {

namespace {

// Whether one of the displays the environment names answers, Wayland's first (Qt aborts when the
// one it takes does not). A display Qt would not take may answer: only none answering is certain
// to fail.
// The X connection stays open until Qt has its own: an X server with no other client resets
// when the last one leaves, and a connection made during that reset fails.
class DisplayProbe {
 public:
  DisplayProbe() {
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    if (wayland && *wayland) {
      if (wl_display* display = wl_display_connect(nullptr)) {
        wl_display_disconnect(display);
        wayland_answers_ = true;
        return;
      }
    }
    const char* x11 = std::getenv("DISPLAY");
    if (x11 && *x11) {
      x11_ = xcb_connect(nullptr, nullptr);
      if (xcb_connection_has_error(x11_) == 0) return;
      xcb_disconnect(x11_);
      x11_ = nullptr;
    }
  }
  ~DisplayProbe() {
    if (x11_) xcb_disconnect(x11_);
  }
  DisplayProbe(const DisplayProbe&) = delete;
  DisplayProbe& operator=(const DisplayProbe&) = delete;

  bool answers() const { return x11_ || wayland_answers_; }
  bool wayland_answers() const { return wayland_answers_; }

 private:
  xcb_connection_t* x11_ = nullptr;
  bool wayland_answers_ = false;
};

// The engine does not follow the desktop's theme: a dark GTK theme asks pages for dark colours,
// as WebKitGTK does.
bool dark_theme_asked() {
  const char* theme = std::getenv("GTK_THEME");
  return theme && std::string_view(theme).ends_with(":dark");
}

}  // namespace

void append_engine_flags(const std::string& flags) {
  const char* current = std::getenv("QTWEBENGINE_CHROMIUM_FLAGS");
  std::string value = current && *current ? std::string(current) + " " + flags : flags;
  setenv("QTWEBENGINE_CHROMIUM_FLAGS", value.c_str(), 1);
}

// The remote-debugging endpoint exists only under test automation, on loopback, at the port the
// tests chose. Test machines have no camera or microphone: VESK_FAKE_CAPTURE gives the engine's
// fake devices, as with the other backend. The engine's sandbox is never turned off here.
void prepare_engine(bool automation) {
  // The GIO services need Qt's GLib event dispatcher; Qt uses the other one only when asked.
  unsetenv("QT_NO_GLIB");
  unsetenv("QTWEBENGINE_REMOTE_DEBUGGING");
  const char* port = std::getenv("VESK_DEVTOOLS_PORT");
  if (automation && port && *port && std::strspn(port, "0123456789") == std::strlen(port)) {
    setenv("QTWEBENGINE_REMOTE_DEBUGGING", (std::string("127.0.0.1:") + port).c_str(), 1);
  }
  if (dark_theme_asked()) {
#if QT_VERSION >= QT_VERSION_CHECK(6, 8, 0)
    // Qt 6.8 sets pages' colour scheme itself, over --force-dark-mode: Blink's own setting holds.
    append_engine_flags("--blink-settings=preferredColorScheme=0");
#endif
    append_engine_flags("--force-dark-mode");
  }
  // The desktop's proxy, unless the user gave the engine one.
  const char* flags = std::getenv("QTWEBENGINE_CHROMIUM_FLAGS");
  if (!flags || !std::strstr(flags, "proxy")) {
    if (std::optional<gio::GnomeProxySettings> proxy = gio::gnome_proxy_settings()) {
      for (const std::string& flag : gio::chromium_proxy_switches(*proxy)) append_engine_flags(flag);
    }
  }
  if (gio::fake_capture_requested()) append_engine_flags("--use-fake-device-for-media-stream");
}

QtPlatform::QtPlatform(AppIdentity identity)
    : identity_(std::move(identity)),
      automation_(gio::automation_requested()),
      alive_(std::make_shared<QtPlatform*>(this)) {}

QtPlatform::~QtPlatform() {
  alive_.reset();
  finish_tasks();
  windows_.clear();
  notifications_.reset();
  if (app_) g_object_unref(app_);
}

Result<int> QtPlatform::run(const std::vector<std::string>& arguments, AppHooks hooks,
                            std::vector<MenuItem> menu) {
  if (app_) return fail("L'application est déjà lancée.");
  if (!g_application_id_is_valid(identity_.id.c_str())) return fail("Identifiant d'application invalide.");
  hooks_ = std::move(hooks);
  menu_ = std::move(menu);
  gio::name_process(identity_);

  // A later launch hands its arguments to the running instance over the session bus, as the GTK
  // backend does, and ends.
  auto flags = G_APPLICATION_HANDLES_COMMAND_LINE;
  if (automation_) flags = static_cast<GApplicationFlags>(flags | G_APPLICATION_NON_UNIQUE);
  app_ = gio::new_handing_application(identity_.id.c_str(), flags);
  g_signal_connect(app_, "command-line",
                   G_CALLBACK(+[](GApplication*, GApplicationCommandLine* command_line, QtPlatform* self) {
                     std::vector<std::string> arguments = gio::decode_arguments(command_line);
                     // Qt's Wayland windows take the focus with the token of this variable, once.
                     const std::string token = gio::activation_token(command_line);
                     if (!token.empty()) qputenv("XDG_ACTIVATION_TOKEN", QByteArray::fromStdString(token));
                     if (self->hooks_.second_launch) guarded([&] { self->hooks_.second_launch(arguments); });
                     qunsetenv("XDG_ACTIVATION_TOKEN");
                     return 0;
                   }),
                   this);
  std::vector<std::string> encoded = gio::encode_arguments(arguments);
  std::vector<char*> argv;
  for (auto& argument : encoded) argv.push_back(argument.data());
  argv.push_back(nullptr);

  export_app_actions(this, app_);
  GError* error = nullptr;
  if (!g_application_register(app_, nullptr, &error)) {
    // Without a session bus the program runs on its own, as GApplication does.
    g_message("vesk: %s", error->message);
    g_clear_error(&error);
  }
  if (g_application_get_is_remote(app_)) {
    return g_application_run(app_, static_cast<int>(encoded.size()), argv.data());
  }

  // Qt would abort without a display.
  if (Result<void> display = gio::check_display(); !display) return fail(display.error());
  std::optional<DisplayProbe> display_probe(std::in_place);
  if (!display_probe->answers()) return fail(gio::display_unreachable());
  // Native on a Wayland desktop, X11 (XWayland) only where it is the one display.
  const char* platform = std::getenv("QT_QPA_PLATFORM");
  if ((!platform || !*platform) && display_probe->wayland_answers())
    setenv("QT_QPA_PLATFORM", "wayland;xcb", 1);
  gio::activation_token_from_startup_id();
  prepare_engine(automation_);
  prepare_engine_language(identity_);
  register_local_scheme_name();
  QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
  int qt_argc = 1;
  char* qt_argv[] = {argv.front(), nullptr};
  QApplication application(qt_argc, qt_argv);
  display_probe.reset();
  QApplication::setApplicationName(QString::fromStdString(identity_.id));
  // No display name: Qt's Wayland windows would add it to every title without it, and the core
  // writes the titles.
  QApplication::setApplicationVersion(QString::fromStdString(identity_.version));
  install_translations(identity_);
  QGuiApplication::setDesktopFileName(QString::fromStdString(identity_.id));
  // The installed icon; run from the build folder, the icon file of the source tree.
  QIcon icon = QIcon::fromTheme(QString::fromStdString(identity_.id));
  QApplication::setWindowIcon(icon.isNull() ? QIcon(VESK_SOURCE_ICON) : icon);
  const QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance();
  if (!dispatcher || !dispatcher->inherits("QEventDispatcherGlib")) {
    return fail("La boucle d'événements de Qt n'utilise pas GLib : le programme ne peut pas démarrer.");
  }

  point_engine_at_dictionaries();
  setup_profile();
  install_page_input(this);
  notifications_ = std::make_unique<gio::Notifications>(
      app_, [this](const std::string& window, const std::string& button) {
        if (hooks_.notification_clicked) guarded([&] { hooks_.notification_clicked(window, button); });
      });
  notifications_->ask_server();

  int status = 0;
  {
    gio::ExitSignals exit_signals([this] { quit_as_asked(); });
    gio::start_stall_record();
    start(arguments);
    // Like GApplication: nothing to show means nothing to wait for.
    if (!quitting_ && !windows_.empty()) status = QApplication::exec();
    gio::finish_stall_record();
  }
  // Without a loop that ended by quit(), what remains goes now.
  release_engine();
  notifications_.reset();
  if (failure_) return fail(*failure_);
  return status;
}

void QtPlatform::setup_profile() {
  const std::string data = std::string(g_get_user_data_dir()) + "/" + identity_.id + "/qtwebengine";
  const std::string cache = std::string(g_get_user_cache_dir()) + "/" + identity_.id + "/qtwebengine";
  profile_ = new QWebEngineProfile(QString::fromStdString(identity_.id));
  profile_->setPersistentStoragePath(QString::fromStdString(data));
  profile_->setCachePath(QString::fromStdString(cache));
  // Sign-ins to the server survive a restart.
  profile_->setPersistentCookiesPolicy(QWebEngineProfile::ForcePersistentCookies);
  install_local_scheme(profile_);
  connect_downloads(profile_, this);
  prepare_spelling(identity_, profile_);
}

void QtPlatform::start(const std::vector<std::string>& arguments) {
  Result<void> result = guarded(Result<void>(fail("Erreur interne au démarrage.")),
                                [&] { return hooks_.setup ? hooks_.setup(arguments) : Result<void>(); });
  if (!result) {
    failure_ = result.error();
    quit();
  }
}

void QtPlatform::quit_as_asked() {
  if (hooks_.quitting) guarded([&] { hooks_.quitting(); });
  quit_once_loaded(std::chrono::steady_clock::now() + std::chrono::seconds(3));
}

// Qt WebEngine 6.8 now and then crashes in its own shutdown when that comes while it is still
// starting (a quit as soon as the first window shows): the quit waits for loads under way.
void QtPlatform::quit_once_loaded(std::chrono::steady_clock::time_point deadline) {
  const bool loading =
      std::any_of(windows_.begin(), windows_.end(), [](const auto& entry) { return entry.second->loading; });
  if (loading && std::chrono::steady_clock::now() < deadline) {
    post_after(std::chrono::milliseconds(50), [this, deadline] { quit_once_loaded(deadline); });
    return;
  }
  quit();
}

void QtPlatform::quit() {
  quitting_ = true;
  std::vector<MainWindow*> windows;
  for (auto& [label, window] : windows_) windows.push_back(window->window);
  for (MainWindow* window : windows) window->close_without_asking();
  // The engine winds down as the loop ends, and pages deleted after that may crash its threads:
  // pages and profile go while the loop still runs, after the closed windows' own deletion.
  QMetaObject::invokeMethod(
      qApp,
      [this] {
        release_engine();
        QCoreApplication::quit();
      },
      Qt::QueuedConnection);
}

void QtPlatform::release_engine() {
  // Pages go before their profile.
  std::vector<MainWindow*> remaining;
  for (auto& [label, window] : windows_) remaining.push_back(window->window);
  for (MainWindow* window : remaining) delete window;
  delete profile_;
  profile_ = nullptr;
}

}  // namespace vesk::platform::qt
