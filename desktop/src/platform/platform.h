#pragma once
// The platform layer: the desktop shell that the portable core programs against. It moves
// events in (navigation, titles, downloads, commands, launches) and actions out (windows,
// scripts, notifications). One backend per folder, chosen by CMake (VESK_BACKEND: platform/gtk/ or
// platform/qt/ on Linux).
//
// Threads: every method runs on the UI thread, except post_to_ui, run_task and the
// CommandReply, which any thread may call. Hooks are called on the UI thread and must not wait.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "util/result.h"

namespace vesk::platform {

// FramesOnly: a frame may load the address, the window's own document may not. A backend whose
// engine tells a frame's load from the window's own only when the response comes lets the request
// go and asks again with `top_level` set when it turns out to be the window's own.
enum class Decision { Allow, Refuse, FramesOnly };

// A top-level load of a window's web view that did not show the page asked for.
struct LoadFailure {
  enum class Kind { Network, Tls, HttpStatus };
  Kind kind = Kind::Network;
  int status = 0;       // HttpStatus: the response's status code
  std::string address;  // the address that failed
  std::string detail;   // the engine's own words (English), for logs only
};

// A page asked the engine for a device or a permission.
struct PermissionRequest {
  enum class Kind { Media, Geolocation, Notifications, Other };
  Kind kind = Kind::Other;
  bool microphone = false;  // Media: what the page wants to capture
  bool camera = false;
  bool screen = false;
  // The address of the window's page: not every engine says which frame asked (a backend whose
  // engine does refuses other origins' frames itself).
  std::string address;
  // The backend's number for the window's page, new with each page loaded.
  std::uint64_t document = 0;
};

// The user's question for a permission the core does not deny at once, shown with « Autoriser »
// and « Refuser ».
struct PermissionPrompt {
  std::vector<std::string> keys;  // one per device and origin
  std::string question;           // names the server
  std::string detail;
  bool take_focus = true;  // false: shown without taking the focus from where the user is
};

// What becomes of a permission request: Join waits for the answer to the question on screen.
struct PermissionReply {
  enum class Kind { Deny, Allow, Ask, Join };
  Kind kind = Kind::Deny;
  PermissionPrompt prompt;  // Ask: the question
};

// Whether the user started a navigation or a new window (a click, a key), as far as the engine
// tells: Unknown where it does not, which the core treats as a page's own.
enum class Activation { Unknown, User, Page };

struct NavigationRequest {
  std::string address;
  Activation activation = Activation::Unknown;
  // Known to be the window's own document (asked again after FramesOnly); otherwise it may
  // still be a frame's.
  bool top_level = false;
};

// A local file the user dropped on a page.
struct DroppedFile {
  std::string path;  // UTF-8
  std::string type;  // its media type as the desktop guesses it; empty when unknown
};

// Hooks of one window and its web view; any may be empty.
struct WindowHooks {
  // Before each navigation (links, forms, scripts, redirects), frames' included: the engine does
  // not say which frame navigates until the response arrives (see Decision::FramesOnly).
  std::function<Decision(const NavigationRequest& request)> navigation;
  // A page asked for a new window (link target or window.open). The web view's own new
  // window is always refused; the hook decides what happens instead.
  std::function<void(const std::string& address, Activation activation)> new_window;
  std::function<void(const std::string& title)> title_changed;
  // A download starts; gets the proposed destination (may be empty) and returns the path to use.
  std::function<std::string(const std::string& address, const std::string& proposed)> download_started;
  std::function<void(const std::string& address, const std::string& path, bool success)> download_finished;
  // A download under way (its path as download_started gave it): the bytes received, and its size
  // when known.
  std::function<void(const std::string& path, std::uint64_t received, std::optional<std::uint64_t> size)>
      download_progress;
  // The user asked to stop a download the window shows.
  std::function<void(const std::string& path)> download_stop;
  // Local files dropped on the page, at a point of the page (CSS pixels), by a backend whose engine
  // hands pages no dropped files of its own: the drop is the core's to deliver.
  std::function<void(const std::vector<DroppedFile>& files, double x, double y)> files_dropped;
  // A picture pasted from the clipboard (PNG), by a backend whose engine hands pages no pasted
  // pictures: the paste is the core's to deliver.
  std::function<void(std::string png)> image_pasted;
  // A top-level load failed (network, TLS) or answered with an HTTP status the backend reports
  // (5xx). Returns the HTML to show in its place, under the failed address so that reload and
  // back behave, or nothing for the engine's default.
  std::function<std::optional<std::string>(const LoadFailure& failure)> load_failed;
  // Ctrl+wheel over the web view: how far the wheel turned, in notches (positive away from the
  // user, fractions from smooth wheels). Zooms instead of scrolling when set.
  std::function<void(double notches)> zoom_wheel;
  // The page's process ended unexpectedly: whether to load the page shown again.
  std::function<bool()> page_crashed;
  // A page asked for the microphone, camera, screen or another permission. Without a hook every
  // request is denied.
  std::function<PermissionReply(const PermissionRequest& request)> permission;
  // The user answered the question of an Ask; closing it unanswered refuses. Called once.
  std::function<void(bool allowed)> permission_answered;
  // The user asked to close the window; return false to refuse the close.
  std::function<bool()> close_requested;
};

struct WindowOptions {
  std::string label;
  std::string title;
  // What the web view loads first: a full address, or a path of the embedded pages when
  // local_content is set (e.g. "/index.html").
  std::string address;
  double width = 800;  // inner size, logical pixels
  double height = 600;
  double min_width = 0;
  double min_height = 0;
  bool maximized = false;
  // Shows the embedded pages under the local origin and receives the command bridge.
  bool local_content = false;
  // Audio, video and WebRTC where the engine has them (module windows).
  bool media = false;
  // Run at document start in top-level documents, before the page's own scripts.
  std::string document_start_script;
  // The window whose page opened this one, if still open: the engine may serve both pages from one
  // process, as a browser does for a page and its popups.
  std::string opener;
};

struct Size {
  double width = 0;
  double height = 0;
};

// A call of the local page through the command bridge.
struct CommandCall {
  std::string window_label;
  std::string name;
  std::string args_json;  // a JSON object
};
// Answers a call once: the JSON text of the result, or the French error text. Any thread.
using CommandReply = std::function<void(Result<std::string>)>;

enum class Attention { Critical, Informational };

// A download under way as its window shows it: a line of text, a progress bar (empty while the
// size is unknown) and a button to stop it.
struct DownloadShown {
  std::string path;  // names the download
  std::string text;
  std::optional<double> fraction;  // 0 to 1
  std::string stop_label;
};

// A desktop notification. A click on it, or on one of its buttons, is handed to the
// notification_clicked hook with `window` and the button's id (empty for the notification itself).
struct Notification {
  struct Button {
    std::string label;
    std::string id;
  };
  std::string id;  // replaces the notification shown earlier with the same id
  std::string title;
  std::string body;
  std::string window;    // the window it speaks for
  bool lasting = false;  // urgent: stays until the user acts or it is withdrawn
  std::vector<Button> buttons{};
};

// Menu description handed to the backend once at start-up.
struct MenuItem {
  enum class Kind {
    Custom,
    Separator,
    Submenu,
    About,
    Quit,
    Undo,
    Redo,
    Cut,
    Copy,
    Paste,
    SelectAll,
    Fullscreen,
    Minimize,
    Maximize,
    CloseWindow
  };
  Kind kind = Kind::Custom;
  std::string id;                              // Custom only; handed to the menu hook
  std::string label;                           // Custom and Submenu
  std::string accelerator;                     // "CmdOrCtrl+Shift+M" notation; empty for none
  std::vector<MenuItem> children;              // Submenu only
  std::vector<std::string> more_accelerators;  // further keys for the same item, same notation
};

struct AppHooks {
  // Runs once when the shell is ready, before any other hook; gets this launch's arguments
  // (program path first). A failure is fatal.
  std::function<Result<void>(const std::vector<std::string>& arguments)> setup;
  // A later launch handed its arguments (program path first) to this running instance.
  std::function<void(const std::vector<std::string>& arguments)> second_launch;
  std::function<void(const CommandCall& call, CommandReply reply)> command;
  std::function<void(const std::string& id)> menu;
  // The program is about to quit on the user's or the session's request (the Quit item, its
  // shortcut, the desktop's quit action, a termination signal), its windows still open: what must
  // outlive them is kept now. The backend quits right after.
  std::function<void()> quitting;
  // The user clicked a notification or one of its buttons: the notification's window, and the
  // button's id or nothing. The desktop's bus lets any program of the session click: ids are checked.
  std::function<void(const std::string& window, const std::string& button)> notification_clicked;
};

struct AppIdentity {
  std::string id;       // application identifier, also the single-instance name
  std::string name;     // product name
  std::string version;  // release version
  std::string description;  // the About box's
  std::string license;
  // What the toolkit and the web engine speak, whatever the system's locale (BCP 47).
  std::string language;
  // Text fields are spell-checked in these languages where the engine has their dictionaries
  // ("fr_FR"), most wanted first; none turns spell-checking off.
  std::vector<std::string> spelling_languages{};
};

class Platform {
 public:
  virtual ~Platform() = default;

