#pragma once
// The Chromium-based backend (Qt 6 Widgets + Qt WebEngine): internal declarations shared by its
// files. The desktop's services that are not the web view stay on GIO (platform/gio/): Qt runs its
// event loop on GLib's default main context, so their sources are dispatched on the UI thread.

#include <QMainWindow>
#include <QPointer>
#include <QWebEnginePage>
#include <QWebEngineView>

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/gio/guard.h"
#include "platform/gio/services.h"
#include "platform/gio/window_table.h"
#include "platform/platform.h"

class QWebEngineProfile;
class QWebChannel;
class QToolBar;
class QLineEdit;
class QLabel;
class QProgressBar;
class QWebEngineDownloadRequest;

namespace vesk::platform::qt {

using gio::guarded;
using gio::permission_reply;

class QtPlatform;
class BridgeHost;
struct Window;

// The window's page: answers the engine's questions about navigations with the core's decision.
class Page final : public QWebEnginePage {
 public:
  Page(QWebEngineProfile* profile, Window* window);

 protected:
  bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool is_main_frame) override;
  QStringList chooseFiles(FileSelectionMode mode, const QStringList& old_files,
                          const QStringList& accepted_mime_types) override;  // file_dialog.cpp

 private:
  Window* window_;
};

// A top-level window; its close button asks the core first.
class MainWindow final : public QMainWindow {
 public:
  explicit MainWindow(Window* window) : window_(window) {}
  void close_without_asking();

 protected:
  void closeEvent(QCloseEvent* event) override;
  bool event(QEvent* event) override;

 private:
  Window* window_;
  bool forced_ = false;
  std::optional<Qt::WindowStates> recreated_state_;  // while the native window is replaced
};

struct Window {
  QtPlatform* platform = nullptr;
  std::string label;
  WindowHooks hooks;
  bool local = false;  // made for local content: may use the command bridge
  bool media = false;
  WindowOptions options;         // what its page was made with, for the one that replaces it
  MainWindow* window = nullptr;  // owns the view and the page
  QWebEngineView* view = nullptr;
  Page* page = nullptr;
  BridgeHost* bridge = nullptr;
  std::string committed_address;  // the page shown, for recovery after a render process crash
  std::uint64_t document = 0;     // counts the pages loaded, for permission requests
  std::int64_t last_input = 0;    // the window system's last click or key press in the page, monotonic µs
  // The core's page for a failed load is being shown: its own load is not a navigation.
  bool showing_failure = false;
  // Set as a load is asked for, before the engine reports it started.
  bool loading = false;
  QToolBar* find_bar = nullptr;  // built the first time it is asked for
  QLineEdit* find_field = nullptr;
  QLabel* find_status = nullptr;
  QToolBar* download_bar = nullptr;  // the downloads under way, below the web view
  struct DownloadRow {
    QWidget* row = nullptr;
    QLabel* text = nullptr;
    QProgressBar* progress = nullptr;
  };
  std::map<std::string, DownloadRow, std::less<>> download_rows;  // by path
};

class QtPlatform final : public gio::GlibThreads {
 public:
  explicit QtPlatform(AppIdentity identity);
  ~QtPlatform() override;

  Result<int> run(const std::vector<std::string>& arguments, AppHooks hooks,
                  std::vector<MenuItem> menu) override;
  void quit() override;
  // The Quit item and the exit signals: the core's quitting hook first.
  void quit_as_asked();

  Result<void> create_window(const WindowOptions& options, WindowHooks hooks) override;
  bool window_exists(std::string_view label) override;
  std::vector<std::string> window_labels() override;
  Result<void> close_window(std::string_view label) override;
  Result<void> show(std::string_view label) override;
  Result<void> hide(std::string_view label) override;
  Result<void> release_page(std::string_view label) override;
  Result<void> focus(std::string_view label) override;
  Result<void> unminimize(std::string_view label) override;
  Result<bool> is_focused(std::string_view label) override;
  Result<bool> is_visible(std::string_view label) override;
  Result<bool> is_loading(std::string_view label) override;
  Result<bool> is_maximized(std::string_view label) override;
  Result<double> scale_factor(std::string_view label) override;
  Result<Size> inner_size_physical(std::string_view label) override;
  Result<Size> work_area() override;
  Result<void> set_title(std::string_view label, std::string_view title) override;

  Result<std::string> current_address(std::string_view label) override;
  bool is_local_address(std::string_view address) override;
  Result<void> navigate(std::string_view label, std::string_view address) override;
  Result<void> evaluate_script(std::string_view label, std::string_view script) override;
  Result<void> set_zoom(std::string_view label, double zoom) override;
  Result<void> show_find_bar(std::string_view label) override;
  Result<void> print(std::string_view label) override;

