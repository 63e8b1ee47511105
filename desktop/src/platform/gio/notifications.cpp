// The launcher badge and desktop notifications, on the session bus.
#include "platform/gio/services.h"
#include "util/utf8.h"

namespace vesk::platform::gio {

namespace {

// One update of the launcher entry (Unity's protocol, which docks and panels follow): two properties.
bool update_launcher(GApplication* app, const std::string& app_id, const char* value_key, GVariant* value,
                     const char* visible_key, bool visible) {
  // Takes over value, which callers pass as a fresh floating variant: either the builder consumes
  // it, or the path without a bus releases it.
  GDBusConnection* bus = app ? g_application_get_dbus_connection(app) : nullptr;
  if (!bus) {
    // Nothing will consume the floating reference here, so it is sunk into a normal one and
    // dropped; otherwise the variant would leak.
    g_variant_unref(g_variant_ref_sink(value));
    return false;
  }
  GVariantBuilder properties;
  g_variant_builder_init(&properties, G_VARIANT_TYPE("a{sv}"));
  g_variant_builder_add(&properties, "{sv}", value_key, value);
  g_variant_builder_add(&properties, "{sv}", visible_key, g_variant_new_boolean(visible));
  const std::string app_uri = "application://" + app_id + ".desktop";
  GError* error = nullptr;
  // The null destination broadcasts the signal, so true means only that it was handed to the
  // connection, not that a dock displayed anything. Formatting with "a{sv}" also consumes the
  // builder, which needs no clearing afterwards.
  g_dbus_connection_emit_signal(bus, nullptr, "/org/ombe/vesk/desktop/LauncherEntry",
                                "com.canonical.Unity.LauncherEntry", "Update",
                                g_variant_new("(sa{sv})", app_uri.c_str(), &properties), &error);
  if (!error) return true;
  g_error_free(error);
  return false;
}

}  // namespace

Result<void> set_badge(GApplication* app, const std::string& app_id, std::optional<std::int64_t> count) {
  // update_launcher tests the connection too; testing it first lets the caller tell a missing bus
  // from a failed emission by the message.
  if (!app || !g_application_get_dbus_connection(app)) return fail("Bus de session indisponible.");
  // Visibility follows whether a count was given, not its value: 3 sends count 3 and visible true,
  // 0 sends a visible 0, and no count sends 0 with visible false.
  if (!update_launcher(app, app_id, "count", g_variant_new_int64(count.value_or(0)), "count-visible",
                       count.has_value())) {
    return fail("Impossible de mettre à jour le badge.");
  }
  return {};
}

void set_launcher_progress(GApplication* app, const std::string& app_id, std::optional<double> fraction) {
  // The result is dropped: without a bus the progress bar simply does not appear, and the caller
  // is not told.
  update_launcher(app, app_id, "progress", g_variant_new_double(fraction.value_or(0)), "progress-visible",
                  fraction.has_value());
}

namespace {

// Sends one asynchronous call with a 2 second timeout and hands the reply to apply on the caller's
// main context. The object asking may be destroyed meanwhile, so the call carries a weak reference
// to its alive_ token instead of a bare pointer.
template <typename Apply>
void ask_bus(GDBusConnection* bus, const std::weak_ptr<Notifications*>& alive, const char* name,
             const char* path, const char* interface, const char* method, GVariant* parameters,
             const GVariantType* reply_type, Apply apply) {
  struct Call {
    std::weak_ptr<Notifications*> alive;
    Apply apply;
  };
  g_dbus_connection_call(
      bus, name, path, interface, method, parameters, reply_type, G_DBUS_CALL_FLAGS_NONE, 2000, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        // Takes back the Call allocated below, so it is freed on every path, including when the
        // Notifications object is gone.
        std::unique_ptr<Call> call(static_cast<Call*>(data));
        // Errors are discarded, so a failure or timeout reaches apply as a null reply, which each
        // apply must test for.
        GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, nullptr);
        if (const auto notifications = call->alive.lock()) call->apply(**notifications, reply);
        if (reply) g_variant_unref(reply);
      },
      new Call{alive, std::move(apply)});
}

}  // namespace

// The notification servers (and GNOME Shell, over the bus) activate this action on a click, with
// the notification's window and the button's id (empty for the notification itself).
constexpr const char* CLICK_ACTION = "notification";

