/*
 * Performs blocking HTTP GETs through libcurl, one easy handle per call, with a size cap, a choice
 * of time limits and a list of proxies to try in turn. The callbacks fill an Exchange on the
 * caller's stack, which becomes the returned Response. A process-wide stop flag and a
 * mutex-guarded set of open sockets let another thread end running transfers and refuse new ones.
 * Transfer errors come back inside the Response; the Result itself fails only when requests have
 * stopped or no handle can be made.
 */
#include "util/http_client.h"

#include <curl/curl.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string_view>

#include "util/sockets.h"
#include "util/tls_trust.h"

namespace vesk::http {
namespace {

struct CurlDeleter {
  void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
struct ListDeleter {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

// State of one attempt, reached by the body and header callbacks through the pointer given to
// libcurl. It must stay at the same address until the transfer ends.
struct Exchange {
  Response response;
  std::size_t max_bytes = 0;
  bool location = false;  // the head being read names a Location
  std::chrono::steady_clock::time_point started;
  std::optional<std::chrono::steady_clock::time_point> final_head_at;
};

std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
  auto& exchange = *static_cast<Exchange*>(user);
  const std::size_t bytes = size * count;
  // The chunk that would pass the cap is dropped whole, while earlier ones stay in the body. With
  // a cap of 100 and 90 bytes held, a chunk of 10 fits and one of 11 aborts.
  if (exchange.response.body.size() + bytes > exchange.max_bytes) {
    exchange.response.too_large = true;
    return 0;  // aborts the transfer
  }
  exchange.response.body.append(data, bytes);
  return bytes;
}

// Follows the heads as they arrive: a redirect libcurl follows is not the final head.
std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user) {
  auto& exchange = *static_cast<Exchange*>(user);
  Response& response = exchange.response;
  const std::string_view line(data, size * count);
  if (line.starts_with("HTTP/")) {
    const auto space = line.find(' ');
    // Takes the three characters after the first space: "HTTP/1.1 404 Not Found" gives 404. A
    // status line without a space gives 0, which never counts as a final head.
    response.status =
        space == std::string_view::npos ? 0 : std::atol(std::string(line.substr(space + 1, 3)).c_str());
    // Each status line starts a new head, so a Location seen in an earlier one must not carry
    // over.
    exchange.location = false;
  } else if (line.size() >= 9 && curl_strnequal(line.data(), "location:", 9)) {
    exchange.location = true;
  } else if (line == "\r\n" || line == "\n") {
    // Both parts are needed: a 302 without a Location is not followed, so its head counts as the
    // answer.
    const bool followed =
        exchange.location && (response.status == 301 || response.status == 302 || response.status == 303 ||
                              response.status == 307 || response.status == 308);
    // Informational heads (103 Early Hints) come before the answer: the wait ends at the final head.
    if (response.status >= 200 && !followed && !response.head) {
      response.head = true;
      exchange.final_head_at = std::chrono::steady_clock::now();
    }
  }
  return size * count;
}

// Name resolution, connection and TLS errors count as Connect. Aborts made by the callbacks here,
// for size or for a stop during progress, fall under Other; too_large tells the size case apart.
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

// Goes from false to true once and is never reset here, so stopping is final for the process.
std::atomic<bool> stopped{false};

int on_progress(void*, curl_off_t, curl_off_t, curl_off_t, curl_off_t) { return stopped.load() ? 1 : 0; }

// The sockets of the transfers under way: shut down when requests stop, so that a transfer
// waiting on the network wakes at once rather than at its next progress report.
struct OpenSockets {
  std::mutex mutex;
  std::set<curl_socket_t> sockets;
};

OpenSockets& open_sockets() {
  static OpenSockets* const sockets = new OpenSockets;  // never destroyed: used until the exit
  return *sockets;
}

curl_socket_t on_open_socket(void*, curlsocktype, curl_sockaddr* address) {
  OpenSockets& open = open_sockets();
  std::lock_guard lock(open.mutex);
  // Checked under the lock that stop_requests holds while setting the flag. A socket is therefore
  // either already in the set and gets shut down, or is never opened.
  if (stopped.load()) return CURL_SOCKET_BAD;
  const curl_socket_t socket = open_socket(address->family, address->socktype, address->protocol);
  if (socket != CURL_SOCKET_BAD) open.sockets.insert(socket);
  return socket;
}

int on_close_socket(void*, curl_socket_t socket) {
  OpenSockets& open = open_sockets();
  std::lock_guard lock(open.mutex);
  // Erased before closing, under the same lock: the system may reuse the number at once, and
  // stop_requests must not shut down an unrelated socket.
  open.sockets.erase(socket);
  return close_socket(socket);
}

ProxyResolver& proxy_resolver() {
  static ProxyResolver resolver;
  return resolver;
}

// Only the proxy's own failures make the next proxy worth a try.
bool proxy_unreachable(CURLcode code) {
  return code == CURLE_COULDNT_RESOLVE_PROXY || code == CURLE_COULDNT_CONNECT;
}

}  // namespace

// The resolver is stored and read without a lock, so it must be set before requests run on other
// threads.
void set_proxy_resolver(ProxyResolver resolver) { proxy_resolver() = std::move(resolver); }

void stop_requests() {
  OpenSockets& open = open_sockets();
  std::lock_guard lock(open.mutex);
  stopped.store(true);
  // Sockets are only shut down here; libcurl still closes each through on_close_socket, which
  // takes them out of the set.
  for (const curl_socket_t socket : open.sockets) shut_down_socket(socket);
}

// An empty string means a direct connection, while null means the answer is unusable and get skips
// it. A bare scheme with nothing after it is unusable.
std::optional<std::string> curl_proxy(std::string_view answer) {
  if (answer == "direct://") return std::string();
  for (const std::string_view scheme :
       {"http://", "https://", "socks4://", "socks4a://", "socks5://", "socks5h://"}) {
    if (answer.starts_with(scheme) && answer.size() > scheme.size()) return std::string(answer);
  }
  // GIO names SOCKS without a version; libcurl's plain "socks://" means version 4.
  if (answer.starts_with("socks://") && answer.size() > 8) return "socks5://" + std::string(answer.substr(8));
  return std::nullopt;
}

Result<Response> get(const Request& request) {
  static std::once_flag curl_ready;
  // Global initialisation must be finished before any handle is used, and concurrent first calls
  // wait here for it.
  std::call_once(curl_ready, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
  if (stopped.load()) return fail("the program is ending");
  std::unique_ptr<CURL, CurlDeleter> curl(curl_easy_init());
  if (!curl) return fail("the HTTP client could not be created");

  Exchange exchange;
  exchange.max_bytes = request.max_bytes;
  char error_text[CURL_ERROR_SIZE] = "";
  // libcurl keeps the pointer rather than a copy of the list, so it has to outlive the transfer.
  std::unique_ptr<curl_slist, ListDeleter> headers(
      curl_slist_append(nullptr, ("Accept: " + request.accept).c_str()));
  const char* protocols = request.https_only ? "https" : "http,https";
  CURL* handle = curl.get();
  curl_easy_setopt(handle, CURLOPT_URL, request.address.c_str());
  curl_easy_setopt(handle, CURLOPT_HTTPHEADER, headers.get());
  curl_easy_setopt(handle, CURLOPT_USERAGENT, request.user_agent.c_str());
  curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(handle, CURLOPT_MAXREDIRS, request.max_redirects);
  curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, protocols);
  // Redirects obey the same restriction, so an https_only request can't be led to plain http.
  curl_easy_setopt(handle, CURLOPT_REDIR_PROTOCOLS_STR, protocols);
  // libcurl decodes the body before on_body sees it, so max_bytes then counts decoded bytes.
  if (request.compressed) curl_easy_setopt(handle, CURLOPT_ACCEPT_ENCODING, "");
  curl_easy_setopt(handle, CURLOPT_ERRORBUFFER, error_text);
  curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, on_body);
  curl_easy_setopt(handle, CURLOPT_WRITEDATA, &exchange);
  curl_easy_setopt(handle, CURLOPT_HEADERFUNCTION, on_header);
  curl_easy_setopt(handle, CURLOPT_HEADERDATA, &exchange);
  curl_easy_setopt(handle, CURLOPT_XFERINFOFUNCTION, on_progress);
  curl_easy_setopt(handle, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(handle, CURLOPT_OPENSOCKETFUNCTION, on_open_socket);
  curl_easy_setopt(handle, CURLOPT_CLOSESOCKETFUNCTION, on_close_socket);
  // Raised to at least 1 because libcurl reads 0 as no limit of ours: its default for connecting,
  // none for the whole transfer.
  const long timeout_ms =
      static_cast<long>(std::max<std::chrono::milliseconds::rep>(request.timeout.count(), 1));
  if (request.limit == TimeLimit::WholeRequest) {
    curl_easy_setopt(handle, CURLOPT_TIMEOUT_MS, timeout_ms);
  } else {
    curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT_MS, timeout_ms);
    curl_easy_setopt(handle, CURLOPT_LOW_SPEED_LIMIT, 1L);
    // This option takes whole seconds, so the value is rounded up: 1500 ms becomes 2 s.
    curl_easy_setopt(handle, CURLOPT_LOW_SPEED_TIME, std::max(1L, (timeout_ms + 999) / 1000));
    // A trickle of bytes is no stall: only an overall deadline ends it.
    if (request.deadline.count() > 0)
      curl_easy_setopt(handle, CURLOPT_TIMEOUT_MS, static_cast<long>(request.deadline.count()));
  }
  tls::use_shared_trust_store(handle);