  // --- Run time ---
  // Runs the event loop until the last window is gone; returns the process exit status, or
  // the description of a failure to start. A second launch hands over and returns 0 at once.
  virtual Result<int> run(const std::vector<std::string>& arguments, AppHooks hooks,
                          std::vector<MenuItem> menu) = 0;
  virtual void post_to_ui(std::function<void()> task) = 0;
  virtual void run_task(std::function<void()> task) = 0;  // on the worker pool
  // After run: waits for the worker tasks under way to end and drops those not started; later
  // run_task calls are ignored. The process may then exit without a worker inside a library.
  virtual void finish_tasks() = 0;
  // Runs task on the UI thread once delay has passed (UI thread only).
  virtual void post_after(std::chrono::milliseconds delay, std::function<void()> task) = 0;
  virtual void quit() = 0;

  // --- Windows, by label ---
  virtual Result<void> create_window(const WindowOptions& options, WindowHooks hooks) = 0;
  virtual bool window_exists(std::string_view label) = 0;
  virtual std::vector<std::string> window_labels() = 0;
  virtual Result<void> close_window(std::string_view label) = 0;  // without asking the close hook
  virtual Result<void> show(std::string_view label) = 0;
  virtual Result<void> hide(std::string_view label) = 0;
  // Lets a hidden window's page go, with what the engine runs for it alone (its page process),
  // until navigate() loads a page in it again: a window kept for later costs next to nothing
  // meanwhile. Scripts evaluated before then are lost.
  virtual Result<void> release_page(std::string_view label) = 0;
  virtual Result<void> focus(std::string_view label) = 0;
  virtual Result<void> unminimize(std::string_view label) = 0;
  virtual Result<bool> is_focused(std::string_view label) = 0;
  virtual Result<bool> is_visible(std::string_view label) = 0;
  // Whether the web view is loading a document: a script evaluated meanwhile may go with the
  // document being replaced.
  virtual Result<bool> is_loading(std::string_view label) = 0;
  virtual Result<bool> is_maximized(std::string_view label) = 0;
  virtual Result<double> scale_factor(std::string_view label) = 0;
  virtual Result<Size> inner_size_physical(std::string_view label) = 0;
  // The work area (screen less panels) of the monitor new windows appear on, logical pixels.
  virtual Result<Size> work_area() = 0;
  virtual Result<void> set_title(std::string_view label, std::string_view title) = 0;

