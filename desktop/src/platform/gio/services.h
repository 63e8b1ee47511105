#pragma once
// What the Linux backends share besides the web view: GLib's default main context (the GTK main
// loop, or Qt's GLib event dispatcher), the worker pool, and the desktop's services on the session
// bus (launcher badge, notifications, default handlers, link schemes).

#include <gio/gio.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/platform.h"

namespace vesk::platform::gio {

// --- The command line and the local pages ---
// Arguments handed to GApplication, each kept as an operand; decode_arguments gives them back.
std::vector<std::string> encode_arguments(const std::vector<std::string>& arguments);
std::vector<std::string> decode_arguments(GApplicationCommandLine* command_line);
// The leave to take the focus that the desktop gave this launch (activation.cpp). GTK reads it as
// DESKTOP_STARTUP_ID, hands it to the running instance and uses it itself; Qt reads
// XDG_ACTIVATION_TOKEN. Before the toolkit starts; the programs started later get neither.
void startup_id_from_activation_token();
void activation_token_from_startup_id();
// A GApplication whose later launches hand their token to the running instance (platform data).
GApplication* new_handing_application(const char* id, GApplicationFlags flags);
// The token a later launch handed over, or "".
std::string activation_token(GApplicationCommandLine* command_line);
// VESK_WEBVIEW_AUTOMATION=1: the tests drive the web view.
bool automation_requested();
// VESK_FAKE_CAPTURE=1: the engine's fake camera and microphone (test machines have none).
bool fake_capture_requested();
// VESK_REPORT_LOAD=1 (start-up measurements, tests/e2e/bench_startup.py): one line on stderr per
// finished load of a window's page, and one per page let go.
void report_load_finished(std::string_view label, std::string_view address);
void report_page_released(std::string_view label);
// Fails, saying so in French, when the environment names no display (neither DISPLAY nor
// WAYLAND_DISPLAY): the toolkits would abort or exit on their own terms.
Result<void> check_display();
// The toolkit could not open the display the environment names.
std::string display_unreachable();
// The names the desktop shows for the program (notifications among them), as GLib gives them.
void name_process(const AppIdentity& identity);
// The toolkit's and the engine's own texts (dialogs, context menus) in this language (BCP 47), whatever
// the desktop's locale; before the toolkit starts.
void speak_language(std::string_view tag);
// The programs started for the user (the default browser) keep the user's own language.
void give_back_user_language(GAppLaunchContext* launch);
// The address of a local page (vesk://localhost/...), and whether an address is one.
std::string local_address(std::string_view path);
bool is_local_address(std::string_view address);

// --- The main loop (GLib's default context) ---
// Runs task on the main loop; any thread, before or after the toolkit starts.
void post_idle(std::function<void()> task);
// Runs task on the main loop once delay has passed.
void post_after(std::chrono::milliseconds delay, std::function<void()> task);

// Tasks that may block on the network for seconds; many may wait at once.
class WorkerPool {
 public:
  WorkerPool();
  ~WorkerPool();  // as finish()
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;
  // Any thread; dropped once the pool is finished.
  void push(std::function<void()> task);
  // Waits for the running tasks and drops the queued ones: nothing of ours runs afterwards.
  void finish();

 private:
  std::mutex mutex_;  // push may come from any thread while finish ends the pool
  GThreadPool* pool_ = nullptr;
};

// The thread primitives of both Linux backends: the UI thread is GLib's default main context, the
// workers are the pool's.
class GlibThreads : public Platform {
 public:
  void post_to_ui(std::function<void()> task) override { post_idle(std::move(task)); }
  void post_after(std::chrono::milliseconds delay, std::function<void()> task) override {
    gio::post_after(delay, std::move(task));
  }
  void run_task(std::function<void()> task) override { pool_.push(std::move(task)); }
  void finish_tasks() override { pool_.finish(); }

 private:
  WorkerPool pool_;
};

// SIGTERM, SIGINT and SIGHUP call quit on the main loop (not in a signal handler) while alive.
class ExitSignals {
 public:
  explicit ExitSignals(std::function<void()> quit);
  ~ExitSignals();
  ExitSignals(const ExitSignals&) = delete;
  ExitSignals& operator=(const ExitSignals&) = delete;

 private:
  std::function<void()> quit_;
  std::vector<guint> sources_;
};

// Main-loop lateness, when VESK_STALL_RECORD names a file (stall_record.cpp).
void start_stall_record();
void finish_stall_record();

// --- The desktop's proxy, for an engine that reads only the environment's ---
// GNOME's proxy settings (org.gnome.system.proxy), and in manual mode what GIO's resolver answers
// for them.
struct GnomeProxySettings {
  std::string mode;  // "none", "manual" or "auto"
  std::string autoconfig_url;
  std::vector<std::string> ignore_hosts;
  // Manual mode: GIO's answers for an address of each scheme the engine routes ("http", "https",
  // and "wss" for web sockets), in order: proxy URLs or "direct://".
  std::map<std::string, std::vector<std::string>, std::less<>> answers;
};
// GNOME's settings when GIO's resolver follows them (a GNOME desktop); nullopt otherwise.
std::optional<GnomeProxySettings> gnome_proxy_settings();
// Chromium's command-line switches that make it resolve as GIO does with these settings. Values
// that could not be one host, port, address or rule are left out, never passed on.
std::vector<std::string> chromium_proxy_switches(const GnomeProxySettings& settings);

// --- Desktop services ---
// The launcher entry's count (none hides it): one per application, whatever the window.
Result<void> set_badge(GApplication* app, const std::string& app_id, std::optional<std::int64_t> count);
// The launcher entry's progress bar, 0 to 1 (none hides it).
void set_launcher_progress(GApplication* app, const std::string& app_id, std::optional<double> fraction);

// Desktop notifications through the application. Page text in a body shows as written, never as
// markup, whichever server shows it. A click activates the application's "notification" action
// with the notification's window, which calls `clicked` on the UI thread.
class Notifications {
 public:
  Notifications(GApplication* app,
                std::function<void(const std::string& window, const std::string& button)> clicked);
  ~Notifications();
  Notifications(const Notifications&) = delete;
  Notifications& operator=(const Notifications&) = delete;
  // Learns who shows notifications; called once the application is registered.
  void ask_server();
  Result<void> notify(const Notification& notification);
  void withdraw(std::string_view id);

 private:
  bool body_is_markup() const;
  GApplication* app_;
  std::function<void(const std::string& window, const std::string& button)> clicked_;
  std::shared_ptr<Notifications*> alive_;
  std::optional<bool> gtk_notifications_owned_;
  std::optional<bool> freedesktop_body_markup_;
  bool asking_ = false;
};

// Where a download named `suggested` by the engine would go: that name (control characters and
// folders dropped) in the user's Downloads folder; empty when there is no such place.
std::string proposed_download_path(std::string_view suggested);
// Opens an address with the desktop's default handler for its scheme, without a shell.
void open_with_default_handler(std::string_view address, GAppLaunchContext* launch);
// Opens a file with its default application, or shows it selected in the file manager
// (org.freedesktop.FileManager1, else its folder opened).
void open_file(GApplication* app, std::string_view path, bool in_folder, GAppLaunchContext* launch);
// GNOME Settings' microphone privacy page, where it exists.
void open_microphone_settings();
// Makes this program the user's handler of the link schemes; reads and writes files through
// run_task, touching only what changed.
void register_url_schemes(const AppIdentity& identity, const std::vector<std::string>& schemes,
                          const std::function<void(std::function<void()>)>& run_task);

}  // namespace vesk::platform::gio