  // Without a resolver libcurl reads the environment; with one, its answers alone decide.
  std::vector<std::string> proxies;
  if (proxy_resolver()) {
    for (const std::string& answer : proxy_resolver()(request.address)) {
      if (std::optional<std::string> proxy = curl_proxy(answer)) proxies.push_back(*proxy);
    }
    // When no answer is usable, one empty entry makes a direct attempt.
    if (proxies.empty()) proxies.emplace_back();
    curl_easy_setopt(handle, CURLOPT_NOPROXY, "");
  }
  CURLcode code = CURLE_OK;
  // Runs once even with an empty list, which leaves the proxy choice to libcurl.
  for (std::size_t tried = 0; tried < std::max<std::size_t>(proxies.size(), 1); ++tried) {
    if (!proxies.empty()) curl_easy_setopt(handle, CURLOPT_PROXY, proxies[tried].c_str());
    // Clears what a failed proxy attempt left behind. Assigning in place keeps the address libcurl
    // already holds, but also clears max_bytes, which is set again below.
    exchange = Exchange{};
    exchange.started = std::chrono::steady_clock::now();
    exchange.max_bytes = request.max_bytes;
    error_text[0] = '\0';
    code = curl_easy_perform(handle);
    if (proxies.empty() || proxies[tried].empty() || !proxy_unreachable(code)) break;
  }
  Response& response = exchange.response;
  if (code != CURLE_OK) {
    response.failure = classify(code);
    response.error = curl_easy_strerror(code);
    if (error_text[0] != '\0') response.error += std::string(": ") + error_text;
  }
  if (exchange.final_head_at) {
    // Measured from the start of the last attempt, so time lost on earlier proxies is left out.
    response.until_head =
        std::chrono::duration_cast<std::chrono::microseconds>(*exchange.final_head_at - exchange.started);
  } else {
    curl_off_t until_first_byte_us = 0;
    curl_easy_getinfo(handle, CURLINFO_STARTTRANSFER_TIME_T, &until_first_byte_us);
    response.until_head = std::chrono::microseconds(until_first_byte_us);
  }
  // response is a reference into exchange, so without the move the whole body would be copied.
  return std::move(response);
}

}  // namespace vesk::http