  // --- The window's web view ---
  virtual Result<std::string> current_address(std::string_view label) = 0;
  // Whether an address is on the local origin of the embedded pages.
  virtual bool is_local_address(std::string_view address) = 0;
  virtual Result<void> navigate(std::string_view label, std::string_view address) = 0;
  virtual Result<void> evaluate_script(std::string_view label, std::string_view script) = 0;
  virtual Result<void> set_zoom(std::string_view label, double zoom) = 0;
  // Shows the window's find bar with its field focused (Escape closes it and gives the focus back
  // to the page).
  virtual Result<void> show_find_bar(std::string_view label) = 0;
  // Opens the system's print dialog for the window's page.
  virtual Result<void> print(std::string_view label) = 0;

  // --- Attention and system services; failures are for the caller to ignore ---
  virtual Result<void> set_badge(std::string_view label, std::optional<std::int64_t> count) = 0;
  virtual Result<void> request_attention(std::string_view label, Attention kind) = 0;
  virtual Result<void> notify(const Notification& notification) = 0;
  // Takes a notification off the screen, if it is still there.
  virtual void withdraw_notification(std::string_view id) = 0;
  // Opens an address with the desktop's default handler for its scheme, without a shell.
  virtual void open_with_default_handler(std::string_view address) = 0;
  // The window's line for a download under way, added or brought up to date; then taken away.
  virtual Result<void> show_download(std::string_view label, const DownloadShown& download) = 0;
  virtual void hide_download(std::string_view label, std::string_view path) = 0;
  // Stops a download under way: it finishes as failed.
  virtual void cancel_download(std::string_view path) = 0;
  // The progress bar on the program's launcher (none hides it).
  virtual void set_launcher_progress(std::optional<double> fraction) = 0;
  // Opens a file (UTF-8 path) with its default application, or shows it in its folder in the file
  // manager.
  virtual void open_file(std::string_view path, bool in_folder) = 0;
  // Opens the desktop's microphone privacy settings where the desktop has such a page.
  virtual void open_microphone_settings() = 0;
  // Makes this program the current user's handler of the link schemes; failures are ignored.
  virtual void register_url_schemes(const std::vector<std::string>& schemes) = 0;
};

// The backend chosen at build time.
std::unique_ptr<Platform> create_platform(const AppIdentity& identity);

}  // namespace vesk::platform
