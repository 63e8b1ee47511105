// The toolkit's and the engine's own texts (dialogs, context menus) in the program's language:
// GLib, GTK and WebKitGTK translate through gettext, which follows LANGUAGE, except in the C locale.
#include <algorithm>
#include <clocale>
#include <cstring>
#include <optional>

#include "platform/gio/services.h"

namespace vesk::platform::gio {
namespace {

// The user's own values, handed back to the programs we start for the user (the browser).
struct UserLanguage {
  bool changed = false;
  std::optional<std::string> language;
  std::optional<std::string> messages;
};

UserLanguage& user_language() {
  static UserLanguage saved;
  return saved;
}

std::optional<std::string> read_env(const char* name) {
  const char* value = g_getenv(name);
  return value ? std::optional<std::string>(value) : std::nullopt;
}

bool is_c_locale(const char* name) {
  return !name || std::strcmp(name, "C") == 0 || std::strcmp(name, "POSIX") == 0;
}

}  // namespace

void speak_language(std::string_view tag) {
  UserLanguage& saved = user_language();
  if (saved.changed || tag.empty()) return;
  saved = {true, read_env("LANGUAGE"), read_env("LC_MESSAGES")};
  std::string gettext_name(tag);  // "fr-FR" -> "fr_FR:fr"
  std::replace(gettext_name.begin(), gettext_name.end(), '-', '_');
  const std::string primary = gettext_name.substr(0, gettext_name.find('_'));
  if (primary != gettext_name) gettext_name += ":" + primary;
  g_setenv("LANGUAGE", gettext_name.c_str(), TRUE);
  // GTK sets the locale from the environment when it starts; a C one would ignore LANGUAGE.
  std::setlocale(LC_ALL, "");
  if (is_c_locale(std::setlocale(LC_MESSAGES, nullptr)) && !read_env("LC_ALL")) {
    g_setenv("LC_MESSAGES", "C.UTF-8", TRUE);
    std::setlocale(LC_MESSAGES, "");
  }
}

void give_back_user_language(GAppLaunchContext* launch) {
  const UserLanguage& saved = user_language();
  if (!launch || !saved.changed) return;
  const auto restore = [launch](const char* name, const std::optional<std::string>& value) {
    if (value) {
      g_app_launch_context_setenv(launch, name, value->c_str());
    } else {
      g_app_launch_context_unsetenv(launch, name);
    }
  };
  restore("LANGUAGE", saved.language);
  restore("LC_MESSAGES", saved.messages);
}

}  // namespace vesk::platform::gio
