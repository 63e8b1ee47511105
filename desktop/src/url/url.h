#pragma once
// URL parsing after the WHATWG URL Standard: the only URL code of the program.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vesk::url {

// An origin: a (scheme, host, port) tuple or an opaque origin. Opaque origins are
// equal only to themselves: each one made carries a fresh identity.
struct Origin {
  bool opaque = true;
  std::string scheme;               // tuple only
  std::string host;                 // serialized host, tuple only
  std::optional<std::uint16_t> port;  // null for the scheme's default port
  std::uint64_t opaque_id = 0;      // opaque only

  static Origin make_opaque();
  // "null" for an opaque origin, else scheme "://" host [":" port].
  std::string serialize() const;
  friend bool operator==(const Origin& a, const Origin& b);
};

// A parsed URL record. `host` holds the serialized host (domain, IPv4 dotted,
// IPv6 in brackets, opaque host, or empty); null means no host.
struct Url {
  std::string scheme;
  std::string username;
  std::string password;
  std::optional<std::string> host;
  std::optional<std::uint16_t> port;  // null when absent or the scheme's default
  bool has_opaque_path = false;
  std::vector<std::string> path;      // one element holding the opaque path when has_opaque_path
  std::optional<std::string> query;
  std::optional<std::string> fragment;

  bool is_special() const;
  bool includes_credentials() const { return !username.empty() || !password.empty(); }

  // The URL serializer; exclude_fragment drops "#..." .
  std::string serialize(bool exclude_fragment = false) const;
  std::string path_string() const;  // the URL path serializer
  Origin origin() const;

  // The getters of the URL API (href, protocol, ...).
  std::string href() const { return serialize(); }
  std::string protocol() const { return scheme + ":"; }
  std::string host_and_port() const;  // "host" getter
  std::string hostname() const { return host.value_or(""); }
  std::string port_string() const;
  std::string pathname() const { return path_string(); }
  std::string search() const;
  std::string hash() const;
};

// The basic URL parser with an optional base URL. Null on failure.
std::optional<Url> parse(std::string_view input, const Url* base = nullptr);
// Parses base first; null when either parse fails.
std::optional<Url> parse(std::string_view input, std::string_view base);

// Domain to ASCII (UTS #46, non-transitional, CheckBidi, CheckJoiners, no STD3
// rules, no DNS length check) followed by the forbidden-domain-code-point check,
// as the host parser uses it. Null on failure.
std::optional<std::string> domain_to_ascii(std::string_view domain, bool be_strict = false);

// application/x-www-form-urlencoded.
using FormPairs = std::vector<std::pair<std::string, std::string>>;
FormPairs parse_form(std::string_view input);
std::string serialize_form(const FormPairs& pairs);
// Decodes one name or value: "+" is a space, then percent-decoding (bytes, UTF-8 decoded without BOM
// handling; invalid sequences become U+FFFD).
std::string decode_form_component(std::string_view text);

// Percent-encoding helpers shared with other URL users.
enum class EncodeSet { C0Control, Fragment, Query, SpecialQuery, Path, Userinfo, Component, Form };
std::string percent_encode(std::string_view utf8, EncodeSet set, bool space_as_plus = false);

}  // namespace vesk::url
