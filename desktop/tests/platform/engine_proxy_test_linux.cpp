#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/gio/services.h"

namespace vesk::platform::gio {
namespace {

GnomeProxySettings in_mode(std::string mode) {
  GnomeProxySettings settings;
  settings.mode = std::move(mode);
  return settings;
}

GnomeProxySettings manual(ProxyServer http, ProxyServer https = {}, ProxyServer socks = {},
                          std::vector<std::string> ignore_hosts = {}) {
  GnomeProxySettings settings = in_mode("manual");
  settings.http = std::move(http);
  settings.https = std::move(https);
  settings.socks = std::move(socks);
  settings.ignore_hosts = std::move(ignore_hosts);
  return settings;
}

GnomeProxySettings automatic(std::string script) {
  GnomeProxySettings settings = in_mode("auto");
  settings.autoconfig_url = std::move(script);
  return settings;
}

TEST(EngineProxy, GnomeSettingsBecomeChromiumSwitches) {
  const struct {
    const char* name;
    GnomeProxySettings settings;
    std::vector<std::string> expected;
  } cases[] = {
      {"none", in_mode("none"), {"--no-proxy-server"}},
      {"unknown mode", in_mode("sometimes"), {"--no-proxy-server"}},
      {"manual without any host", manual({}), {"--no-proxy-server"}},
      {"one proxy per scheme, SOCKS for the rest",
       manual({"proxy.example", 3128}, {"secure.example", 8443}, {"socks.example", 1080}),
       {"--proxy-server=http=proxy.example:3128;https=secure.example:8443;socks=socks5://"
        "socks.example:1080"}},
      {"SOCKS alone", manual({}, {}, {"10.0.0.1", 1080}), {"--proxy-server=socks=socks5://10.0.0.1:1080"}},
      {"IPv6 proxy in brackets", manual({}, {"::1", 3128}), {"--proxy-server=https=[::1]:3128"}},
      {"a host without a port is unset", manual({"proxy.example", 0}), {"--no-proxy-server"}},
      {"ignored names take their subdomains, addresses and ranges stay",
       manual({"p", 1}, {}, {},
              {"intranet.example", ".corp.example", "*.lan", "127.0.0.0/8", "::1", "10.1.2.3"}),
       {"--proxy-server=http=p:1",
        "--proxy-bypass-list=intranet.example;*.intranet.example;corp.example;*.corp.example;lan;*.lan;"
        "127.0.0.0/8;::1;10.1.2.3"}},
      {"automatic with a script",
       automatic("http://wpad.example/proxy.pac"),
       {"--proxy-pac-url=http://wpad.example/proxy.pac"}},
      {"automatic with a file", automatic("/etc/proxy.pac"), {"--proxy-pac-url=file:///etc/proxy.pac"}},
      {"automatic without a script", automatic(""), {"--proxy-auto-detect"}},
  };
  for (const auto& test : cases) {
    EXPECT_EQ(chromium_proxy_switches(test.settings), test.expected) << test.name;
  }
}

// The values go on the engine's command line: none may add a switch or a rule of its own.
TEST(EngineProxy, ValuesThatCouldAddSwitchesAreLeftOut) {
  EXPECT_EQ(chromium_proxy_switches(manual({"proxy.example --disable-web-security", 3128})),
            std::vector<std::string>{"--no-proxy-server"});
  EXPECT_EQ(chromium_proxy_switches(manual({"a;https=evil.example", 3128}, {"good.example", 443})),
            std::vector<std::string>{"--proxy-server=https=good.example:443"});
  EXPECT_EQ(
      chromium_proxy_switches(manual({"p", 1}, {}, {}, {"a b", "x;y", "ok.example"})),
      (std::vector<std::string>{"--proxy-server=http=p:1", "--proxy-bypass-list=ok.example;*.ok.example"}));
  EXPECT_EQ(chromium_proxy_switches(manual({"p", 70000})), std::vector<std::string>{"--no-proxy-server"});
  EXPECT_EQ(chromium_proxy_switches(automatic("http://wpad.example/a b.pac --no-sandbox")),
            std::vector<std::string>{"--no-proxy-server"});
}

}  // namespace
}  // namespace vesk::platform::gio
