#include <gtest/gtest.h>

#include "util/http_client.h"

namespace vesk::http {
namespace {

// GIO's answers as libcurl takes them.
TEST(HttpProxy, ResolverAnswersBecomeLibcurlProxies) {
  const struct {
    std::string answer;
    std::optional<std::string> proxy;
  } cases[] = {
      {"direct://", ""},
      {"http://proxy.example:3128", "http://proxy.example:3128"},
      {"http://user:secret@proxy.example:3128", "http://user:secret@proxy.example:3128"},
      {"https://proxy.example:443", "https://proxy.example:443"},
      {"socks5://127.0.0.1:1080", "socks5://127.0.0.1:1080"},
      {"socks4a://127.0.0.1:1080", "socks4a://127.0.0.1:1080"},
      {"socks://127.0.0.1:1080", "socks5://127.0.0.1:1080"},
      {"http://", std::nullopt},
      {"ftp://proxy.example", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(curl_proxy(c.answer), c.proxy) << c.answer;
}

}  // namespace
}  // namespace vesk::http
