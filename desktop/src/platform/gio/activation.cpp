// The desktop's leave to take the focus, carried from the process the user started (a link in the
// browser, the menu entry) to the running instance that shows the window: on Wayland an activation
// token (XDG_ACTIVATION_TOKEN, or DESKTOP_STARTUP_ID from GLib's older launchers), on X11 a startup
// id. Without it a Wayland compositor keeps the focus where it is.
#include "platform/gio/services.h"

namespace vesk::platform::gio {
namespace {

constexpr const char* TOKEN_VARIABLE = "XDG_ACTIVATION_TOKEN";
constexpr const char* STARTUP_ID_VARIABLE = "DESKTOP_STARTUP_ID";
// The platform data keys: the xdg-activation protocol's for D-Bus activation, and GTK's.
constexpr const char* TOKEN_KEY = "activation-token";
constexpr const char* STARTUP_ID_KEY = "desktop-startup-id";

std::string launch_token() {
  for (const char* name : {TOKEN_VARIABLE, STARTUP_ID_VARIABLE}) {
    const char* value = g_getenv(name);
    if (value && *value && g_utf8_validate(value, -1, nullptr)) return value;
  }
  return {};
}

GApplicationClass* parent_class = nullptr;

void add_launch_token(GApplication* application, GVariantBuilder* builder) {
  if (parent_class->add_platform_data) parent_class->add_platform_data(application, builder);
  const std::string token = launch_token();
  if (!token.empty()) g_variant_builder_add(builder, "{sv}", TOKEN_KEY, g_variant_new_string(token.c_str()));
}

GType handing_application_type() {
  static const GType type = g_type_register_static_simple(
      G_TYPE_APPLICATION, "VeskHandingApplication", sizeof(GApplicationClass),
      [](gpointer klass, gpointer) {
        parent_class = G_APPLICATION_CLASS(g_type_class_peek_parent(klass));
        G_APPLICATION_CLASS(klass)->add_platform_data = add_launch_token;
      },
      sizeof(GApplication), nullptr, GTypeFlags{});
  return type;
}

}  // namespace

void startup_id_from_activation_token() {
  const char* token = g_getenv(TOKEN_VARIABLE);
  if (token && *token && !g_getenv(STARTUP_ID_VARIABLE)) g_setenv(STARTUP_ID_VARIABLE, token, TRUE);
  // Not for the programs this one starts.
  g_unsetenv(TOKEN_VARIABLE);
}

void activation_token_from_startup_id() {
  const char* startup_id = g_getenv(STARTUP_ID_VARIABLE);
  if (startup_id && *startup_id && !g_getenv(TOKEN_VARIABLE)) g_setenv(TOKEN_VARIABLE, startup_id, TRUE);
  g_unsetenv(STARTUP_ID_VARIABLE);
}

GApplication* new_handing_application(const char* id, GApplicationFlags flags) {
  return G_APPLICATION(
      g_object_new(handing_application_type(), "application-id", id, "flags", flags, nullptr));
}

std::string activation_token(GApplicationCommandLine* command_line) {
  GVariant* data = g_application_command_line_get_platform_data(command_line);
  if (!data) return {};
  std::string token;
  for (const char* key : {TOKEN_KEY, STARTUP_ID_KEY}) {
    const char* value = nullptr;
    if (g_variant_lookup(data, key, "&s", &value) && value && *value) {
      token = value;
      break;
    }
  }
  g_variant_unref(data);
  return token;
}

}  // namespace vesk::platform::gio
