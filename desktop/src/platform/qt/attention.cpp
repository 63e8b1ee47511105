// Attention: the launcher badge, urgency hints and desktop notifications.
#include <QApplication>

#include "platform/qt/qt_platform.h"
#include "util/delays.h"

namespace vesk::platform::qt {

Result<void> QtPlatform::set_badge(std::string_view, std::optional<std::int64_t> count) {
  return gio::set_badge(app_, identity_.id, count);
}

// The window's urgency hint: until it is active (critical), or for the blink delay.
Result<void> QtPlatform::request_attention(std::string_view label, Attention kind) {
  Window* window = find(label);
  if (!window) return fail(NO_WINDOW);
  int duration = 0;
  if (kind == Attention::Informational) {
    if (const util::Delay blink = util::delays().attention_blink) duration = static_cast<int>(blink->count());
  }
  QApplication::alert(window->window, duration);
  return {};
}

Result<void> QtPlatform::notify(const Notification& notification) {
  if (!notifications_) return fail("L'application n'est pas prête.");
  return notifications_->notify(notification);
}

void QtPlatform::withdraw_notification(std::string_view id) {
  if (notifications_) notifications_->withdraw(id);
}

}  // namespace vesk::platform::qt
