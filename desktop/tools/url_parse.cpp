// url-parse: parses JSON lines {"input": ..., "base": ...} from standard input and prints
// the URL API getters of each result as one JSON line. With --to-ascii it runs the
// domain-to-ASCII algorithm on {"input": ...} lines instead.

#include <cstring>
#include <iostream>
#include <string>

#include <nlohmann/json.hpp>

#include "url/url.h"

namespace {

using nlohmann::ordered_json;

// A reply of "error" means the request itself is malformed, while "failure" means the request was
// well formed but a URL did not parse.
ordered_json describe(const nlohmann::json& request) {
  const auto input = request.find("input");
  if (input == request.end() || !input->is_string()) return {{"error", "missing string \"input\""}};

  // An absent or null base leaves this empty. A base that does not parse fails the request, even
  // when the input is absolute.
  std::optional<vesk::url::Url> base;
  const auto base_field = request.find("base");
  if (base_field != request.end() && !base_field->is_null()) {
    if (!base_field->is_string()) return {{"error", "\"base\" must be a string or null"}};
    base = vesk::url::parse(base_field->get<std::string>());
    if (!base) return {{"failure", true}};
  }
  const auto url = vesk::url::parse(input->get<std::string>(), base ? &*base : nullptr);
  if (!url) return {{"failure", true}};

  // The ordered type prints keys in the order they are added here.
  ordered_json out;
  out["href"] = url->href();
  out["origin"] = url->origin().serialize();
  out["protocol"] = url->protocol();
  out["username"] = url->username;
  out["password"] = url->password;
  out["host"] = url->host_and_port();
  out["hostname"] = url->hostname();
  out["port"] = url->port_string();
  out["pathname"] = url->pathname();
  out["search"] = url->search();
  out["hash"] = url->hash();
  return out;
}

// Ignores any "base" field. A domain that cannot be converted gives {"output":null}, not an error.
ordered_json to_ascii(const nlohmann::json& request) {
  const auto input = request.find("input");
  if (input == request.end() || !input->is_string()) return {{"error", "missing string \"input\""}};
  const auto output = vesk::url::domain_to_ascii(input->get<std::string>());
  return {{"output", output ? ordered_json(*output) : ordered_json(nullptr)}};
}

}  // namespace

// An unknown argument exits with 2 before any input is read; bad request lines get an error reply
// and leave the exit status 0.
int main(int argc, char** argv) {
  bool ascii_mode = false;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--to-ascii") == 0) {
      ascii_mode = true;
    } else {
      std::cerr << "usage: url-parse [--to-ascii] < requests.jsonl\n";
      return 2;
    }
  }
  std::ios::sync_with_stdio(false);
  std::string line;
  while (std::getline(std::cin, line)) {
    // Blank lines get no reply, so replies pair in order with the non-blank lines only.
    if (line.find_first_not_of(" \t\r") == std::string::npos) continue;
    // With exceptions off, bad JSON comes back as a discarded value, so one bad line does not end
    // the run.
    const auto request = nlohmann::json::parse(line, nullptr, /*allow_exceptions=*/false);
    ordered_json reply;
    if (request.is_discarded()) {
      reply = {{"error", "invalid JSON"}};
    } else if (!request.is_object()) {
      reply = {{"error", "expected a JSON object"}};
    } else {
      reply = ascii_mode ? to_ascii(request) : describe(request);
    }
    // Indent -1 keeps each reply on one line, and invalid UTF-8 is replaced where dump would
    // otherwise throw.
    std::cout << reply.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) << '\n';
  }
  return 0;
}
