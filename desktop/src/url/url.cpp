// The basic URL parser, the URL serializer and origins of the WHATWG URL Standard.
//
// The parser walks UTF-8 bytes rather than code points: input is repaired to valid UTF-8
// first, every decision the state machine takes is on an ASCII code point, and encoding a
// valid sequence byte by byte gives the same result as encoding its code point.

#include <atomic>
#include <cstddef>
#include <cstring>

#include "url/url.h"
#include "url/url_internal.h"

namespace vesk::url {

namespace {

using detail::append_encoded;
using detail::is_ascii_alpha;
using detail::is_ascii_digit;

constexpr int kEof = -1;
// Both kinds are negative: they never equal a parsed port, and origin() tests for them with a
// single comparison against 0.
constexpr int kNotSpecial = -2;
constexpr int kFile = -1;

// The default port of a special scheme, kFile for "file", kNotSpecial otherwise.
int scheme_kind(std::string_view s) {
  // Compares against lowercase names only, so the scheme must already be lowercased. Switching on
  // the length leaves at most two comparisons.
  switch (s.size()) {
    case 2:
      if (s == "ws") return 80;
      break;
    case 3:
      if (s == "wss") return 443;
      if (s == "ftp") return 21;
      break;
    case 4:
      if (s == "http") return 80;
      if (s == "file") return kFile;
      break;
    case 5:
      if (s == "https") return 443;
      break;
  }
  return kNotSpecial;
}

// Accepts "C:" as well as the older spelling "C|"; the path state rewrites the latter to "C:".
bool is_windows_drive_letter(std::string_view s) {
  return s.size() == 2 && is_ascii_alpha(static_cast<unsigned char>(s[0])) && (s[1] == ':' || s[1] == '|');
}

bool is_normalized_windows_drive_letter(std::string_view s) {
  return is_windows_drive_letter(s) && s[1] == ':';
}

// The letter must be a whole segment: "C:/x" and "C:?q" qualify, "C:x" does not.
bool starts_with_windows_drive_letter(std::string_view s) {
  if (s.size() < 2 || !is_windows_drive_letter(s.substr(0, 2))) return false;
  if (s.size() == 2) return true;
  const char third = s[2];
  return third == '/' || third == '\\' || third == '?' || third == '#';
}

// Counts the "." or "%2e" tokens that make up the whole segment; 0 when it is anything else.
int dot_segment_count(std::string_view s) {
  // ".%2E" counts as 2. Callers act on 1 and 2 only, so counting stops at 3: "..." gives 3 and is
  // an ordinary segment, while "...." has text left over and gives 0.
  int dots = 0;
  while (!s.empty() && dots < 3) {
    if (s[0] == '.') {
      s.remove_prefix(1);
    } else if (s.size() >= 3 && s[0] == '%' && s[1] == '2' && (s[2] | 0x20) == 'e') {
      s.remove_prefix(3);
    } else {
      return 0;
    }
    ++dots;
  }
  return s.empty() ? dots : 0;
}

// Where the parser stands. Most states handle a whole run of bytes in one turn of the loop rather
// than one code point.
enum class State {
  SchemeStart,
  NoScheme,
  SpecialRelativeOrAuthority,
  PathOrAuthority,
  Relative,
  RelativeSlash,
  SpecialAuthoritySlashes,
  SpecialAuthorityIgnoreSlashes,
  Authority,
  Host,
  Port,
  File,
  FileSlash,
  FileHost,
  PathStart,
  Path,
  OpaquePath,
  Query,
  Fragment,
};

// Parses one input, once: run() moves the result out. It keeps a view of the input and a pointer
// to the base, which may be null, so both must outlive it. The input is expected trimmed, without
// tabs or newlines, and in valid UTF-8.
class Parser {
 public:
  Parser(std::string_view input, const Url* base)
      : in_(input), n_(static_cast<std::ptrdiff_t>(input.size())), base_(base) {}

  std::optional<Url> run();

