/*
 * Checks how a server probe turns what it meets into a verdict and a French message. The first
 * test hands latency, status and body straight to the evaluation, without a network; the fixture's
 * tests run the whole probe, mostly against a shared local server. That server is told how to
 * behave through JSON, and a setting left out of that JSON stays as it was, so a test that changes
 * an unusual one puts it back. The proxy resolver also outlives a call and is cleared after use.
 */
#include "probe/probe.h"

#include <gtest/gtest.h>

#include <memory>

#include "fakes/shared_server_test.h"
#include "settings/settings.h"
#include "util/http_client.h"

namespace vesk::probe {
namespace {

using std::chrono::seconds;

url::Url server_url(const std::string& text) { return settings::normalize_server_address(text).value(); }

// The rows separate three questions: is there a JSON document, does it name an accepted service
// with `reachable` true, and is the backend up. "[1]" is JSON but no such document, so it gives
// NOT_OMBE, while HTML gives NO_DISCOVERY. Types and case are strict: 1 or a quoted "true" is not
// true, and "Ombe-web" is refused. The slow message starts above 2500 ms, so 2500 is still plain
// and 2501 is slow. A 503 with a good document leaves the web side up and the backend down.
TEST(ProbeVerdict, FollowsTheDocumentTheStatusAndTheSlowThreshold) {
  const std::string good = R"({"service": "ombe-web", "reachable": true, "backend_reachable": true})";
  const struct {
    std::uint64_t latency;
    long status;
    std::optional<std::string> body;
    bool web, backend;
    std::string message;
  } cases[] = {
      {120, 200, good, true, true, "Connexion vérifiée en 120 ms."},
      {2500, 204, good, true, true, "Connexion vérifiée en 2500 ms."},
      {2501, 200, good, true, true, "Connexion vérifiée, mais lente (2501 ms)."},
      {7, 503, good, true, false, std::string(message::BACKEND_DOWN)},
      {7, 503, "<html>busy</html>", false, false, std::string(message::NO_DISCOVERY)},
      {7, 200, std::nullopt, false, false, std::string(message::NO_DISCOVERY)},
      {7, 200, "[1]", false, false, std::string(message::NOT_OMBE)},
      {7, 200, R"({"service": "ombi-web", "reachable": true, "backend_reachable": true, "x": 1})", true, true,
       "Connexion vérifiée en 7 ms."},
      {7, 200, R"({"service": "Ombe-web", "reachable": true, "backend_reachable": true})", false, false,
       std::string(message::NOT_OMBE)},
      {7, 200, R"({"reachable": true, "backend_reachable": true})", false, false,
       std::string(message::NOT_OMBE)},
      {7, 200, R"({"service": "ombe-web", "reachable": 1, "backend_reachable": true})", false, false,
       std::string(message::NOT_OMBE)},
      {7, 200, R"({"service": "ombe-web", "reachable": true, "backend_reachable": "true"})", true, false,
       std::string(message::BACKEND_DOWN)},
      {7, 200, R"({"service": "ombe-web", "reachable": true})", true, false,
       std::string(message::BACKEND_DOWN)},
  };
  for (const auto& c : cases) {
    const ProbeResult result = evaluate_response("https://a.example/", c.latency, c.status, c.body);
    // `address_ok` is expected to be true whatever the verdict, since it does not depend on the
    // answer.
    EXPECT_EQ(result, (ProbeResult{"https://a.example/", true, c.web, c.backend, c.latency, c.message}))
        << c.body.value_or("(no body)") << " " << c.status;
  }
  // Comparing the text and not the fields also fixes the order of the keys and the latency of 0
  // when no answer came.
  EXPECT_EQ(
      to_json(failed_before_head("https://a.example/", Failure::Timeout)),
      R"({"url":"https://a.example/","address_ok":true,"web_ok":false,"backend_ok":false,"latency_ms":0,)"
      R"("message":"Le serveur n’a pas répondu à temps. Vérifiez votre connexion Internet."})");
}

class ProbeTest : public testing::SharedServerTest {
 protected:
  void SetUp() override { server(); }

