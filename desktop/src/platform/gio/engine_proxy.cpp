// Chromium reads GNOME's proxy settings only when built with GSettings, which Qt WebEngine's
// engine is not: it would go direct where WebKit, through GIO, takes the desktop's proxy. In manual
// mode GIO's resolver itself says which proxies each scheme takes (an HTTP proxy alone serves https
// and web sockets too, SOCKS the schemes without a proxy of their own): its answers become the
// engine's rules, with the ignored hosts and their subdomains; in automatic mode, a script or
// auto-detection.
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

// "host:port", an IPv6 address in brackets; empty when not one host and port.
std::string authority(std::string host, int port) {
  if (host.empty() || port <= 0 || port > 65535) return {};
  if (!only_characters(host, ".-_:[]")) return {};
  if (host.find(':') != std::string::npos && host.front() != '[') host = "[" + host + "]";
  return host + ":" + std::to_string(port);
}

// One of GIO's answers as Chromium writes a proxy ("host:port" for HTTP); empty for a kind
// Chromium has no use for (socks4a, ftp) or a value that is not one proxy. Credentials are
// dropped: Chromium asks for them itself.
std::string chromium_proxy(std::string_view answer) {
  if (answer == "direct://") return std::string(answer);
  const std::size_t separator = answer.find("://");
  if (separator == std::string_view::npos) return {};
  const std::string_view scheme = answer.substr(0, separator);
  std::string_view rest = answer.substr(separator + 3);
  if (!rest.empty() && rest.back() == '/') rest.remove_suffix(1);
  if (const std::size_t at = rest.rfind('@'); at != std::string_view::npos) rest.remove_prefix(at + 1);
  const std::size_t colon = rest.rfind(':');
  if (colon == std::string_view::npos) return {};
  const std::string_view port_text = rest.substr(colon + 1);
  if (port_text.empty() || port_text.size() > 5 ||
      !std::all_of(port_text.begin(), port_text.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    return {};
  }
  const std::string host_port =
      authority(std::string(rest.substr(0, colon)), std::stoi(std::string(port_text)));
  if (host_port.empty()) return {};
  if (scheme == "http") return host_port;
  if (scheme == "https" || scheme == "socks5" || scheme == "socks4")
    return std::string(scheme) + "://" + host_port;
  return {};
}

// GIO's answers for one scheme as Chromium's list, in order; "direct://" when none is usable.
std::string proxy_list(const GnomeProxySettings& settings, std::string_view scheme) {
  std::string list;
  if (const auto found = settings.answers.find(scheme); found != settings.answers.end()) {
    for (const std::string& answer : found->second) {
      if (std::string proxy = chromium_proxy(answer); !proxy.empty())
        list += (list.empty() ? "" : ",") + proxy;
    }
  }
  return list.empty() ? "direct://" : list;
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
  const std::string http = proxy_list(settings, "http");
  const std::string https = proxy_list(settings, "https");
  // Chromium sends web sockets through its fallback rule ("socks="), else through the https rule.
  const std::string sockets = proxy_list(settings, "wss");
  std::vector<std::string> rules = {"http=" + http, "https=" + https};
  if (sockets != https) rules.push_back("socks=" + sockets);
  if (http == "direct://" && https == "direct://" && sockets == "direct://") return {"--no-proxy-server"};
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
  if (settings.mode == "manual") {
    // An address of each scheme on a name no one ignores.
    GProxyResolver* resolver = g_proxy_resolver_get_default();
    for (const char* scheme : {"http", "https", "wss"}) {
      const std::string address = std::string(scheme) + "://vesk-proxy-probe.invalid/";
      gchar** answers = g_proxy_resolver_lookup(resolver, address.c_str(), nullptr, nullptr);
      for (gchar** answer = answers; answer && *answer; ++answer)
        settings.answers[scheme].emplace_back(*answer);
      g_strfreev(answers);
    }
  }
  g_object_unref(proxy);
  return settings;
}

}  // namespace vesk::platform::gio
