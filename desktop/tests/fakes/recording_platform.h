#pragma once
// A platform that records what the core asks of it, for unit tests.

#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/platform.h"

namespace vesk::testing {

struct FakeWindow {
  platform::WindowOptions options;
  platform::WindowHooks hooks;
  std::string address;
  bool visible = true;
  bool released = false;  // its page let go until the next navigate
  bool loading = false;
  bool focused = false;
  bool maximized = false;
  bool minimized = false;
  double scale = 1.0;
  platform::Size physical{};
  double zoom = 1.0;
  std::string title;
  std::optional<std::int64_t> badge;
  std::vector<std::string> scripts;
  std::map<std::string, platform::DownloadShown> downloads;  // shown, by path
};

class RecordingPlatform : public platform::Platform {
 public:
  // What happened, in order, e.g. "show settings", "navigate main https://…".
  std::vector<std::string> log;
  std::map<std::string, FakeWindow, std::less<>> windows;
  std::vector<std::pair<std::string, std::string>> notifications;
  std::vector<std::string> notification_ids;  // beside notifications, in the same order
  std::vector<platform::Notification> notification_records;  // the same, whole
  std::vector<std::string> withdrawn_notifications;
  int badge_updates = 0;
  int title_updates = 0;
  std::optional<double> launcher_progress;
  // post_after tasks waiting for their delay, run by the test.
  std::vector<std::pair<std::chrono::milliseconds, std::function<void()>>> timers;
  std::vector<std::string> opened_externally;
  // Operations that fail, as "operation label" (e.g. "focus main", "scale_factor main").
  std::set<std::string, std::less<>> failing;
  std::deque<std::function<void()>> tasks;
  // What work_area() answers; none: it fails.
  std::optional<platform::Size> screen = platform::Size{1920, 1080};

 private:
  std::thread::id ui_thread_ = std::this_thread::get_id();
  std::mutex posted_mutex_;
  std::condition_variable posted_;
  std::deque<std::function<void()>> posted_tasks_;

 public:
  // Runs queued worker tasks and tasks posted to the UI thread (and the tasks they queue) until none
  // is left.
  void run_tasks();
  // Runs tasks as they come (the settings writer posts from its own thread) until done() holds;
  // false when it still does not after a generous time.
  bool run_tasks_until(const std::function<bool()>& done);
  FakeWindow& window(std::string_view label);
  // Simulates the user asking to close a window: true when it closed.
  bool request_close(std::string_view label);

  Result<int> run(const std::vector<std::string>&, platform::AppHooks,
                  std::vector<platform::MenuItem>) override;
  // On the test's thread the task runs at once; from another thread it waits for run_tasks.
  void post_to_ui(std::function<void()> task) override;
  void run_task(std::function<void()> task) override { tasks.push_back(std::move(task)); }
  void finish_tasks() override { tasks.clear(); }
  void post_after(std::chrono::milliseconds delay, std::function<void()> task) override {
    timers.emplace_back(delay, std::move(task));
  }
  void quit() override { log.push_back("quit"); }