  // The JSON is joined by hand, so `discovery` must need no escaping: ("good", 300) sends
  // {"discovery": "good", "delay_ms": 300}. The delay is sent even when it is 0, which clears one
  // left by an earlier call. EXPECT is used because a fatal ASSERT cannot appear in a function
  // that returns a value.
  ProbeResult probe(const std::string& discovery, int delay_ms = 0, seconds timeout = seconds(10)) {
    EXPECT_TRUE(server().configure(
        0, R"({"discovery": ")" + discovery + R"(", "delay_ms": )" + std::to_string(delay_ms) + "}"));
    return run_probe(server_url(server().site()), timeout);
  }
};

TEST_F(ProbeTest, DiscoveryVariantsOverRealTls) {
  const struct {
    std::string discovery;
    bool web, backend;
    std::string_view message;
  } cases[] = {
      {"good", true, true, ""},
      {"ombi", true, true, ""},
      {"wrong-case", false, false, message::NOT_OMBE},
      {"trailing-space", false, false, message::NOT_OMBE},
      {"reachable-string", false, false, message::NOT_OMBE},
      {"reachable-number", false, false, message::NOT_OMBE},
      {"not-object", false, false, message::NOT_OMBE},
      {"backend-down", true, false, message::BACKEND_DOWN},
      {"status-503", true, false, message::BACKEND_DOWN},
      {"html-404", false, false, message::NO_DISCOVERY},
      {"not-json", false, false, message::NO_DISCOVERY},
      // A good document read in clear proves nothing about the server.
      {"redirect-to-http", false, false, message::SECURE_FAILURE},
  };
  for (const auto& c : cases) {
    const ProbeResult result = probe(c.discovery);
    EXPECT_EQ(result.url, server().site()) << c.discovery;
    EXPECT_TRUE(result.address_ok) << c.discovery;
    EXPECT_EQ(result.web_ok, c.web) << c.discovery;
    EXPECT_EQ(result.backend_ok, c.backend) << c.discovery;
    // An empty message in the table stands for success, whose text holds the measured latency and
    // cannot be written in advance.
    if (c.message.empty()) {
      EXPECT_EQ(result.message, "Connexion vérifiée en " + std::to_string(result.latency_ms) + " ms.");
    } else {
      EXPECT_EQ(result.message, c.message) << c.discovery;
    }
  }
}

TEST_F(ProbeTest, LatencyIsTheWaitForTheHead) {
  const ProbeResult result = probe("good", 300);
  ASSERT_TRUE(result.backend_ok) << result.message;
  // The server waits 300 ms before its head; the rest is a loopback TLS handshake, which a loaded
  // machine may slow down: the upper bound only says that no wait is counted twice.
  EXPECT_GE(result.latency_ms, 300u);
  EXPECT_LT(result.latency_ms, 3000u);
  std::printf("latency with a 300 ms server delay: %llu ms\n",
              static_cast<unsigned long long>(result.latency_ms));

  // An early hint at once, the answer 300 ms later: the wait is the answer's.
  ASSERT_TRUE(server().configure(0, R"({"hint_delay_ms": 300})"));
  // `probe` does not send `hint_delay_ms`, so the 300 ms set above still applies to this call.
  const ProbeResult hinted = probe("good");
  // Put back before the result is asserted, so that a failure below does not leave the hint on for
  // later tests.
  ASSERT_TRUE(server().configure(0, R"({"hint_delay_ms": 0})"));
  ASSERT_TRUE(hinted.backend_ok) << hinted.message;
  EXPECT_GE(hinted.latency_ms, 300u);

  // A body that never ends: the head's latency is kept, the document is missing.
  const ProbeResult cut = probe("endless-body", 200, seconds(2));
  EXPECT_EQ(cut.message, message::NO_DISCOVERY);
  EXPECT_TRUE(cut.address_ok);
  EXPECT_GE(cut.latency_ms, 200u);
  // The bound equals the probe's 2 s limit: the latency must be the 200 ms wait for the head, not
  // the time spent on the body.
  EXPECT_LT(cut.latency_ms, 2000u);
}

TEST_F(ProbeTest, FailuresBeforeTheHeadAreClassified) {
  const std::string local = "https://127.0.0.1:";
  const struct {
    std::string address;
    std::string discovery;
    std::string_view message;
  } cases[] = {
      {local + std::to_string(server().silent_port) + "/", "good", message::TIMEOUT},
      {local + std::to_string(server().closed_port) + "/", "good", message::UNREACHABLE},
      {local + std::to_string(server().untrusted_port) + "/", "good", message::UNREACHABLE},
      {"https://nonexistent.invalid/", "good", message::UNREACHABLE},
      {server().site(), "redirect-loop", message::SECURE_FAILURE},
      {server().site(), "drop", message::SECURE_FAILURE},
  };
  for (const auto& c : cases) {
    // The mode is set for each row, even where the address leads elsewhere, so that no row
    // inherits the one before.
    ASSERT_TRUE(server().configure(0, R"({"discovery": ")" + c.discovery + R"(", "delay_ms": 0})"));
    const ProbeResult result = run_probe(server_url(c.address), seconds(2));
    // Comparing the whole result also checks that the latency is 0 and that the normalized address
    // is reported.
    EXPECT_EQ(result,
              (ProbeResult{server_url(c.address).href(), true, false, false, 0, std::string(c.message)}))
        << c.address << " " << c.discovery << ": " << result.message;
  }
}

// The desktop's resolver decides for each address; a proxy that cannot be reached gives way to the
// next answer, and the messages stay the probe's own.
TEST_F(ProbeTest, TheProxyResolverIsAskedAndItsAnswersAreTriedInOrder) {
  ASSERT_TRUE(server().configure(0, R"({"discovery": "good", "delay_ms": 0})"));
  const std::string dead = "http://127.0.0.1:" + std::to_string(server().closed_port);
  // An empty list means a direct connection, and an unusable entry is passed over. When a dead
  // proxy is the sole answer, the probe fails and does not go direct on its own.
  const struct {
    std::vector<std::string> answers;
    bool reached;
  } cases[] = {
      {{"direct://"}, true}, {{dead, "direct://"}, true}, {{"unusable://x", "direct://"}, true}, {{}, true},
      {{dead}, false},
  };
  for (const auto& c : cases) {
    std::vector<std::string> asked;
    // The lambda refers to `asked` and `c`, which end with this iteration, so the resolver must be
    // cleared before the loop goes on.
    http::set_proxy_resolver([&](const std::string& address) {
      asked.push_back(address);
      return c.answers;
    });
    const ProbeResult result = run_probe(server_url(server().site()), seconds(5));
    http::set_proxy_resolver(nullptr);
    const std::string trace = ::testing::PrintToString(c.answers);
    EXPECT_EQ(result.backend_ok, c.reached) << trace << ": " << result.message;
    if (!c.reached) {
      EXPECT_EQ(result.message, message::UNREACHABLE) << trace;
    }
    // The resolver is asked once even when two answers are tried, as both come from the same list.
    ASSERT_EQ(asked.size(), 1u) << trace;
    EXPECT_EQ(asked[0], server().site() + "mobile/setup/");
  }
}

TEST_F(ProbeTest, ATimeOutWinsOverASlowHead) {
  // The head would come after 3 s but the limit is 1 s. The latency is then 0, not the 1000 ms
  // spent waiting.
  const ProbeResult result = probe("good", 3000, seconds(1));
  EXPECT_EQ(result.message, message::TIMEOUT);
  EXPECT_EQ(result.latency_ms, 0u);
}

}  // namespace
}  // namespace vesk::probe
