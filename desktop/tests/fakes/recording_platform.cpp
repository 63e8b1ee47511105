#include "fakes/recording_platform.h"

namespace vesk::testing {

// Worker tasks go first: a posted task runs only when `tasks` is empty, which is checked again
// after each task.
void RecordingPlatform::run_tasks() {
  for (;;) {
    std::function<void()> task;
    if (!tasks.empty()) {
      // Taken off the queue before it runs, since the task may itself add to `tasks` or clear it.
      task = std::move(tasks.front());
      tasks.pop_front();
    } else {
      std::lock_guard lock(posted_mutex_);
      if (posted_tasks_.empty()) return;
      task = std::move(posted_tasks_.front());
      posted_tasks_.pop_front();
    }
    // The lock ended with the else block, so a task may wait for another thread that posts, or
    // call run_tasks() itself, without a deadlock.
    task();
  }
}

void RecordingPlatform::post_to_ui(std::function<void()> task) {
  if (std::this_thread::get_id() == ui_thread_) return task();
  {
    std::lock_guard lock(posted_mutex_);
    posted_tasks_.push_back(std::move(task));
  }
  posted_.notify_all();
}

// done() is checked only once both queues are empty, and again only after a new post. The 20
// seconds cover the whole call, not each wait.
bool RecordingPlatform::run_tasks_until(const std::function<bool()>& done) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  for (;;) {
    run_tasks();
    if (done()) return true;
    std::unique_lock lock(posted_mutex_);
    // The predicate is tested before sleeping, so a task posted between run_tasks() and the lock
    // is not missed.
    if (!posted_.wait_until(lock, deadline, [&] { return !posted_tasks_.empty(); })) return false;
  }
}

// The label must name an existing window: nothing is checked here, unlike in find(). The reference
// holds until that window is erased.
FakeWindow& RecordingPlatform::window(std::string_view label) { return windows.find(label)->second; }

// The hook can refuse by returning false; without a hook the window closes. It is asked while the
// window is still in the map.
bool RecordingPlatform::request_close(std::string_view label) {
  FakeWindow& w = window(label);
  if (w.hooks.close_requested && !w.hooks.close_requested()) return false;
  windows.erase(windows.find(label));
  log.push_back("closed " + std::string(label));
  return true;
}

Result<int> RecordingPlatform::run(const std::vector<std::string>&, platform::AppHooks, std::vector<platform::MenuItem>) {
  return 0;
}

Result<FakeWindow*> RecordingPlatform::find(std::string_view operation, std::string_view label) {
  const std::string key = std::string(operation) + " " + std::string(label);
  // Checked before the lookup, so a planned failure wins over a missing window.
  if (failing.contains(key)) return fail(key + " failed");
  const auto found = windows.find(label);
  if (found == windows.end()) return fail("no window " + std::string(label));
  return &found->second;
}

Result<void> RecordingPlatform::create_window(const platform::WindowOptions& options, platform::WindowHooks hooks) {
  if (failing.contains("create " + options.label)) return fail("create " + options.label + " failed");
  if (windows.contains(options.label)) return fail("a window labelled " + options.label + " exists");
  FakeWindow w;
  w.options = options;
  w.hooks = std::move(hooks);
  w.address = options.local_content ? "vesk://localhost" + options.address : options.address;
  w.maximized = options.maximized;
  w.physical = {options.width, options.height};
  w.title = options.title;
  windows.emplace(options.label, std::move(w));
  log.push_back("create " + options.label + " " + options.address);
  return {};
}

// Labels come in the map's sorted order, not in order of creation.
std::vector<std::string> RecordingPlatform::window_labels() {
  std::vector<std::string> labels;
  for (const auto& [label, w] : windows) labels.push_back(label);
  return labels;
}

// Closes without asking the close_requested hook, and logs "close" where request_close() logs
// "closed".
Result<void> RecordingPlatform::close_window(std::string_view label) {
  Result<FakeWindow*> w = find("close", label);
  if (!w) return fail(w.error());
  windows.erase(windows.find(label));
  log.push_back("close " + std::string(label));
  return {};
}

Result<void> RecordingPlatform::set_title(std::string_view label, std::string_view title) {
  Result<FakeWindow*> w = find("set_title", label);
  if (!w) return fail(w.error());
  (*w)->title = title;
  ++title_updates;
  return {};
}

bool RecordingPlatform::is_local_address(std::string_view address) { return address.starts_with("vesk://localhost/"); }

Result<void> RecordingPlatform::navigate(std::string_view label, std::string_view address) {
  Result<FakeWindow*> w = find("navigate", label);
  if (!w) return fail(w.error());
  (*w)->address = address;
  (*w)->released = false;
  log.push_back("navigate " + std::string(label) + " " + std::string(address));
  return {};
}

Result<void> RecordingPlatform::evaluate_script(std::string_view label, std::string_view script) {
  Result<FakeWindow*> w = find("evaluate_script", label);
  if (!w) return fail(w.error());
  (*w)->scripts.emplace_back(script);
  log.push_back("eval " + std::string(label) + " " + std::string(script));
  return {};
}

Result<void> RecordingPlatform::set_zoom(std::string_view label, double zoom) {
  Result<FakeWindow*> w = find("set_zoom", label);
  if (!w) return fail(w.error());
  (*w)->zoom = zoom;
  return {};
}

Result<void> RecordingPlatform::set_badge(std::string_view label, std::optional<std::int64_t> count) {
  Result<FakeWindow*> w = find("set_badge", label);
  if (!w) return fail(w.error());
  (*w)->badge = count;
  // Counts each successful call, even one that sets the same badge again.
  ++badge_updates;
  return {};
}

Result<void> RecordingPlatform::request_attention(std::string_view label, platform::Attention kind) {
  Result<FakeWindow*> w = find("request_attention", label);
  if (!w) return fail(w.error());
  log.push_back(std::string(kind == platform::Attention::Critical ? "attention critical " : "attention informational ") +
                std::string(label));
  return {};
}

Result<void> RecordingPlatform::notify(const platform::Notification& notification) {
  // No label in this key: the window named in the notification is not looked up.
  if (failing.contains("notify")) return fail("notify failed");
  notifications.emplace_back(notification.title, notification.body);
  notification_ids.push_back(notification.id);
  notification_records.push_back(notification);
  return {};
}

void RecordingPlatform::open_with_default_handler(std::string_view address) { opened_externally.emplace_back(address); }

Result<platform::Size> RecordingPlatform::work_area() {
  if (!screen) return fail("Aucun écran.");
  return *screen;
}

std::optional<std::string> RecordingPlatform::fail_load(std::string_view label,
                                                        const platform::LoadFailure& failure) {
  FakeWindow& target = window(label);
  if (!target.hooks.load_failed) return std::nullopt;
  std::optional<std::string> html = target.hooks.load_failed(failure);
  if (html) log.push_back("failure page " + std::string(label) + " " + failure.address);
  return html;
}

}  // namespace vesk::testing
