// Attention: the launcher badge, urgency hints and desktop notifications.
#include "platform/gtk/gtk_platform.h"
#include "util/delays.h"

namespace vesk::platform::gtk {

// The window label is ignored: the badge belongs to the whole application. Before run() has
// created app_, a null application is passed on.
Result<void> GtkPlatform::set_badge(std::string_view, std::optional<std::int64_t> count) {
  return gio::set_badge(app_ ? G_APPLICATION(app_) : nullptr, identity_.id, count);
}

// Any earlier timer is cancelled first, or it would clear the new hint too soon. A critical
// request is marked to last until the window is active; another lasts for the configured delay,
// and with no delay no timer is set to clear it.
Result<void> GtkPlatform::request_attention(std::string_view label, Attention kind) {
  Window* window = find(label);
  if (!window) return fail(NO_WINDOW);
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
        // Returning G_SOURCE_REMOVE ends this source, so its id is forgotten first; removing it
        // again later would name a dead source.
        window->attention_timer = 0;
        gtk_window_set_urgency_hint(window->window, FALSE);
        return G_SOURCE_REMOVE;
      },
      window);  // removed by ~Window
  return {};
}

Result<void> GtkPlatform::notify(const Notification& notification) {
  // notifications_ exists only from startup on.
  if (!notifications_) return fail("L'application n'est pas prête.");
  return notifications_->notify(notification);
}

void GtkPlatform::withdraw_notification(std::string_view id) {
  if (notifications_) notifications_->withdraw(id);
}

}  // namespace vesk::platform::gtk
