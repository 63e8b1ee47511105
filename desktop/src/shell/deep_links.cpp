/*
 * Turns links handed over by the system into page openings in the module. A launch's arguments are
 * filtered down to links, and each one is parsed, has its "path" form value rewritten to the
 * module's own prefixes and is checked twice, as text and as joined to a server address. Only a
 * path that passes both goes to open_module_page; a refused link, or a page that does not open,
 * ends at the settings window.
 */
#include "shell/deep_links.h"

#include <algorithm>

#include "shell/module_window.h"
#include "shell/windows.h"
#include "url/url.h"
#include "util/utf8.h"

namespace vesk::shell {
namespace {

struct Rewrite {
  std::string_view prefix;
  std::string_view replacement;
};
// The first matching prefix wins and the search stops there, so the longer "/meet/" rules must
// stand before the plain one: otherwise "/meet/code/x" would become "/vesk/reunion/code/x" instead
// of "/vesk/code/x".
constexpr std::array<Rewrite, 4> REWRITES = {{
    {"/meet/applications/", "/vesk/applications/"},
    {"/meet/code/", "/vesk/code/"},
    {"/meet/", "/vesk/reunion/"},
    {"/team/", "/vesk/"},
}};

}  // namespace

std::optional<std::string> deep_link_path(std::string_view link) {
  const std::optional<url::Url> parsed = url::parse(link);
  if (!parsed || (parsed->scheme != DEEP_LINK_SCHEMES[0] && parsed->scheme != DEEP_LINK_SCHEMES[1])) {
    return std::nullopt;
  }
  if (parsed->host != "open" || !parsed->query) return std::nullopt;

  url::FormPairs pairs = url::parse_form(*parsed->query);
  // With several "path" pairs, the first one counts.
  const auto path_pair = std::ranges::find(pairs, "path", &std::pair<std::string, std::string>::first);
  if (path_pair == pairs.end()) return std::nullopt;

  std::string p = std::move(path_pair->second);
  for (const Rewrite& rule : REWRITES) {
    if (p.starts_with(rule.prefix)) {
      p = std::string(rule.replacement) + p.substr(rule.prefix.size());
      break;
    }
  }
  if (p.empty() || p.front() != '/' || (p != "/" && p.starts_with("//")) ||
      p.find('\\') != std::string::npos || utf8::has_control_character(p)) {
    return std::nullopt;
  }
  // Query and fragment are cut for the test only: "/meet/abc?x=1" is tested as "/vesk/reunion/abc"
  // but returned with its "?x=1".
  const std::string_view q = std::string_view(p).substr(0, p.find_first_of("?#"));
  if (q == "/" || !is_module_path(q)) return std::nullopt;
  // Dot segments ("/vesk/../admin", also as "%2e%2e") would lead out of the module once the
  // path is joined to the server address: the joined path must be a module page too.
  static const url::Url any_server = *url::parse("https://open.invalid/");
  const std::optional<url::Url> joined = url::parse(p, &any_server);
  if (!joined) return std::nullopt;
  if (const std::string path = joined->pathname(); path == "/" || !is_module_path(path)) return std::nullopt;
  return p;
}

void handle_deep_link(AppState& state, std::string_view link) {
  const std::optional<std::string> path = deep_link_path(link);
  if (!path || !open_module_page(state, *path)) show_settings_window(state, false);
}

std::vector<std::string> deep_links_in(const std::vector<std::string>& arguments) {
  std::vector<std::string> links;
  for (const std::string& argument : arguments) {
    if (argument.size() >= 12 &&
        (argument.starts_with("ombe-vesk://") || argument.starts_with("ombe-team://"))) {
      links.push_back(argument);
    }
  }
  return links;
}

void handle_second_launch(AppState& state, const std::vector<std::string>& arguments) {
  const std::vector<std::string> links = deep_links_in(arguments);
  if (links.empty()) {
    bring_to_front(state, PLATFORM_WINDOW);
    return;
  }
  for (const std::string& link : links) handle_deep_link(state, link);
}

}  // namespace vesk::shell
