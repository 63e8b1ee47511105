/*
 * Linux calls behind the settings, downloads, install and locking work of the desktop. Two
 * functions derive folders from the environment, the password database and the XDG user file; the
 * rest are thin layers over POSIX file calls. Failure comes back as an empty optional, false or a
 * Result carrying the system's error text. Files are written under a fresh name and then renamed
 * over the old one, so a reader meets the old content or the new. Nothing is kept between calls
 * but a counter for temporary link names and the descriptors that callers hold as locks.
 */
#include "platform/system.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

namespace vesk::platform {

std::optional<std::filesystem::path> user_config_base() {
  // The XDG base directory rules ignore relative values.
  if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && *xdg == '/') return std::filesystem::path(xdg);
  // HOME wins over the password database, which is asked only when HOME is unset, empty or
  // relative.
  const char* home = std::getenv("HOME");
  if (!home || *home != '/') {
    const passwd* entry = getpwuid(getuid());
    home = entry ? entry->pw_dir : nullptr;
  }
  if (!home || *home != '/') return std::nullopt;
  return std::filesystem::path(home) / ".config";
}

std::optional<std::filesystem::path> downloads_dir() {
  const std::optional<std::filesystem::path> config = user_config_base();
  const char* home = std::getenv("HOME");
  // The configuration folder can be known while HOME is unset, so each later use of home checks it
  // again.
  if (!config) return std::nullopt;
  // Lines look like: XDG_DOWNLOAD_DIR="$HOME/Téléchargements"
  std::ifstream file(*config / "user-dirs.dirs");
  std::string line;
  while (std::getline(file, line)) {
    constexpr std::string_view key = "XDG_DOWNLOAD_DIR=\"";
    // The key is 18 characters long and ends with the opening quote. A line holding only the key
    // would pass the closing-quote test with that same quote; the size test drops it and keeps the
    // length below from wrapping around.
    if (!line.starts_with(key) || line.size() < key.size() + 1 || line.back() != '"') continue;
    std::string value = line.substr(key.size(), line.size() - key.size() - 1);
    if (value.starts_with("$HOME")) {
      if (!home || *home != '/') return std::nullopt;
      // Five is the length of "$HOME": with HOME=/home/ana, "$HOME/Downloads" becomes
      // "/home/ana/Downloads".
      value = home + value.substr(5);
    }
    if (value.empty() || value.front() != '/') return std::nullopt;
    // The freedesktop rule: a folder equal to home means the feature is disabled.
    if (home && std::filesystem::path(value) == std::filesystem::path(home)) return std::nullopt;
    return std::filesystem::path(value);
  }
  // Reached only when no entry was found; unlike a configured folder, this guess must exist.
  if (home && *home == '/' && std::filesystem::is_directory(std::filesystem::path(home) / "Downloads")) {
    return std::filesystem::path(home) / "Downloads";
  }
  return std::nullopt;
}

// A variable set to nothing gives an empty string, an unset one gives nullopt.
std::optional<std::string> environment_variable(const std::string& name) {
  const char* value = std::getenv(name.c_str());
  if (!value) return std::nullopt;
  return std::string(value);
}

// True means the content reached the disk and the close succeeded. The former file is gone from
// the start and a failed write leaves a partial one, so use a temporary path and let replace_file
// move it into place.
bool write_file_durably(const std::filesystem::path& path, std::string_view bytes) {
  // A stale file may be a link planted by someone else or carry a wider mode: remove it and
  // create a fresh one that only the owner can read, never following a link.
  if (::unlink(path.c_str()) != 0 && errno != ENOENT) return false;
  // O_EXCL makes the open fail if something took the name again since the unlink.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  bool ok = true;
  while (!bytes.empty()) {
    const ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      ok = false;
      break;
    }
    // A write may accept only part of the bytes; the next round sends the remainder.
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  if (ok && ::fsync(fd) != 0) ok = false;
  if (::close(fd) != 0) ok = false;
  return ok;
}

// Both paths must be on the same filesystem, since rename does not cross them. An existing target
// is replaced in one step.
bool replace_file(const std::filesystem::path& from, const std::filesystem::path& to) {
  if (std::rename(from.c_str(), to.c_str()) != 0) return false;
  // Make the rename itself durable; a failure here does not undo it.
  if (const int dir = ::open(to.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
  return true;
}

// Describes a link itself, not what it points to.
std::optional<FileIdentity> file_identity(const std::filesystem::path& path) {
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0) return std::nullopt;
  // The modification time is in nanoseconds: 2 s and 5 ns give 2000000005.
  return FileIdentity{static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino),
                      static_cast<std::uint64_t>(info.st_size),
                      static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec};
}

