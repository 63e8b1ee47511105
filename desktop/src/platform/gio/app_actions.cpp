// The application's actions, as both backends export them.
#include "platform/gio/app_actions.h"

namespace vesk::platform::gio {

namespace {

// The callback and its argument, shared by the actions added in one call.
struct Target {
  AppActionHandler handler;
  gpointer data;
};

constexpr const char* KIND_KEY = "vesk-kind";

void on_activate(GSimpleAction* action, GVariant* parameter, gpointer data) {
  const auto* target = static_cast<const Target*>(data);
  // Only the custom action is created with a parameter type, so a parameter is the item's id; the
  // others carry their kind as object data.
  if (parameter) {
    target->handler(target->data, MenuItem::Kind::Custom, g_variant_get_string(parameter, nullptr));
    return;
  }
  const auto kind =
      static_cast<MenuItem::Kind>(GPOINTER_TO_INT(g_object_get_data(G_OBJECT(action), KIND_KEY)));
  target->handler(target->data, kind, std::string());
}

void add(GActionMap* application, GSimpleAction* action, Target* target) {
  g_signal_connect(action, "activate", G_CALLBACK(on_activate), target);
  g_action_map_add_action(application, G_ACTION(action));
  // The map took its own reference, so the creator's is dropped here.
  g_object_unref(action);
}

}  // namespace

void add_app_actions(GActionMap* application, AppActionHandler handler, gpointer data) {
  // Lives as long as the application that holds the actions.
  auto* target = new Target{handler, data};
  // The destroy notify deletes the target, so the signal handlers borrow a raw pointer and must
  // not free it.
  g_object_set_data_full(G_OBJECT(application), "vesk-app-actions", target,
                         [](gpointer stored) { delete static_cast<Target*>(stored); });
  add(application, g_simple_action_new(CUSTOM_ACTION, G_VARIANT_TYPE_STRING), target);
  for (const PredefinedItem& item : PREDEFINED_ITEMS) {
    GSimpleAction* action = g_simple_action_new(item.action, nullptr);
    // The kind is stored as an integer inside the pointer itself, so nothing needs freeing.
    g_object_set_data(G_OBJECT(action), KIND_KEY, GINT_TO_POINTER(static_cast<int>(item.kind)));
    add(application, action, target);
  }
}

}  // namespace vesk::platform::gio
