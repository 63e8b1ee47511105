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

// GIO's answers for http, https and web-socket addresses.
GnomeProxySettings manual(std::vector<std::string> http, std::vector<std::string> https,
                          std::vector<std::string> sockets, std::vector<std::string> ignore_hosts = {}) {
  GnomeProxySettings settings = in_mode("manual");
  settings.answers = {{"http", std::move(http)}, {"https", std::move(https)}, {"wss", std::move(sockets)}};
  settings.ignore_hosts = std::move(ignore_hosts);
  return settings;
}

// What GIO answers when only one proxy is set: every scheme takes it.
GnomeProxySettings manual_one(const std::string& proxy, std::vector<std::string> ignore_hosts = {}) {
  return manual({proxy}, {proxy}, {proxy}, std::move(ignore_hosts));
}

GnomeProxySettings automatic(std::string script) {
  GnomeProxySettings settings = in_mode("auto");
  settings.autoconfig_url = std::move(script);
  return settings;
}

const std::vector<std::string> SOCKS = {"socks5://socks.example:1080", "socks4a://socks.example:1080",
                                        "socks4://socks.example:1080"};

TEST(EngineProxy, GioAnswersBecomeChromiumSwitches) {
  const struct {
    const char* name;
    GnomeProxySettings settings;
    std::vector<std::string> expected;
  } cases[] = {
      {"none", in_mode("none"), {"--no-proxy-server"}},
      {"unknown mode", in_mode("sometimes"), {"--no-proxy-server"}},
      {"manual, every answer direct",
       manual({"direct://"}, {"direct://"}, {"direct://"}),
       {"--no-proxy-server"}},
      {"an HTTP proxy alone serves https and web sockets too",
       manual_one("http://proxy.example:3128"),
       {"--proxy-server=http=proxy.example:3128;https=proxy.example:3128"}},
      {"one proxy per scheme, SOCKS for web sockets",
       manual({"http://proxy.example:3128"}, {"http://secure.example:8443"}, SOCKS),
       {"--proxy-server=http=proxy.example:3128;https=secure.example:8443;"
        "socks=socks5://socks.example:1080,socks4://socks.example:1080"}},
      {"SOCKS alone",
       manual(SOCKS, SOCKS, SOCKS),
       {"--proxy-server=http=socks5://socks.example:1080,socks4://socks.example:1080;"
        "https=socks5://socks.example:1080,socks4://socks.example:1080"}},
      {"web sockets direct where https has a proxy",
       manual({"direct://"}, {"http://secure.example:8443"}, {"direct://"}),
       {"--proxy-server=http=direct://;https=secure.example:8443;socks=direct://"}},
      {"IPv6 proxy in brackets",
       manual_one("http://::1:3128"),
       {"--proxy-server=http=[::1]:3128;https=[::1]:3128"}},
      {"credentials dropped",
       manual_one("http://user:secret@proxy.example:3128/"),
       {"--proxy-server=http=proxy.example:3128;https=proxy.example:3128"}},
      {"ignored names take their subdomains, addresses and ranges stay",
       manual_one("http://p:1",
                  {"intranet.example", ".corp.example", "*.lan", "127.0.0.0/8", "::1", "10.1.2.3"}),
       {"--proxy-server=http=p:1;https=p:1",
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
  EXPECT_EQ(chromium_proxy_switches(manual_one("http://proxy.example --disable-web-security:3128")),
            std::vector<std::string>{"--no-proxy-server"});
  EXPECT_EQ(chromium_proxy_switches(
                manual({"http://a;https=evil.example:3128"}, {"http://good.example:443"}, {"direct://"})),
            std::vector<std::string>{"--proxy-server=http=direct://;https=good.example:443;socks=direct://"});
  EXPECT_EQ(chromium_proxy_switches(manual_one("http://p:1", {"a b", "x;y", "ok.example"})),
            (std::vector<std::string>{"--proxy-server=http=p:1;https=p:1",
                                      "--proxy-bypass-list=ok.example;*.ok.example"}));
  EXPECT_EQ(chromium_proxy_switches(manual_one("http://p:70000")),
            std::vector<std::string>{"--no-proxy-server"});
  EXPECT_EQ(chromium_proxy_switches(manual_one("ftp://p:21")), std::vector<std::string>{"--no-proxy-server"});
  EXPECT_EQ(chromium_proxy_switches(automatic("http://wpad.example/a b.pac --no-sandbox")),
            std::vector<std::string>{"--no-proxy-server"});
}

}  // namespace
}  // namespace vesk::platform::gio
