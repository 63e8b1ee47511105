#pragma once
// The local pages built into the program (the files of src/ at the repository root), stored
// Brotli-compressed and decompressed on request: nothing is read from disk at run time.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace vesk::embedded {

// Sent with every local page: they load nothing from elsewhere.
inline constexpr std::string_view CONTENT_SECURITY_POLICY =
    "default-src 'self'; img-src 'self' data:; style-src 'self' 'unsafe-inline'; script-src 'self' "
    "'unsafe-inline'";

// A page with CONTENT_SECURITY_POLICY as the first element of its head, for engines that cannot send
// the policy as a header: it applies before any of the page's scripts or styles.
std::string with_policy_meta(std::string_view html);

struct File {
  std::string_view mime_type;  // with "; charset=utf-8" for text
  std::string bytes;
};

// A file by its path on the local origin ("/index.html"; "/" is the index). Null when unknown.
std::optional<File> find(std::string_view path);

// The bytes of a file as text (e.g. a script to inject). Null when unknown.
std::optional<std::string> embedded_text(std::string_view path);

// An injected script that is one function expression, without its leading comment lines, for the
// caller to call with its data.
std::string injected_function(std::string_view path);

// One stored file, as the build-time tool writes them.
struct Entry {
  std::string_view path;  // relative, e.g. "assets/app-icon.png"
  std::string_view mime_type;
  const unsigned char* data;  // Brotli stream
  std::size_t size;
  std::size_t original_size;
};

// The generated table, sorted by path.
extern const Entry ENTRIES[];
extern const std::size_t ENTRY_COUNT;

}  // namespace vesk::embedded
