// The desktop's proxies through GIO: GNOME's settings where the desktop is GNOME, else libproxy
// or the environment, as WebKit's own requests get them.
#include <gio/gio.h>

#include "platform/system.h"

namespace vesk::platform {

std::vector<std::string> system_proxies(const std::string& address) {
  std::vector<std::string> proxies;
  GError* error = nullptr;
  gchar** answers = g_proxy_resolver_lookup(g_proxy_resolver_get_default(), address.c_str(), nullptr, &error);
  if (!answers) {
    g_error_free(error);
    return {"direct://"};
  }
  for (gchar** answer = answers; *answer; ++answer) proxies.emplace_back(*answer);
  g_strfreev(answers);
  return proxies;
}

}  // namespace vesk::platform