  Result<void> set_badge(std::string_view label, std::optional<std::int64_t> count) override;
  Result<void> request_attention(std::string_view label, Attention kind) override;
  Result<void> notify(const Notification& notification) override;
  void withdraw_notification(std::string_view id) override;
  void open_with_default_handler(std::string_view address) override;
  void open_microphone_settings() override;
  void open_file(std::string_view path, bool in_folder) override;
  Result<void> show_download(std::string_view label, const DownloadShown& download) override;
  void hide_download(std::string_view label, std::string_view path) override;
  void cancel_download(std::string_view path) override;
  void set_launcher_progress(std::optional<double> fraction) override;
  void register_url_schemes(const std::vector<std::string>& schemes) override;

  // Shared by the backend's files.
  Window* find(std::string_view label);
  Window* find(const QWebEnginePage* page);
  Window* find(const QWidget* window);
  Window* active_window();
  const AppHooks& hooks() const { return hooks_; }
  // Downloads under way, by path, for cancel_download (downloads.cpp).
  std::map<std::string, QPointer<QWebEngineDownloadRequest>, std::less<>>& downloads() { return downloads_; }
  const AppIdentity& identity() const { return identity_; }
  const std::vector<MenuItem>& menu() const { return menu_; }
  // Posted tasks check it so that nothing runs on a destroyed backend.
  std::weak_ptr<QtPlatform*> alive() const { return alive_; }
  void forget(Window* window);  // the window is being destroyed

 private:
  void start(const std::vector<std::string>& arguments);
  void setup_profile();
  // The window's native window, view and page, new and hidden.
  void build_window(Window* window);
  // The window's page, new, with what every page of it gets (scripts, bridge, hooks), in its view.
  void set_up_page(Window* window);
  // Deletes the windows left, then the profile.
  void release_engine();
  void quit_once_loaded(std::chrono::steady_clock::time_point deadline);

  AppIdentity identity_;
  bool automation_ = false;
  GApplication* app_ = nullptr;  // the single instance and the session bus
  QWebEngineProfile* profile_ = nullptr;
  AppHooks hooks_;
  std::vector<MenuItem> menu_;
  bool quitting_ = false;
  std::optional<std::string> failure_;
  std::map<std::string, std::unique_ptr<Window>, std::less<>> windows_;
  std::unique_ptr<gio::Notifications> notifications_;
  std::map<std::string, QPointer<QWebEngineDownloadRequest>, std::less<>> downloads_;  // under way, by path
  std::shared_ptr<QtPlatform*> alive_;
};

using gio::NO_WINDOW;

// An address as the core reads it: encoded, as the engine sent it.
inline std::string address_of(const QUrl& url) { return url.toString(QUrl::FullyEncoded).toStdString(); }
inline QUrl url_of(std::string_view address) {
  return QUrl(QString::fromUtf8(address.data(), static_cast<qsizetype>(address.size())));
}

// application.cpp: the process's engine settings, before the Qt application exists; switches
// added to the engine's command line.
void prepare_engine(bool automation);
void append_engine_flags(const std::string& flags);

// local_scheme.cpp
void register_local_scheme_name();  // before the Qt application exists
void install_local_scheme(QWebEngineProfile* profile);

// web_view.cpp
void connect_web_view(Window* window);
void add_script(QWebEnginePage* page, const QString& source, bool sub_frames);

// bridge.cpp: given only to windows made for local content.
void add_bridge(Window* window);

// downloads.cpp
void connect_downloads(QWebEngineProfile* profile, QtPlatform* platform);

// permissions.cpp: media pages' capture guard; pages' permission requests.
void configure_media(Window* window);
void connect_permissions(Window* window);

// menu.cpp: each window's menu bar from the description.
void install_menu(QtPlatform* platform, Window* window);
// The menu's items as the application's actions, exported on the session bus as GTK does.
void export_app_actions(QtPlatform* platform, GApplication* app);
// "CmdOrCtrl+Shift+M" -> "Ctrl+Shift+M" (QKeySequence's portable text); empty when not understood.
std::string to_qt_accelerator(std::string_view accelerator);

// page_input.cpp: Ctrl+wheel over a web view zooms through the core; clicks and keys in a page are
// noted as the user's.
void install_page_input(QtPlatform* platform);

// context_menu.cpp: the page's menu holds editing, link and image items only.
void install_context_menu(Window* window);

// language.cpp: Qt's own texts and the engine's in the program's language. The engine's part is
// read when the engine starts: before the first profile.
void prepare_engine_language(const AppIdentity& identity);
void install_translations(const AppIdentity& identity);
// Before the profile is made (after QApplication): where the engine finds its dictionaries.
void point_engine_at_dictionaries();
// Spell-checking in the identity's languages that have a dictionary.
void prepare_spelling(const AppIdentity& identity, QWebEngineProfile* profile);

}  // namespace vesk::platform::qt
