/*
 * Runs one discovery request against a server and sorts the outcome into a ProbeResult. Control
 * enters at run_probe, which returns early when no request can be made, hands a missing response
 * head to failed_before_head and passes the rest to evaluate_response. Those two do no network
 * work and share no state. The flags are earned in order, so backend_ok implies web_ok, which
 * implies address_ok.
 */
#include "probe/probe.h"

#include <nlohmann/json.hpp>

namespace vesk::probe {

using nlohmann::json;

ProbeResult failed_before_head(std::string url, Failure failure) {
  // address_ok is already true, since run_probe gets here only after building the discovery URL.
  // Latency stays 0 because no head was timed.
  ProbeResult result{std::move(url), true, false, false, 0, ""};
  switch (failure) {
    case Failure::Timeout:
      result.message = message::TIMEOUT;
      break;
    case Failure::Connect:
      result.message = message::UNREACHABLE;
      break;
    case Failure::Other:
      result.message = message::SECURE_FAILURE;
      break;
  }
  return result;
}

ProbeResult evaluate_response(std::string url, std::uint64_t latency_ms, long status,
                              const std::optional<std::string>& body) {
  ProbeResult result{std::move(url), true, false, false, latency_ms, ""};
  // An absent body takes the same discarded state as malformed JSON, so both end in NO_DISCOVERY
  // without an exception.
  const json document =
      body ? json::parse(*body, nullptr, /*allow_exceptions=*/false) : json(json::value_t::discarded);
  if (document.is_discarded()) {
    result.message = message::NO_DISCOVERY;
    return result;
  }
  // Gives null for a valid document that is not an object, so a bare array ends as NOT_OMBE.
  const auto member = [&](const char* name) -> const json* {
    if (!document.is_object()) return nullptr;
    const auto found = document.find(name);
    return found == document.end() ? nullptr : &*found;
  };
  const json* service = member("service");
  const json* reachable = member("reachable");
  const bool is_ombe =
      service && service->is_string() &&
      (service->get<std::string>() == "ombe-web" || service->get<std::string>() == "ombi-web");
  // Only the JSON value true counts; the string "true" or the number 1 is refused.
  if (!is_ombe || !reachable || *reachable != json(true)) {
    result.message = message::NOT_OMBE;
    return result;
  }
  result.web_ok = true;
  const json* backend = member("backend_reachable");
  // The status is first looked at here, so a 503 carrying a valid discovery document still leaves
  // web_ok true.
  if (!backend || *backend != json(true) || status < 200 || status > 299) {
    result.message = message::BACKEND_DOWN;
    return result;
  }
  result.backend_ok = true;
  const std::string latency = std::to_string(latency_ms);
  // Exactly 2500 ms is still normal; 2501 ms is reported as slow.
  result.message = latency_ms <= SLOW_LATENCY_MS ? "Connexion vérifiée en " + latency + " ms."
                                                 : "Connexion vérifiée, mais lente (" + latency + " ms).";
  return result;
}

ProbeResult run_probe(const url::Url& base, std::chrono::seconds timeout) {
  const std::string base_text = base.href();
  const std::optional<url::Url> discovery = url::parse(DISCOVERY_PATH, &base);
  if (!discovery) return {base_text, false, false, false, 0, std::string(message::BAD_ADDRESS)};

  http::Request request;
  request.address = discovery->href();
  request.accept = "application/json";
  request.user_agent = PROBE_USER_AGENT;
  request.timeout = timeout;
  request.max_bytes = MAX_DOCUMENT_BYTES;
  // A redirect to plain http would make a document read in clear pass for the server's.
  request.https_only = true;
  request.compressed = true;
  Result<http::Response> response = http::get(request);
  if (!response) return {base_text, false, false, false, 0, std::string(message::CLIENT_UNAVAILABLE)};
  if (!response->head) return failed_before_head(base_text, response->failure.value_or(Failure::Other));

  const auto latency_ms = static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(response->until_head).count());
  std::optional<std::string> body;
  // A transfer that broke after the head drops its partial body, which evaluate_response then
  // reports as NO_DISCOVERY.
  if (!response->failure) body = std::move(response->body);
  return evaluate_response(base_text, latency_ms, response->status, body);
}

nlohmann::ordered_json to_json_value(const ProbeResult& result) {
  return nlohmann::ordered_json{{"url", result.url},
                                {"address_ok", result.address_ok},
                                {"web_ok", result.web_ok},
                                {"backend_ok", result.backend_ok},
                                {"latency_ms", result.latency_ms},
                                {"message", result.message}};
}

std::string to_json(const ProbeResult& result) {
  // Invalid UTF-8 is replaced instead of making dump throw.
  return to_json_value(result).dump(-1, ' ', false, json::error_handler_t::replace);
}

}  // namespace vesk::probe
