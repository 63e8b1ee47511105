#pragma once
// The Linux backend (GTK 3 + WebKitGTK 4.1): internal declarations shared by its files.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "platform/gio/guard.h"
#include "platform/gio/services.h"
#include "platform/gio/window_table.h"
#include "platform/platform.h"

namespace vesk::platform::gtk {

using gio::guarded;
using gio::permission_reply;
using gio::post_idle;

class GtkPlatform;

// A call of the command bridge waiting for the core's answer.
struct PendingReply {
  WebKitScriptMessageReply* reply = nullptr;  // referenced until answered
  JSCContext* context = nullptr;              // to build the answer's value
};

struct Window {
  GtkPlatform* platform = nullptr;
  std::string label;
  WindowHooks hooks;
  bool local = false;     // made for local content: may use the command bridge
  WindowOptions options;  // what its web view was made with, for the one that replaces it
  GtkWindow* window = nullptr;
  WebKitWebView* view = nullptr;
  WebKitUserContentManager* content = nullptr;
  std::map<std::uint64_t, PendingReply> replies;
  guint attention_timer = 0;
  bool urgent_until_active = false;
  std::string committed_address;  // the page shown, for recovery after a web process crash
  std::uint64_t document = 0;     // counts the pages committed, for permission requests
  // Loads let go as Decision::FramesOnly, until their response or failure: address → whether
  // the user started them.
  std::map<std::string, Activation> frames_only;
  GtkBox* layout = nullptr;       // the find bar, when built, above the web view
  GtkWidget* find_bar = nullptr;  // built the first time it is asked for
  GtkWidget* find_entry = nullptr;
  GtkWidget* find_status = nullptr;
  GtkWidget* download_bar = nullptr;  // the downloads under way, below the web view
  struct DownloadRow {
    GtkWidget* row = nullptr;
    GtkWidget* text = nullptr;
    GtkWidget* progress = nullptr;
  };
  std::map<std::string, DownloadRow, std::less<>> download_rows;  // by path
  bool taking_drop = false;  // a drop of files is the backend's, its data on the way
  std::pair<double, double> drop_point;

  ~Window();
};

class GtkPlatform final : public gio::GlibThreads {
 public:
  explicit GtkPlatform(AppIdentity identity);
  ~GtkPlatform() override;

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
  Window* find(GtkWindow* window);
  Window* find(WebKitWebView* view);
  Window* active_window();
  const AppHooks& hooks() const { return hooks_; }
  const AppIdentity& identity() const { return identity_; }
  GtkApplication* application() const { return app_; }
  std::uint64_t next_reply_id() { return ++reply_counter_; }
  // Posted tasks check it so that nothing runs on a destroyed backend.
  std::weak_ptr<GtkPlatform*> alive() const { return alive_; }
  void forget(Window* window);  // the window is being destroyed
  // Downloads under way, by path, for cancel_download (downloads.cpp).
  std::map<std::string, WebKitDownload*, std::less<>>& downloads() { return downloads_; }
  // Whether the clipboard holds a picture for pages, as image_pastes.cpp follows it.
  bool& clipboard_holds_picture() { return clipboard_holds_picture_; }
  // The spelling dictionaries, once, when a page of the module first takes typing.
  void start_spelling();

 private:
  static void on_startup(GApplication* app, GtkPlatform* self);
  static int on_command_line(GApplication* app, GApplicationCommandLine* command_line, GtkPlatform* self);
  void setup_web_context();

  AppIdentity identity_;
  bool automation_ = false;
  GtkApplication* app_ = nullptr;
  WebKitWebContext* context_ = nullptr;
  AppHooks hooks_;
  std::vector<MenuItem> menu_;
  bool started_ = false;
  bool spelling_started_ = false;
  std::optional<std::string> failure_;
  std::map<std::string, std::unique_ptr<Window>, std::less<>> windows_;
  std::unique_ptr<gio::Notifications> notifications_;
  std::uint64_t reply_counter_ = 0;
  std::map<std::string, WebKitDownload*, std::less<>> downloads_;  // under way, by path
  bool clipboard_holds_picture_ = false;
  std::shared_ptr<GtkPlatform*> alive_;
};

using gio::NO_WINDOW;

// find_bar.cpp
// Disconnects the find bar from the engine before the window goes.
void forget_find_bar(Window* window);

// windows.cpp
// Drops the urgency hint of a critical request once the window is active.
void on_active_changed(GObject*, GParamSpec*, Window* window);

// local_scheme.cpp
void register_local_scheme(WebKitWebContext* context);

// web_view.cpp
// related: the view whose web process serves this one too, or none.
WebKitWebView* create_web_view(WebKitWebContext* context, const WindowOptions& options, bool automation,
                               WebKitWebView* related);
void connect_web_view(Window* window);
// file_drops.cpp
void connect_file_drops(Window* window);
// page_keys.cpp: every key the view takes reaches its page, whatever WebKit forwarded before.
void connect_page_keys(Window* window);
// image_pastes.cpp
void follow_clipboard(GtkPlatform* platform);  // once, at start-up
void connect_image_pastes(Window* window);
// Takes the window's paste when the clipboard holds a picture the engine would not give the page.
bool take_paste(Window* window);
void add_document_start_script(WebKitUserContentManager* content, const char* source);

// bridge.cpp: given only to windows made for local content.
void add_bridge(WebKitUserContentManager* content);
void connect_bridge(Window* window);

// downloads.cpp
void connect_downloads(WebKitWebContext* context, GtkPlatform* platform);

// permissions.cpp: audio, video and WebRTC settings of a web view; its permission requests.
void configure_media(WebKitWebView* view, bool media);
void connect_permissions(Window* window);
// automation.cpp
void connect_automation(WebKitWebContext* context, GtkPlatform* platform);

// menu.cpp
void install_menu(GtkPlatform* platform, const std::vector<MenuItem>& menu);
// "CmdOrCtrl+Shift+M" -> "<Primary><Shift>m"; empty when not understood.
std::string to_gtk_accelerator(std::string_view accelerator);

}  // namespace vesk::platform::gtk
