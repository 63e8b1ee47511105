// Chromium reads GNOME's proxy settings only when built with GSettings, which Qt WebEngine's
// engine is not: it would go direct where WebKit, through GIO, takes the desktop's proxy. These
// settings become the switches Chromium would have derived itself, following GIO's rules: one proxy
// per scheme, SOCKS for the others, the ignored hosts with their subdomains, a script or
// auto-detection in automatic mode.
#include <algorithm>
#include <cctype>

#include "platform/gio/services.h"

namespace vesk::platform::gio {

namespace {

bool only_characters(std::string_view text, std::string_view allowed_punctuation) {
  return !text.empty() && std::all_of(text.begin(), text.end(), [&](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) ||
           allowed_punctuation.find(c) != std::string_view::npos;
  });
}

// "host:port", an IPv6 address in brackets; empty when unset or not one host.
std::string authority(const ProxyServer& server) {
  if (server.host.empty() || server.port <= 0 || server.port > 65535) return {};
  std::string host = server.host;
  if (!only_characters(host, ".-_:[]")) return {};
  if (host.find(':') != std::string::npos && host.front() != '[') host = "[" + host + "]";
  return host + ":" + std::to_string(server.port);
}

// GIO matches a host name with all its subdomains ("example.org", ".example.org" and
// "*.example.org" alike); Chromium's rule for a name matches that name only.
void add_bypass_rules(const std::string& entry, std::vector<std::string>& rules) {
  if (!only_characters(entry, ".-_:[]*/")) return;
  std::string name = entry;
  if (name.starts_with("*."))
    name.erase(0, 2);
  else if (name.starts_with("."))
    name.erase(0, 1);
  const bool address = name.find('/') != std::string::npos || name.find(':') != std::string::npos ||
                       std::all_of(name.begin(), name.end(), [](char c) {
                         return std::isdigit(static_cast<unsigned char>(c)) || c == '.';
                       });
  if (name.empty() || name.find('*') != std::string::npos || address) {
    rules.push_back(entry);
    return;
  }
  rules.push_back(name);
  rules.push_back("*." + name);
}

std::string joined(const std::vector<std::string>& parts) {
  std::string text;
  for (const std::string& part : parts) text += (text.empty() ? "" : ";") + part;
  return text;
}

}  // namespace

std::vector<std::string> chromium_proxy_switches(const GnomeProxySettings& settings) {
  if (settings.mode == "auto") {
    std::string script = settings.autoconfig_url;
    if (script.starts_with("/")) script = "file://" + script;
    if (script.empty()) return {"--proxy-auto-detect"};
    // A script GIO could not fetch either: it goes direct.
    const bool printable =
        std::all_of(script.begin(), script.end(), [](char c) { return c > ' ' && c < 0x7f; });
    if (!printable) return {"--no-proxy-server"};
    return {"--proxy-pac-url=" + script};
  }
  if (settings.mode != "manual") return {"--no-proxy-server"};
  std::vector<std::string> rules;
  for (const auto& [scheme, server] : {std::pair{"http", &settings.http}, std::pair{"https", &settings.https},
                                       std::pair{"ftp", &settings.ftp}}) {
    if (std::string proxy = authority(*server); !proxy.empty())
      rules.push_back(std::string(scheme) + "=" + proxy);
  }
  if (std::string socks = authority(settings.socks); !socks.empty())
    rules.push_back("socks=socks5://" + socks);
  if (rules.empty()) return {"--no-proxy-server"};
  std::vector<std::string> bypass;
  for (const std::string& entry : settings.ignore_hosts) add_bypass_rules(entry, bypass);
  std::vector<std::string> switches = {"--proxy-server=" + joined(rules)};
  if (!bypass.empty()) switches.push_back("--proxy-bypass-list=" + joined(bypass));
  return switches;
}

std::optional<GnomeProxySettings> gnome_proxy_settings() {
  // GIO's GNOME resolver (glib-networking) is the one that reads these settings.
  if (std::string_view(G_OBJECT_TYPE_NAME(g_proxy_resolver_get_default())) != "GProxyResolverGnome") {
    return std::nullopt;
  }
  GSettingsSchema* schema =
      g_settings_schema_source_lookup(g_settings_schema_source_get_default(), "org.gnome.system.proxy", TRUE);
  if (!schema) return std::nullopt;
  g_settings_schema_unref(schema);
  auto text = [](GSettings* source, const char* key) {
    gchar* value = g_settings_get_string(source, key);
    std::string copy = value ? value : "";
    g_free(value);
    return copy;
  };
  GSettings* proxy = g_settings_new("org.gnome.system.proxy");
  GnomeProxySettings settings;
  settings.mode = text(proxy, "mode");
  settings.autoconfig_url = text(proxy, "autoconfig-url");
  gchar** hosts = g_settings_get_strv(proxy, "ignore-hosts");
  for (gchar** host = hosts; host && *host; ++host) settings.ignore_hosts.emplace_back(*host);
  g_strfreev(hosts);
  for (const auto& [child_name, server] :
       {std::pair{"http", &settings.http}, std::pair{"https", &settings.https},
        std::pair{"ftp", &settings.ftp}, std::pair{"socks", &settings.socks}}) {
    GSettings* child = g_settings_get_child(proxy, child_name);
    server->host = text(child, "host");
    server->port = g_settings_get_int(child, "port");
    g_object_unref(child);
  }
  g_object_unref(proxy);
  return settings;
}

}  // namespace vesk::platform::gio