Notifications::Notifications(
    GApplication* app, std::function<void(const std::string& window, const std::string& button)> clicked)
    : app_(app), clicked_(std::move(clicked)), alive_(std::make_shared<Notifications*>(this)) {
  if (!app_) return;
  GSimpleAction* action = g_simple_action_new(CLICK_ACTION, G_VARIANT_TYPE("(ss)"));
  g_signal_connect(action, "activate", G_CALLBACK(+[](GSimpleAction*, GVariant* target, gpointer data) {
                     auto* self = static_cast<Notifications*>(data);
                     const char* window = nullptr;
                     const char* button = nullptr;
                     // "&s" borrows the strings from target without copying; they are valid only
                     // during this callback and must not be freed.
                     g_variant_get(target, "(&s&s)", &window, &button);
                     if (self->clicked_) self->clicked_(window, button);
                   }),
                   this);
  g_action_map_add_action(G_ACTION_MAP(app_), G_ACTION(action));
  // The action map holds its own reference, so the one from creation is released here.
  g_object_unref(action);
}

Notifications::~Notifications() {
  // Expires the weak references held by pending bus calls, whose replies then skip apply instead
  // of touching a destroyed object.
  alive_.reset();
  if (app_) g_action_map_remove_action(G_ACTION_MAP(app_), CLICK_ACTION);
}

// GLib shows notifications through org.gtk.Notifications when that name has an owner (bodies
// are plain text there), otherwise through the freedesktop server, which reads bodies as markup
// when it has "body-markup".
void Notifications::ask_server() {
  GDBusConnection* bus = app_ ? g_application_get_dbus_connection(app_) : nullptr;
  // One round of questions at a time: asking_ stays set until the GetCapabilities reply or its
  // failure clears it, so several notifications in a row do not pile up calls.
  if (!bus || asking_) return;
  asking_ = true;
  ask_bus(bus, alive_, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
          "NameHasOwner", g_variant_new("(s)", "org.gtk.Notifications"), G_VARIANT_TYPE("(b)"),
          [](Notifications& self, GVariant* reply) {
            // Without a reply the owner stays as last known, or unknown, which body_is_markup
            // treats as not owned.
            if (reply) {
              gboolean owned = FALSE;
              g_variant_get(reply, "(b)", &owned);
              self.gtk_notifications_owned_ = owned != FALSE;
            }
          });
  ask_bus(bus, alive_, "org.freedesktop.Notifications", "/org/freedesktop/Notifications",
          "org.freedesktop.Notifications", "GetCapabilities", nullptr, G_VARIANT_TYPE("(as)"),
          [](Notifications& self, GVariant* reply) {
            self.asking_ = false;
            if (!reply) return;  // no server yet: asked again at the next notification
            GVariantIter* capabilities = nullptr;
            g_variant_get(reply, "(as)", &capabilities);
            bool markup = false;
            const char* capability = nullptr;
            while (g_variant_iter_next(capabilities, "&s", &capability)) {
              if (std::string_view(capability) == "body-markup") markup = true;
            }
            g_variant_iter_free(capabilities);
            // Also stored when false: having a value at all is what stops notify from asking
            // again.
            self.freedesktop_body_markup_ = markup;
          });
}

// Unknown counts as markup: an escaped character is better than a live link.
bool Notifications::body_is_markup() const {
  // The owner of org.gtk.Notifications wins over the other answer: if it is owned and the
  // freedesktop server reports "body-markup", the body is still plain text, and escaping it would
  // show the entities literally.
  if (gtk_notifications_owned_.value_or(false)) return false;
  return freedesktop_body_markup_.value_or(true);
}

Result<void> Notifications::notify(const Notification& shown) {
  if (!app_) return fail("L'application n'est pas prête.");
  // The replies arrive later through the main loop, so this notification is not delayed and uses
  // what is known now. The first one sent before any answer is therefore escaped.
  if (!freedesktop_body_markup_) ask_server();
  GNotification* notification = g_notification_new(shown.title.c_str());
  const std::string text =
      body_is_markup() ? utf8::escape_markup(shown.body, utf8::Quotes::Keep) : shown.body;
  g_notification_set_body(notification, text.c_str());
  const std::string action = std::string("app.") + CLICK_ACTION;
  // The default action and the buttons activate the same action and differ only in the target: the
  // window with an empty string here, the window with the button's id below.
  g_notification_set_default_action_and_target(notification, action.c_str(), "(ss)", shown.window.c_str(),
                                               "");
  for (const Notification::Button& button : shown.buttons) {
    g_notification_add_button_with_target(notification, button.label.c_str(), action.c_str(), "(ss)",
                                          shown.window.c_str(), button.id.c_str());
  }
  // Urgent is the freedesktop servers' critical urgency, which they keep until acted on.
  if (shown.lasting) g_notification_set_priority(notification, G_NOTIFICATION_PRIORITY_URGENT);
  // Sending with an id already on display replaces that notification, and withdraw needs the same
  // id to remove it.
  g_application_send_notification(app_, shown.id.c_str(), notification);
  g_object_unref(notification);
  return {};
}

void Notifications::withdraw(std::string_view id) {
  // The copy supplies the terminating null that a string_view does not guarantee.
  if (app_) g_application_withdraw_notification(app_, std::string(id).c_str());
}

}  // namespace vesk::platform::gio
