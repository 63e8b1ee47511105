#include "embedded/embedded.h"

#include <brotli/decode.h>

namespace vesk::embedded {

namespace {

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
  std::string out(entry.original_size, '\0');
  std::size_t size = out.size();
  auto* target = reinterpret_cast<std::uint8_t*>(out.data());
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
  return File{entry->mime_type, std::move(*bytes)};
}

std::optional<std::string> embedded_text(std::string_view path) {
  const Entry* entry = lookup(path);
  if (!entry) return std::nullopt;
  return decompress(*entry);
}

std::string injected_function(std::string_view path) {
  std::string code = embedded_text(path).value_or("");
  while (code.starts_with("//")) code.erase(0, code.find('\n') + 1);
  while (!code.empty() && (code.back() == '\n' || code.back() == ' ')) code.pop_back();
  return code;
}

}  // namespace vesk::embedded