 private:
  // Any index is allowed, so the states can look ahead without checking bounds.
  int at(std::ptrdiff_t i) const { return i >= 0 && i < n_ ? static_cast<unsigned char>(in_[i]) : kEof; }
  void set_scheme(std::string_view scheme) {
    url_.scheme.assign(scheme);
    scheme_changed();
  }
  // Has to follow every change of url_.scheme: special(), the default port and the meaning of "\"
  // all come from the two values cached here.
  void scheme_changed() {
    kind_ = scheme_kind(url_.scheme);
    end_mask_ = detail::kClassEndsAuthority | (special() ? detail::kClassBackslash : 0);
  }
  bool special() const { return kind_ != kNotSpecial; }
  // EOF, "/", "?", "#", and "\" for special URLs: where authority, host, port and path
  // segments end.
  bool ends_authority(int c) const { return c == kEof || (detail::kClassTable[c] & end_mask_) != 0; }
  // The first index from i on whose byte class is in `mask`, or n_.
  std::ptrdiff_t scan(std::ptrdiff_t i, std::uint8_t mask) const {
    while (i < n_ && (detail::kClassTable[static_cast<unsigned char>(in_[i])] & mask) == 0) ++i;
    return i;
  }
  // "?" opens the query and "#" the fragment; false for any other code point.
  bool begins_query_or_fragment(int c, State& state) {
    // emplace() makes the component present though still empty, which is how "a?" stays different
    // from "a". It also discards a query copied from the base.
    if (c == '?') {
      url_.query.emplace();
      state = State::Query;
    } else if (c == '#') {
      url_.fragment.emplace();
      state = State::Fragment;
    } else {
      return false;
    }
    return true;
  }
  void take_base_credentials_and_host(const Url& base) {
    url_.username = base.username;
    url_.password = base.password;
    url_.host = base.host;
    url_.port = base.port;
  }
  void take_base_path_and_query(const Url& base) {
    url_.path = base.path;
    url_.query = base.query;
  }
  // Only special schemes get domain and IPv4 processing; the others take the opaque host path. The
  // scheme must therefore be set first.
  bool set_host(std::string_view input) {
    auto host = detail::parse_host(input, !special());
    if (!host) return false;
    url_.host = std::move(host);
    return true;
  }
  void shorten_path() {
    auto& path = url_.path;
    if (kind_ == kFile && path.size() == 1 && is_normalized_windows_drive_letter(path[0])) return;
    if (!path.empty()) path.pop_back();
  }

