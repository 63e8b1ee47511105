#pragma once
// The program's one HTTP client: GET over libcurl with the shared trust store, the caller's user
// agent, a time limit and a body size limit. Proxies come from the resolver the program sets (the
// desktop's settings), else from libcurl's usual environment variables.

#include <chrono>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "util/result.h"

namespace vesk::http {

enum class TimeLimit {
  WholeRequest,  // the whole request ends in time
  Stalls,        // connecting and every stall end in time; a long transfer may go on
};

struct Request {
  std::string address;
  std::string accept;  // the Accept header's value
  std::string user_agent;
  std::chrono::milliseconds timeout{0};
  TimeLimit limit = TimeLimit::WholeRequest;
  std::chrono::milliseconds deadline{0};  // with Stalls, nonzero: the whole request still ends by then
  std::size_t max_bytes = 0;              // a longer body aborts the transfer
  long max_redirects = 10;
  bool https_only = true;   // false: plain http too, for the address and its redirects
  bool compressed = false;  // offers every content encoding libcurl decodes
};

// Why a transfer failed; time-outs win over connection failures.
enum class Failure { Timeout, Connect, Other };

struct Response {
  bool head = false;  // a final (not redirected) response head arrived
  long status = 0;    // that head's status
  // From the start of the request to the final response head, redirects and 1xx heads included.
  std::chrono::microseconds until_head{0};
  std::string body;  // whole only when the transfer did not fail
  bool too_large = false;
  std::optional<Failure> failure;  // null: the transfer ended normally
  std::string error;               // libcurl's description of the failure
};

// Performs the request; an error only when no client could be made or requests are stopped.
Result<Response> get(const Request& request);

// The program is ending: requests under way fail now (their connections are shut down) and later
// ones fail at once, so that their threads end before the libraries' exit handlers free what those
// requests use.
void stop_requests();

// The proxies to try for an address, in order, as URLs ("http://host:port", "socks5://…") or
// "direct://". Called on the requesting thread; may block.
using ProxyResolver = std::function<std::vector<std::string>(const std::string& address)>;
// Every later request asks it; set once at start-up, before any request.
void set_proxy_resolver(ProxyResolver resolver);

// libcurl's proxy setting for one answer of a resolver: "" for a direct connection, null for an
// answer it cannot use.
std::optional<std::string> curl_proxy(std::string_view answer);

}  // namespace vesk::http
