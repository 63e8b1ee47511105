// Feeds arbitrary links to the deep-link reader. Whatever path it accepts must stay on the server
// it is opened on: resolved against a server address, the origin never changes, and the page
// is a module page.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "shell/deep_links.h"
#include "shell/navigation.h"
#include "url/url.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace vesk;
  static const url::Url server = *url::parse("https://ombe.example:8443/base/");
  const std::string_view link(reinterpret_cast<const char*>(data), size);
  const std::optional<std::string> path = shell::deep_link_path(link);
  if (!path) return 0;
  if (path->empty() || path->front() != '/' || (path->size() > 1 && path->starts_with("//")))
    __builtin_trap();
  const std::optional<url::Url> target = url::parse(*path, &server);
  if (!target || !(target->origin() == server.origin())) __builtin_trap();
  if (!shell::is_module_path(target->pathname())) __builtin_trap();
  return 0;
}
