#include "probe/probe.h"

#include <curl/curl.h>

#include <strings.h>

#include <cstdlib>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>

#include "util/tls_trust.h"

namespace vesk::probe {
namespace {

using nlohmann::json;

struct Exchange {
  std::string body;
  bool body_too_large = false;
  // Status of the head being read, and whether a final (not redirected) head has arrived.
  long status = 0;
  bool location = false;
  bool final_head = false;
};

std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
  auto& exchange = *static_cast<Exchange*>(user);
  const std::size_t bytes = size * count;
  if (exchange.body.size() + bytes > MAX_DOCUMENT_BYTES) {
    exchange.body_too_large = true;
    return 0;  // aborts the transfer
  }
  exchange.body.append(data, bytes);
  return bytes;
}

std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user) {
  auto& exchange = *static_cast<Exchange*>(user);
  const std::string_view line(data, size * count);
  if (line.starts_with("HTTP/")) {
    const auto space = line.find(' ');
    exchange.status = space == std::string_view::npos ? 0 : std::atol(std::string(line.substr(space + 1, 3)).c_str());
    exchange.location = false;
  } else if (line.size() >= 9 && strncasecmp(line.data(), "location:", 9) == 0) {
    exchange.location = true;
  } else if (line == "\r\n" || line == "\n") {
    const bool followed = exchange.location && (exchange.status == 301 || exchange.status == 302 ||
                                                exchange.status == 303 || exchange.status == 307 ||
                                                exchange.status == 308);
    if (exchange.status >= 200 && !followed) exchange.final_head = true;
  }
  return size * count;
}

Failure classify(CURLcode code) {
  switch (code) {
    case CURLE_OPERATION_TIMEDOUT:
      return Failure::Timeout;
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_CONNECT:
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS:
      return Failure::Connect;
    default:
      return Failure::Other;
  }
}

struct CurlDeleter {
  void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
struct ListDeleter {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

}  // namespace

ProbeResult failed_before_head(std::string url, Failure failure) {
  ProbeResult result{std::move(url), true, false, false, 0, ""};
  switch (failure) {
    case Failure::Timeout: result.message = message::TIMEOUT; break;
    case Failure::Connect: result.message = message::UNREACHABLE; break;
    case Failure::Other: result.message = message::SECURE_FAILURE; break;
  }
  return result;
}

ProbeResult evaluate_response(std::string url, std::uint64_t latency_ms, long status,
                              const std::optional<std::string>& body) {
  ProbeResult result{std::move(url), true, false, false, latency_ms, ""};
  const json document = body ? json::parse(*body, nullptr, /*allow_exceptions=*/false) : json(json::value_t::discarded);
  if (document.is_discarded()) {
    result.message = message::NO_DISCOVERY;
    return result;
  }
  const auto member = [&](const char* name) -> const json* {
    if (!document.is_object()) return nullptr;
    const auto found = document.find(name);
    return found == document.end() ? nullptr : &*found;
  };
  const json* service = member("service");
  const json* reachable = member("reachable");
  const bool is_ombe = service && service->is_string() &&
                       (service->get<std::string>() == "ombe-web" || service->get<std::string>() == "ombi-web");
  if (!is_ombe || !reachable || *reachable != json(true)) {
    result.message = message::NOT_OMBE;
    return result;
  }
  result.web_ok = true;
  const json* backend = member("backend_reachable");
  if (!backend || *backend != json(true) || status < 200 || status > 299) {
    result.message = message::BACKEND_DOWN;
    return result;
  }
  result.backend_ok = true;
  const std::string latency = std::to_string(latency_ms);
  result.message = latency_ms <= SLOW_LATENCY_MS ? "Connexion vérifiée en " + latency + " ms."
                                                 : "Connexion vérifiée, mais lente (" + latency + " ms).";
  return result;
}

ProbeResult run_probe(const url::Url& base, std::chrono::seconds timeout) {
  const std::string base_text = base.href();
  static std::once_flag curl_ready;
  std::call_once(curl_ready, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });

  std::unique_ptr<CURL, CurlDeleter> curl(curl_easy_init());
  if (!curl) return {base_text, false, false, false, 0, std::string(message::CLIENT_UNAVAILABLE)};
  const std::optional<url::Url> discovery = url::parse(DISCOVERY_PATH, &base);
  if (!discovery) return {base_text, false, false, false, 0, std::string(message::BAD_ADDRESS)};

  Exchange exchange;
  std::unique_ptr<curl_slist, ListDeleter> headers(curl_slist_append(nullptr, "Accept: application/json"));
  const std::string address = discovery->href();
  CURL* handle = curl.get();
  curl_easy_setopt(handle, CURLOPT_URL, address.c_str());
  curl_easy_setopt(handle, CURLOPT_HTTPHEADER, headers.get());
  curl_easy_setopt(handle, CURLOPT_USERAGENT, std::string(PROBE_USER_AGENT).c_str());
  curl_easy_setopt(handle, CURLOPT_TIMEOUT_MS, static_cast<long>(timeout.count() * 1000));
  curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(handle, CURLOPT_MAXREDIRS, 10L);
  curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(handle, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(handle, CURLOPT_ACCEPT_ENCODING, "");
  curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, on_body);
  curl_easy_setopt(handle, CURLOPT_WRITEDATA, &exchange);
  curl_easy_setopt(handle, CURLOPT_HEADERFUNCTION, on_header);
  curl_easy_setopt(handle, CURLOPT_HEADERDATA, &exchange);
  tls::use_shared_trust_store(handle);

  const CURLcode code = curl_easy_perform(handle);
  if (!exchange.final_head) return failed_before_head(base_text, code == CURLE_OK ? Failure::Other : classify(code));

  curl_off_t until_head_us = 0;
  curl_easy_getinfo(handle, CURLINFO_STARTTRANSFER_TIME_T, &until_head_us);
  const auto latency_ms = static_cast<std::uint64_t>(until_head_us / 1000);
  std::optional<std::string> body;
  if (code == CURLE_OK && !exchange.body_too_large) body = std::move(exchange.body);
  return evaluate_response(base_text, latency_ms, exchange.status, body);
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
  return to_json_value(result).dump(-1, ' ', false, json::error_handler_t::replace);
}

}  // namespace vesk::probe