  std::string_view in_;
  std::ptrdiff_t n_;
  const Url* base_;
  Url url_;
  // Until a scheme is known, the parser behaves as for a non-special URL, where "\" is an ordinary
  // character.
  int kind_ = kNotSpecial;
  std::uint8_t end_mask_ = detail::kClassEndsAuthority;
};

// Each state leaves `p` on the last byte it consumed, because the loop then adds 1. Setting `p`
// one lower makes the next state look at the same byte again.
std::optional<Url> Parser::run() {
  State state = State::SchemeStart;
  // Text of the current path segment. It is empty between segments, except when the file host
  // state hands over a drive letter.
  std::string buffer;
  const Url* base = base_;

  std::ptrdiff_t p = 0;
  // Switches state without consuming the current code point.
  auto reconsume = [&](State next) {
    state = next;
    --p;
  };
  for (;; ++p) {
    int c = at(p);
    switch (state) {
      case State::SchemeStart:
        // The scheme state is folded in: scan the scheme code points and look for ":".
        if (is_ascii_alpha(c)) {
          std::ptrdiff_t colon = p + 1;
          while (colon < n_ &&
                 (detail::kClassTable[static_cast<unsigned char>(in_[colon])] & detail::kClassSchemeChar)) {
            ++colon;
          }
          if (at(colon) != ':') {
            state = State::NoScheme;
            // No scheme after all, as in "a.b/c": the loop's increment brings `p` back to 0, and
            // the whole input is read as a relative reference.
            p = -1;  // start over
            break;
          }
          url_.scheme.assign(in_.substr(p, colon - p));
          for (char& ch : url_.scheme) ch = detail::ascii_lower(ch);
          scheme_changed();
          p = colon;
          if (kind_ == kFile) {
            state = State::File;
          } else if (special() && base != nullptr && base->scheme == url_.scheme) {
            // With a base of the same scheme, "http:foo" is a relative reference. Without one, the
            // same text names the host "foo".
            state = State::SpecialRelativeOrAuthority;
          } else if (special()) {
            state = State::SpecialAuthoritySlashes;
          } else if (at(p + 1) == '/') {
            state = State::PathOrAuthority;
            // Skips this slash, so the next state sees what follows it: a second slash means an
            // authority, anything else a path.
            ++p;
          } else {
            // No slash after the scheme, as in "mailto:x": the path is one string rather than a
            // list of segments.
            url_.has_opaque_path = true;
            url_.path.assign(1, std::string());
            state = State::OpaquePath;
          }
        } else {
          reconsume(State::NoScheme);
        }
        break;

      case State::NoScheme:
        // A relative reference needs a base, and an opaque path has no segments to resolve
        // against, so there only "#..." is accepted.
        if (base == nullptr || (base->has_opaque_path && c != '#')) return std::nullopt;
        if (base->has_opaque_path) {
          set_scheme(base->scheme);
          url_.has_opaque_path = true;
          take_base_path_and_query(*base);
          url_.fragment.emplace();
          state = State::Fragment;
        } else {
          reconsume(base->scheme == "file" ? State::File : State::Relative);
        }
        break;

      case State::SpecialRelativeOrAuthority:
        if (c == '/' && at(p + 1) == '/') {
          state = State::SpecialAuthorityIgnoreSlashes;
          ++p;
        } else {
          reconsume(State::Relative);
        }
        break;

      case State::PathOrAuthority:
        if (c == '/') {
          state = State::Authority;
        } else {
          reconsume(State::Path);
        }
        break;

      case State::Relative:
        // Set before special() is asked, since that decides whether "\" counts as a slash.
        set_scheme(base->scheme);
        if (c == '/' || (special() && c == '\\')) {
          state = State::RelativeSlash;
        } else {
          take_base_credentials_and_host(*base);
          take_base_path_and_query(*base);
          // Empty input keeps the base's path and query, "?" replaces the query, and "#" keeps it.
          // The base's fragment is never copied.
          if (!begins_query_or_fragment(c, state) && c != kEof) {
            url_.query.reset();
            // The last segment gives way to the new text: "c" against "/a/b" gives "/a/c".
            shorten_path();
            reconsume(State::Path);
          }
        }
        break;

      case State::RelativeSlash:
        if (special() && (c == '/' || c == '\\')) {
          state = State::SpecialAuthorityIgnoreSlashes;
        } else if (c == '/') {
          state = State::Authority;
        } else {
          // A single slash keeps the base's host but none of its path, so "/x" replaces the path
          // entirely.
          take_base_credentials_and_host(*base);
          reconsume(State::Path);
        }
        break;

      case State::SpecialAuthoritySlashes:
        state = State::SpecialAuthorityIgnoreSlashes;
        if (c == '/' && at(p + 1) == '/') {
          ++p;
        } else {
          --p;
        }
        break;

      case State::SpecialAuthorityIgnoreSlashes:
        if (c != '/' && c != '\\') {
          reconsume(State::Authority);
        }
        break;

      case State::Authority: {
        // Userinfo runs up to the last "@" before the end of the authority; its first ":"
        // splits username from password and every other "@" or ":" gets percent-encoded.
        const std::ptrdiff_t end = scan(p, end_mask_);
        // In "a@b:c@h" the last "@" leaves "a@b:c" as userinfo: the username becomes "a%40b", the
        // password "c" and the host "h".
        const std::size_t last_at = in_.substr(p, end - p).rfind('@');
        if (last_at != std::string_view::npos) {
          const std::ptrdiff_t at_sign = p + static_cast<std::ptrdiff_t>(last_at);
          const std::string_view userinfo = in_.substr(p, at_sign - p);
          const std::size_t colon = userinfo.find(':');
          append_encoded(url_.username, userinfo.substr(0, colon), detail::kSetUserinfo);
          if (colon != std::string_view::npos) {
            append_encoded(url_.password, userinfo.substr(colon + 1), detail::kSetUserinfo);
          }
          if (at_sign + 1 == end) return std::nullopt;  // credentials without a host
          // Leaves `p` on the "@", so the host starts at the next byte. Without userinfo, `p`
          // steps back and the host starts where the authority did.
          p = at_sign;
        } else {
          --p;
        }
        state = State::Host;
        break;
      }

      case State::Host: {
        bool inside_brackets = false;
        for (std::ptrdiff_t i = p;; ++i) {
          // Jumps to the next byte that matters. The bracket flag keeps the colons inside
          // "[::1]:80" from being taken for the start of the port.
          i = scan(i, end_mask_ | detail::kClassHostDelimiter);
          const int ch = at(i);
          if (ch == ':' && !inside_brackets) {
            if (i == p || !set_host(in_.substr(p, i - p))) return std::nullopt;
            state = State::Port;
            p = i;
            break;
          }
          if (ends_authority(ch)) {
            if ((special() && i == p) || !set_host(in_.substr(p, i - p))) return std::nullopt;
            state = State::PathStart;
            p = i - 1;
            break;
          }
          if (ch == '[') inside_brackets = true;
          if (ch == ']') inside_brackets = false;
        }
        break;
      }

      case State::Port: {
        std::ptrdiff_t i = p;
        std::uint32_t value = 0;
        while (is_ascii_digit(at(i))) {
          value = value * 10 + static_cast<std::uint32_t>(at(i) - '0');
          // Tested after each digit, so `value` cannot overflow however many there are: 99999
          // fails at its fifth digit, while "00080" passes.
          if (value > 0xFFFF) return std::nullopt;
          ++i;
        }
        // Anything but digits before the end of the authority fails, as in "h:80a".
        if (!ends_authority(at(i))) return std::nullopt;
        if (i > p) {
          if (static_cast<int>(value) == kind_) {
            url_.port.reset();
          } else {
            url_.port = static_cast<std::uint16_t>(value);
          }
        }
        state = State::PathStart;
        p = i - 1;
        break;
      }

      case State::File:
        set_scheme("file");
        url_.host.emplace();
        if (c == '/' || c == '\\') {
          state = State::FileSlash;
        } else if (base != nullptr && base->scheme == "file") {
          url_.host = base->host;
          take_base_path_and_query(*base);
          if (!begins_query_or_fragment(c, state) && c != kEof) {
            url_.query.reset();
            // A reference starting with a drive letter is absolute: "C:/x" takes nothing from the
            // base's path.
            if (!starts_with_windows_drive_letter(in_.substr(p))) {
              shorten_path();
            } else {
              url_.path.clear();
            }
            reconsume(State::Path);
          }
        } else {
          reconsume(State::Path);
        }
        break;

      case State::FileSlash:
        if (c == '/' || c == '\\') {
          state = State::FileHost;
        } else {
          if (base != nullptr && base->scheme == "file") {
            url_.host = base->host;
            if (!starts_with_windows_drive_letter(in_.substr(p)) && !base->path.empty() &&
                is_normalized_windows_drive_letter(base->path[0])) {
              url_.path.push_back(base->path[0]);
            }
          }
          reconsume(State::Path);
        }
        break;

      case State::FileHost: {
        const std::ptrdiff_t i = scan(p, end_mask_);  // file is special: "\" ends it too
        const std::string_view host_buffer = in_.substr(p, i - p);
        p = i - 1;
        if (is_windows_drive_letter(host_buffer)) {
          // Not a host after all: the path state takes the drive letter as its buffer.
          buffer.assign(host_buffer);
          state = State::Path;
        } else if (host_buffer.empty()) {
          url_.host.emplace();
          state = State::PathStart;
        } else {
          auto host = detail::parse_host(host_buffer, false);
          if (!host) return std::nullopt;
          if (*host == "localhost") host->clear();
          url_.host = std::move(host);
          state = State::PathStart;
        }
        break;
      }

      case State::PathStart:
        if (special()) {
          state = State::Path;
          if (c != '/' && c != '\\') --p;
        } else if (!begins_query_or_fragment(c, state) && c != kEof) {
          state = State::Path;
          if (c != '/') --p;
        }
        break;

      case State::Path: {
        // Each turn handles one segment and its terminator. When the terminator comes first, the
        // segment is empty or is the drive letter left in the buffer.
        if (!ends_authority(c)) {
          const std::ptrdiff_t i = scan(p, end_mask_);
          append_encoded(buffer, in_.substr(p, i - p), detail::kSetPath);
          p = i;
          c = at(p);
        }
        const bool slash = c == '/' || (special() && c == '\\');
        const int dots = dot_segment_count(buffer);
        if (dots == 2) {
          // A final ".." still names a directory: "/a/b/.." drops "b" and adds an empty segment,
          // giving "/a/". When a slash follows, the next segment provides the ending.
          shorten_path();
          if (!slash) url_.path.emplace_back();
        } else if (dots == 1) {
          if (!slash) url_.path.emplace_back();
        } else {
          // Normalizes "C|" to "C:", but only as the first segment of a file URL, the one place
          // where shorten_path recognizes a drive letter.
          if (kind_ == kFile && url_.path.empty() && is_windows_drive_letter(buffer)) buffer[1] = ':';
          if (url_.path.capacity() == 0) url_.path.reserve(4);  // spares regrowth on short paths
          url_.path.push_back(std::move(buffer));
        }
        // Needed after the move, which leaves the string in an unspecified state, and after dot
        // segments, which were not stored.
        buffer.clear();
        // After a slash this does nothing and the path state runs again, so a trailing slash
        // yields a final empty segment.
        begins_query_or_fragment(c, state);
        break;
      }

      case State::OpaquePath: {
        // The element exists already: the scheme start state created it when it chose this state.
        std::string& path = url_.path[0];
        while (p < n_) {
          std::ptrdiff_t i = p;
          while (i < n_ && in_[i] != '?' && in_[i] != '#' && in_[i] != ' ') ++i;
          append_encoded(path, in_.substr(p, i - p), detail::kSetC0);
          p = i;
          if (p == n_) break;
          if (in_[p] == ' ') {
            // A space right before the query or fragment would be lost to trimming on reparse.
            const int next = at(p + 1);
            // Only the last space of a run is affected: "x:a  #f" gives "x:a %20#f".
            path += (next == '?' || next == '#') ? "%20" : " ";
            ++p;
            continue;
          }
          begins_query_or_fragment(in_[p], state);
          break;
        }
        break;
      }

      case State::Query: {
        // Only "#" ends the query; a further "?" is part of its text, as in "?a?b".
        const std::size_t hash = in_.find('#', static_cast<std::size_t>(p));
        const std::ptrdiff_t i = hash == std::string_view::npos ? n_ : static_cast<std::ptrdiff_t>(hash);
        append_encoded(*url_.query, in_.substr(p, i - p),
                       special() ? detail::kSetSpecialQuery : detail::kSetQuery);
        p = i;
        if (p < n_) {
          url_.fragment.emplace();
          state = State::Fragment;
        }
        break;
      }

      case State::Fragment:
        if (p < n_) append_encoded(*url_.fragment, in_.substr(p), detail::kSetFragment);
        // The fragment takes everything left, including any further "#", and this ends the loop.
        p = n_;
        break;
    }
    // Tested after the state has run, so the end of input is itself handed to a state. Authority,
    // host and path rely on that to finish their work.
    if (p >= n_) break;
  }
  return std::move(url_);
}

std::string port_to_string(std::uint16_t port) { return std::to_string(port); }

// Whether `s` holds an ASCII tab or newline, and whether it holds a non-ASCII byte; eight
// bytes at a time, as this runs over every input.
void classify_input(std::string_view s, bool* has_tab, bool* has_non_ascii) {
  constexpr std::uint64_t kOnes = 0x0101010101010101u;
  constexpr std::uint64_t kHigh = 0x8080808080808080u;
  // Nonzero when some byte of v is zero.
  auto zero_bytes = [](std::uint64_t v) { return (v - kOnes) & ~v & kHigh; };
  // Only whether these are zero matters in the end, so the byte order of the machine makes no
  // difference.
  std::uint64_t all = 0, tabs = 0;
  std::size_t i = 0;
  for (; i + 8 <= s.size(); i += 8) {
    std::uint64_t v;
    // Copied rather than read through a cast pointer, because the text need not be aligned to
    // eight bytes.
    std::memcpy(&v, s.data() + i, 8);
    all |= v;
    // XOR with eight copies of a character turns its occurrences into zero bytes. A borrow can
    // mark a neighbouring byte wrongly, but only when a real zero byte lies below it, so the
    // nonzero test stays exact.
    tabs |= zero_bytes(v ^ (kOnes * '\t')) | zero_bytes(v ^ (kOnes * '\n')) | zero_bytes(v ^ (kOnes * '\r'));
  }
  for (; i < s.size(); ++i) {
    const auto u = static_cast<unsigned char>(s[i]);
    all |= u;
    tabs |= (u == '\t' || u == '\n' || u == '\r') ? 1 : 0;
  }
  *has_tab = tabs != 0;
  *has_non_ascii = (all & kHigh) != 0;
}

}  // namespace

// Prepares the input for Parser, copying it only when something must be removed or repaired.
// Returns nothing for an invalid URL; a null `base` means that relative references fail.
std::optional<Url> parse(std::string_view input, const Url* base) {
  try {
    // Leading and trailing C0 control or space go, then every ASCII tab or newline.
    std::size_t b = 0, e = input.size();
    while (b < e && static_cast<unsigned char>(input[b]) <= 0x20) ++b;
    while (e > b && static_cast<unsigned char>(input[e - 1]) <= 0x20) --e;
    input = input.substr(b, e - b);

    bool has_tab = false, has_non_ascii = false;
    classify_input(input, &has_tab, &has_non_ascii);
    // Owns the changed input. Parser only keeps a view, so this must outlive the call to run().
    std::string storage;
    if (has_tab) {
      storage.reserve(input.size());
      for (char ch : input) {
        if (ch != '\t' && ch != '\n' && ch != '\r') storage.push_back(ch);
      }
      input = storage;
    }
    // Comes after the removal of tabs and newlines, so a sequence that one of them had split is
    // judged in its joined form.
    if (has_non_ascii && !detail::is_valid_utf8(input)) {
      // `input` may view `storage` here; the repaired copy is complete before it replaces the old
      // text, and the view is then renewed.
      storage = detail::replace_invalid_utf8(input);
      input = storage;
    }
    return Parser(input, base).run();
  } catch (...) {  // only allocation failure can get here
    return std::nullopt;
  }
}

// The base is parsed without a base of its own, so it must be absolute; if it is not, the call
// fails even for an absolute `input`.
std::optional<Url> parse(std::string_view input, std::string_view base) {
  const auto base_url = parse(base);
  if (!base_url) return std::nullopt;
  return parse(input, &*base_url);
}

bool Url::is_special() const { return scheme_kind(scheme) != kNotSpecial; }

// Segments are stored without slashes, so each gets one in front: "a" and an empty segment give
// "/a/", and no segments give an empty string.
std::string Url::path_string() const {
  if (has_opaque_path) return path.empty() ? std::string() : path[0];
  std::size_t size = 0;
  for (const auto& segment : path) size += segment.size() + 1;
  std::string out;
  out.reserve(size);
  for (const auto& segment : path) {
    out.push_back('/');
    out += segment;
  }
  return out;
}

// Rebuilds the text from the stored parts without encoding anything: the parser has already done
// so.
std::string Url::serialize(bool exclude_fragment) const {
  // Only an estimate to avoid regrowth; the 16 leaves room for the separators and a port of up to
  // five digits.
  std::size_t size = scheme.size() + 16 + username.size() + password.size() + host.value_or("").size();
  for (const auto& segment : path) size += segment.size() + 1;
  size += query.value_or("").size() + (exclude_fragment ? 0 : fragment.value_or("").size());
  std::string out;
  out.reserve(size);
  out += scheme;
  out.push_back(':');
  if (host) {
    out += "//";
    if (includes_credentials()) {
      out += username;
      // An empty password leaves no trace: "u:@h" comes out as "u@h".
      if (!password.empty()) {
        out.push_back(':');
        out += password;
      }
      out.push_back('@');
    }
    out += *host;
    if (port) {
      out.push_back(':');
      out += port_to_string(*port);
    }
  }
  // Keeps a path starting with an empty segment from reading as a host on reparse.
  if (!host && !has_opaque_path && path.size() > 1 && path[0].empty()) out += "/.";
  if (has_opaque_path) {
    if (!path.empty()) out += path[0];
  } else {
    for (const auto& segment : path) {
      out.push_back('/');
      out += segment;
    }
  }
  // A query that is present but empty still writes its "?", and an empty fragment its "#", so "a?"
  // and "a" stay different.
  if (query) {
    out.push_back('?');
    out += *query;
  }
  if (!exclude_fragment && fragment) {
    out.push_back('#');
    out += *fragment;
  }
  return out;
}

// The parser drops default ports, so a parsed URL shows a port here only when it differs from its
// scheme's default.
std::string Url::host_and_port() const {
  if (!host) return std::string();
  if (!port) return *host;
  return *host + ":" + port_to_string(*port);
}

std::string Url::port_string() const { return port ? port_to_string(*port) : std::string(); }

// An empty query gives an empty string, without the "?" that serialize() keeps; hash() treats an
// empty fragment the same way.
std::string Url::search() const { return query && !query->empty() ? "?" + *query : std::string(); }

std::string Url::hash() const { return fragment && !fragment->empty() ? "#" + *fragment : std::string(); }

// file URLs and non-special schemes get a fresh opaque origin at each call, so two calls on the
// same URL compare unequal.
Origin Url::origin() const {
  if (scheme == "blob") {
    const auto inner = parse(path_string());
    if (inner && (inner->scheme == "http" || inner->scheme == "https")) return inner->origin();
    return Origin::make_opaque();
  }
  if (scheme_kind(scheme) < 0) return Origin::make_opaque();  // file and non-special schemes
  Origin origin;
  origin.opaque = false;
  origin.scheme = scheme;
  origin.host = host.value_or("");
  origin.port = port;
  return origin;
}

Origin Origin::make_opaque() {
  static std::atomic<std::uint64_t> next_id{1};
  Origin origin;
  origin.opaque = true;
  // The ids only have to be distinct, also between threads; they order nothing else, so relaxed
  // ordering is enough.
  origin.opaque_id = next_id.fetch_add(1, std::memory_order_relaxed);
  return origin;
}

std::string Origin::serialize() const {
  // Every opaque origin serializes alike, so equality has to be asked of operator==, not of these
  // strings.
  if (opaque) return "null";
  std::string out = scheme + "://" + host;
  if (port) {
    out.push_back(':');
    out += port_to_string(*port);
  }
  return out;
}

bool operator==(const Origin& a, const Origin& b) {
  // An opaque origin equals only copies of itself, which share its id, and never an origin with a
  // scheme and host.
  if (a.opaque || b.opaque) return a.opaque && b.opaque && a.opaque_id == b.opaque_id;
  return a.scheme == b.scheme && a.host == b.host && a.port == b.port;
}

}  // namespace vesk::url
