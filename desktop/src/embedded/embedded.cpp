/*
 * Serves built-in files by path and prepares pages and scripts for the web engine. find and
 * embedded_text share lookup and decompress; nothing is cached, so each call decompresses the file
 * again. injected_function and with_policy_meta work on text and return a new string.
 */
#include "embedded/embedded.h"

#include <brotli/decode.h>

#include <algorithm>
#include <cctype>
#include <cstdint>

namespace vesk::embedded {

namespace {

// The path must match an entry exactly, including case, after its leading slash is removed. A path
// without that slash finds nothing, and neither does one carrying a query string.
const Entry* lookup(std::string_view path) {
  if (path.empty() || path.front() != '/') return nullptr;
  path.remove_prefix(1);
  if (path.empty()) path = "index.html";
  for (std::size_t i = 0; i < ENTRY_COUNT; ++i) {
    if (ENTRIES[i].path == path) return &ENTRIES[i];
  }
  return nullptr;
}

std::optional<std::string> decompress(const Entry& entry) {
  // Brotli writes straight into this buffer, so it must have its full size beforehand. size goes
  // in as the room available and comes out as the bytes written.
  std::string out(entry.original_size, '\0');
  std::size_t size = out.size();
  auto* target = reinterpret_cast<std::uint8_t*>(out.data());
  // A shorter result is refused too, since the rest of the buffer would be zero bytes passed off
  // as content.
  if (BrotliDecoderDecompress(entry.size, entry.data, &size, target) != BROTLI_DECODER_RESULT_SUCCESS ||
      size != entry.original_size) {
    return std::nullopt;
  }
  return out;
}

}  // namespace

std::optional<File> find(std::string_view path) {
  const Entry* entry = lookup(path);
  if (!entry) return std::nullopt;
  auto bytes = decompress(*entry);
  if (!bytes) return std::nullopt;
  // The type is a view into the table, while the bytes belong to the caller.
  return File{entry->mime_type, std::move(*bytes)};
}

std::optional<std::string> embedded_text(std::string_view path) {
  const Entry* entry = lookup(path);
  if (!entry) return std::nullopt;
  return decompress(*entry);
}

std::string injected_function(std::string_view path) {
  // An unknown path or a failed decompression gives an empty string here, with no error to the
  // caller.
  std::string code = embedded_text(path).value_or("");
  while (code.starts_with("//")) code.erase(0, code.find('\n') + 1);
  while (!code.empty() && (code.back() == '\n' || code.back() == ' ')) code.pop_back();
  return code;
}

namespace {

// Where a tag named `name` opens (case-insensitive, followed by ">", "/" or a space), or npos.
std::size_t find_tag(std::string_view html, std::string_view name) {
  for (std::size_t at = html.find('<'); at != std::string_view::npos; at = html.find('<', at + 1)) {
    const std::string_view rest = html.substr(at + 1);
    // Guards the comparison and the read of the character after the name. Later tags have even
    // less text behind them, so the search can stop.
    if (rest.size() <= name.size()) return std::string_view::npos;
    const bool same = std::equal(name.begin(), name.end(), rest.begin(), [](char a, char b) {
      return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
    });
    // Checking the next character keeps "head" from matching "<header>".
    const char after = rest[name.size()];
    if (same && (after == '>' || after == '/' || std::isspace(static_cast<unsigned char>(after)))) return at;
  }
  return std::string_view::npos;
}

}  // namespace

std::string with_policy_meta(std::string_view html) {
  const std::string meta = "<meta http-equiv=\"Content-Security-Policy\" content=\"" +
                           std::string(CONTENT_SECURITY_POLICY) + "\">";
  // After the head's opening tag; without one, where the parser opens the head by itself (after
  // the doctype and the html tag).
  std::size_t at = std::string_view::npos;
  // The innermost place comes first. For "<html><p>" there is no head: html opens at 0, its ">" is
  // at 5, and the policy goes in at 6.
  for (const std::string_view tag : {"head", "html", "!doctype"}) {
    if (const std::size_t open = find_tag(html, tag); open != std::string_view::npos) {
      const std::size_t end = html.find('>', open);
      if (end != std::string_view::npos) at = end + 1;
      break;
    }
  }
  // With none of the three tags, the policy goes before everything else.
  if (at == std::string_view::npos) at = 0;
  std::string out;
  out.reserve(html.size() + meta.size());
  out.append(html.substr(0, at)).append(meta).append(html.substr(at));
  return out;
}

}  // namespace vesk::embedded