  Result<void> create_window(const platform::WindowOptions& options, platform::WindowHooks hooks) override;
  bool window_exists(std::string_view label) override { return windows.contains(label); }
  std::vector<std::string> window_labels() override;
  Result<void> close_window(std::string_view label) override;
  Result<void> show(std::string_view label) override {
    return set("show", label, &FakeWindow::visible, true);
  }
  Result<void> hide(std::string_view label) override {
    return set("hide", label, &FakeWindow::visible, false);
  }
  Result<void> release_page(std::string_view label) override {
    return set("release_page", label, &FakeWindow::released, true);
  }
  Result<void> focus(std::string_view label) override {
    return set("focus", label, &FakeWindow::focused, true);
  }
  Result<void> unminimize(std::string_view label) override {
    return set("unminimize", label, &FakeWindow::minimized, false);
  }
  Result<bool> is_focused(std::string_view label) override {
    return read("is_focused", label, &FakeWindow::focused);
  }
  Result<bool> is_visible(std::string_view label) override {
    return read("is_visible", label, &FakeWindow::visible);
  }
  Result<bool> is_loading(std::string_view label) override {
    return read("is_loading", label, &FakeWindow::loading);
  }
  Result<bool> is_maximized(std::string_view label) override {
    return read("is_maximized", label, &FakeWindow::maximized);
  }
  Result<double> scale_factor(std::string_view label) override {
    return read("scale_factor", label, &FakeWindow::scale);
  }
  Result<platform::Size> inner_size_physical(std::string_view label) override {
    return read("inner_size_physical", label, &FakeWindow::physical);
  }
  Result<platform::Size> work_area() override;
  // Simulates a failed top-level load in a window: what its hook answers (logged as
  // "failure page LABEL ADDRESS" when it gives a page).
  std::optional<std::string> fail_load(std::string_view label, const platform::LoadFailure& failure);
  Result<void> set_title(std::string_view label, std::string_view title) override;
  Result<std::string> current_address(std::string_view label) override {
    return read("current_address", label, &FakeWindow::address);
  }
  bool is_local_address(std::string_view address) override;
  Result<void> navigate(std::string_view label, std::string_view address) override;
  Result<void> evaluate_script(std::string_view label, std::string_view script) override;
  Result<void> set_zoom(std::string_view label, double zoom) override;
  Result<void> show_find_bar(std::string_view label) override { return logged("find", label); }
  Result<void> print(std::string_view label) override { return logged("print", label); }
  Result<void> set_badge(std::string_view label, std::optional<std::int64_t> count) override;
  Result<void> request_attention(std::string_view label, platform::Attention kind) override;
  Result<void> notify(const platform::Notification& notification) override;
  void withdraw_notification(std::string_view id) override { withdrawn_notifications.emplace_back(id); }
  void open_with_default_handler(std::string_view address) override;
  void open_microphone_settings() override { opened_externally.emplace_back("microphone settings"); }
  Result<void> show_download(std::string_view label, const platform::DownloadShown& download) override {
    Result<FakeWindow*> w = find("show_download", label);
    if (!w) return fail(w.error());
    (*w)->downloads[download.path] = download;
    return {};
  }
  void hide_download(std::string_view label, std::string_view path) override {
    if (Result<FakeWindow*> w = find("hide_download", label)) (*w)->downloads.erase(std::string(path));
  }
  void cancel_download(std::string_view path) override { log.push_back("cancel " + std::string(path)); }
  void set_launcher_progress(std::optional<double> fraction) override { launcher_progress = fraction; }
  void open_file(std::string_view path, bool in_folder) override {
    opened_externally.push_back((in_folder ? "folder of " : "file ") + std::string(path));
  }
  void register_url_schemes(const std::vector<std::string>& schemes) override {
    for (const auto& scheme : schemes) log.push_back("register " + scheme);
  }

 private:
  // Fails when the operation is listed in `failing` or the window does not exist.
  Result<FakeWindow*> find(std::string_view operation, std::string_view label);
  // A window operation that sets one flag, logged as "operation label".
  Result<void> set(std::string_view operation, std::string_view label, bool FakeWindow::*flag, bool value) {
    Result<FakeWindow*> w = find(operation, label);
    if (!w) return fail(w.error());
    (*w)->*flag = value;
    log.push_back(std::string(operation) + " " + std::string(label));
    return {};
  }
  // A window operation with no state of its own, logged as "operation label".
  Result<void> logged(std::string_view operation, std::string_view label) {
    Result<FakeWindow*> w = find(operation, label);
    if (!w) return fail(w.error());
    log.push_back(std::string(operation) + " " + std::string(label));
    return {};
  }
  // A question about a window, answered from one of its fields.
  template <class T>
  Result<T> read(std::string_view operation, std::string_view label, T FakeWindow::*field) {
    Result<FakeWindow*> w = find(operation, label);
    if (!w) return fail(w.error());
    return (*w)->*field;
  }
};

}  // namespace vesk::testing