// An existing target is never overwritten, by the link or by the copy. After a hard link both
// names share one file: replacing either by rename leaves the other intact, but writing in place
// would change both.
bool keep_copy(const std::filesystem::path& from, const std::filesystem::path& to) {
  if (::link(from.c_str(), to.c_str()) == 0) return true;
  if (errno == EEXIST) return false;
  std::error_code error;
  return std::filesystem::copy_file(from, to, std::filesystem::copy_options::none, error);
}

namespace {

std::string error_text(int error) { return std::strerror(error); }

}  // namespace

// Creates an empty file with the usual permissions, 0666 less the umask. Anything already at the
// path, even a dangling link, is an error.
Result<void> create_new_file(const std::filesystem::path& path) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (fd < 0) return fail("could not write " + path.string() + ": " + error_text(errno));
  if (::close(fd) != 0) return fail("could not write " + path.string() + ": " + error_text(errno));
  return {};
}

// Unlike write_file_durably, this refuses an existing file instead of removing it, and does not
// wait for the disk.
Result<void> write_private_file(const std::filesystem::path& path, std::string_view bytes) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return fail("could not write " + path.string() + ": " + error_text(errno));
  std::size_t written = 0;
  while (written < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // Kept before the close, which may change errno.
      const int error = errno;
      ::close(fd);
      return fail("could not write " + path.string() + ": " + error_text(error));
    }
    written += static_cast<std::size_t>(n);
  }
  if (::close(fd) != 0) return fail("could not write " + path.string() + ": " + error_text(errno));
  return {};
}

Result<std::filesystem::path> make_private_folder(const std::filesystem::path& parent,
                                                  std::string_view prefix) {
  // mkdtemp overwrites the six X's in place, so the string must be modifiable and holds the final
  // name afterwards. The folder is open to its owner only.
  std::string pattern = (parent / (std::string(prefix) + "XXXXXX")).string();
  if (!mkdtemp(pattern.data()))
    return fail("could not make a folder in " + parent.string() + ": " + error_text(errno));
  return std::filesystem::path(pattern);
}

// symlink cannot overwrite, so the new link is made beside the old one and renamed over it: the
// name never goes missing.
Result<void> replace_symlink(const std::filesystem::path& link, const std::string& target) {
  // The process number separates programs and the counter separates calls within one: for
  // "current" in process 812, the first name is ".current.tmp-812-0".
  static std::atomic<unsigned> counter{0};
  const std::filesystem::path temporary =
      link.parent_path() /
      ("." + link.filename().string() + ".tmp-" + std::to_string(getpid()) + "-" + std::to_string(counter++));
  if (symlink(target.c_str(), temporary.c_str()) != 0)
    return fail("could not link " + temporary.string() + ": " + error_text(errno));
  if (std::rename(temporary.c_str(), link.c_str()) != 0) {
    const int error = errno;
    unlink(temporary.c_str());
    return fail("could not switch " + link.string() + ": " + error_text(error));
  }
  return {};
}

Result<void> check_writable(const std::filesystem::path& folder) {
  if (access(folder.c_str(), W_OK) != 0)
    return fail(folder.string() + " is not writable: " + error_text(errno));
  return {};
}

bool is_executable(const std::filesystem::path& path) { return access(path.c_str(), X_OK) == 0; }

// Does not wait and does not create the file. The lock lasts as long as the returned descriptor
// stays open, so the caller must hand it to release_lock.
std::optional<int> hold_lock(const std::filesystem::path& path) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return std::nullopt;
  if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    close(fd);
    return std::nullopt;
  }
  return fd;
}

// Closing the descriptor is what drops the flock.
void release_lock(int lock) { close(lock); }

// Tests by taking the lock, so it holds it for a moment when it was free, and a hold_lock made
// just then fails. A missing file counts as not held.
bool lock_held(const std::filesystem::path& path) {
  const std::optional<int> lock = hold_lock(path);
  if (!lock) return errno == EWOULDBLOCK;
  release_lock(*lock);
  return false;
}

}  // namespace vesk::platform
