// Linux: releases unpacked by tar into a per-user installation, switched by renaming a symlink.
#if defined(__linux__)

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>
#include <system_error>

#include "update/install.h"

namespace vesk::update {
namespace fs = std::filesystem;
namespace {

std::string error_text(int error) { return std::strerror(error); }

Result<void> writable(const fs::path& folder) {
  if (access(folder.c_str(), W_OK) != 0)
    return fail(folder.string() + " is not writable: " + error_text(errno));
  return {};
}

// A version is used as a folder name: only SemVer characters, never "." or "..".
bool usable_as_folder(std::string_view version) {
  if (version.empty() || version.size() > 128 || version.front() == '.') return false;
  for (const char c : version) {
    const bool ok = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '.' ||
                    c == '-' || c == '+';
    if (!ok) return false;
  }
  return version.find("..") == std::string_view::npos;
}

std::string read_text(const fs::path& path) {
  std::ifstream file(path, std::ios::binary);
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

std::string first_line(std::string_view text) {
  const std::size_t end = text.find('\n');
  return std::string(text.substr(0, end));
}

const char* tar_program() {
  for (const char* candidate : {"/usr/bin/tar", "/bin/tar"}) {
    if (access(candidate, X_OK) == 0) return candidate;
  }
  return nullptr;
}

// Runs a program from an argument vector (no shell) with a fixed environment, its output and
// errors going to files; fails unless it exits with status 0.
Result<void> run_program(const std::vector<std::string>& arguments, const fs::path& output,
                         const fs::path& errors) {
  std::vector<char*> argv;
  for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  // tar finds gzip through PATH; neither may come from the user's environment.
  char path_variable[] = "PATH=/usr/bin:/bin";
  char locale_variable[] = "LC_ALL=C";
  char* environment[] = {path_variable, locale_variable, nullptr};

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&actions, 2, errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  pid_t pid = -1;
  const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environment);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return fail("could not start " + arguments[0] + ": " + error_text(spawned));
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return fail("could not wait for " + arguments[0] + ": " + error_text(errno));
  }
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    const std::string why = first_line(read_text(errors));
    return fail(arguments[0] + " failed" + (why.empty() ? std::string() : ": " + why));
  }
  return {};
}

// Refuses members that would land outside the folder they are unpacked into.
Result<void> check_member_names(std::string_view listing) {
  while (!listing.empty()) {
    const std::size_t end = listing.find('\n');
    const std::string_view name = listing.substr(0, end);
    listing.remove_prefix(end == std::string_view::npos ? listing.size() : end + 1);
    if (name.starts_with('/')) return fail("the archive holds an absolute path: " + std::string(name));
    for (std::size_t start = 0; start <= name.size();) {
      const std::size_t slash = std::min(name.find('/', start), name.size());
      if (name.substr(start, slash - start) == "..")
        return fail("the archive holds a path with \"..\": " + std::string(name));
      start = slash + 1;
    }
  }
  return {};
}

// After unpacking: only folders, files and symbolic links that stay inside the tree.
Result<void> check_tree(const fs::path& tree) {
  std::error_code error;
  for (auto entry = fs::recursive_directory_iterator(tree, error);
       !error && entry != fs::recursive_directory_iterator(); entry.increment(error)) {
    const fs::file_status status = entry->symlink_status();
    if (fs::is_symlink(status)) {
      const fs::path target = fs::read_symlink(entry->path(), error);
      if (error) break;
      const fs::path resolved = (entry->path().parent_path() / target).lexically_normal();
      const fs::path inside = resolved.lexically_relative(tree);
      if (target.is_absolute() || inside.empty() || *inside.begin() == "..") {
        return fail("the archive holds a link that leaves it: " +
                    entry->path().lexically_relative(tree).string());
      }
    } else if (!fs::is_regular_file(status) && !fs::is_directory(status)) {
      return fail("the archive holds a special file: " + entry->path().lexically_relative(tree).string());
    }
  }
  if (error) return fail("the unpacked release cannot be read: " + error.message());
  const fs::file_status program = fs::symlink_status(tree / "bin" / "vesk");
  if (!fs::is_regular_file(program) || (program.permissions() & fs::perms::owner_exec) == fs::perms::none) {
    return fail("the archive has no program bin/vesk");
  }
  return {};
}

// Removes a folder at the end of its scope unless released.
class Scratch {
 public:
  explicit Scratch(fs::path path) : path_(std::move(path)) {}
  ~Scratch() {
    std::error_code ignored;
    if (!path_.empty()) fs::remove_all(path_, ignored);
  }
  Scratch(const Scratch&) = delete;
  Scratch& operator=(const Scratch&) = delete;
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

Result<void> write_private_file(const fs::path& path, std::string_view bytes) {
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return fail("could not write " + path.string() + ": " + error_text(errno));
  std::size_t written = 0;
  while (written < bytes.size()) {
    const ssize_t n = write(fd, bytes.data() + written, bytes.size() - written);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      const int error = errno;
      close(fd);
      return fail("could not write " + path.string() + ": " + error_text(error));
    }
    written += static_cast<std::size_t>(n);
  }
  if (close(fd) != 0) return fail("could not write " + path.string() + ": " + error_text(errno));
  return {};
}

// Points ROOT/current at versions/<version> in one step.
Result<void> switch_current(const fs::path& root, const std::string& version) {
  static std::atomic<unsigned> counter{0};
  const fs::path link = root / (".current.tmp-" + std::to_string(getpid()) + "-" + std::to_string(counter++));
  const std::string target = "versions/" + version;
  if (symlink(target.c_str(), link.c_str()) != 0)
    return fail("could not link " + link.string() + ": " + error_text(errno));
  if (rename(link.c_str(), (root / "current").c_str()) != 0) {
    const int error = errno;
    unlink(link.c_str());
    return fail("could not switch " + (root / "current").string() + ": " + error_text(error));
  }
  return {};
}

}  // namespace

Result<Installation> find_installation(const fs::path& executable) {
  std::error_code error;
  const fs::path program = fs::canonical(executable, error);
  if (error) return fail("the running program cannot be located: " + error.message());
  const fs::path version_dir = program.parent_path().parent_path();
  const fs::path versions = version_dir.parent_path();
  const fs::path root = versions.parent_path();
  if (program.parent_path().filename() != "bin" || versions.filename() != "versions" || root == versions) {
    return fail(
        "this copy (" + program.string() +
        ") is not a per-user installation that can update itself; expected ROOT/versions/VERSION/bin/" +
        program.filename().string());
  }
  const fs::path current = root / "current";
  const fs::path current_target = fs::canonical(current, error);
  if (!fs::is_symlink(fs::symlink_status(current)) || error || current_target != version_dir) {
    return fail(current.string() + " does not point to the running version " +
                version_dir.filename().string());
  }
  if (Result<void> ok = writable(versions); !ok) return fail(ok.error());
  if (Result<void> ok = writable(root); !ok) return fail(ok.error());
  return Installation{root, version_dir};
}

Result<fs::path> install_release(const Installation& installation, std::string_view version,
                                 std::string_view archive) {
  if (!usable_as_folder(version))
    return fail("the release version \"" + std::string(version) + "\" cannot name a folder");
  const std::string name(version);
  const fs::path versions = installation.root / "versions";
  const fs::path destination = versions / name;
  if (destination == installation.running) return fail("version " + name + " is the one running");
  const char* tar = tar_program();
  if (!tar) return fail("tar is not installed");

  std::string pattern = (versions / (name + ".tmp-XXXXXX")).string();
  if (!mkdtemp(pattern.data()))
    return fail("could not make a folder in " + versions.string() + ": " + error_text(errno));
  Scratch staging{fs::path(pattern)};  // 0700: nobody else sees the archive or the half-unpacked tree
  const fs::path file = staging.path() / "release.tar.gz";
  const fs::path tree = staging.path() / "tree";
  const fs::path listing = staging.path() / "members.txt";
  const fs::path errors = staging.path() / "errors.txt";
  if (Result<void> written = write_private_file(file, archive); !written) return fail(written.error());

  if (Result<void> listed = run_program({tar, "-tzf", file.string()}, listing, errors); !listed) {
    return fail("the archive cannot be read: " + listed.error());
  }
  if (Result<void> names = check_member_names(read_text(listing)); !names) return fail(names.error());
  if (mkdir(tree.c_str(), 0755) != 0)
    return fail("could not make " + tree.string() + ": " + error_text(errno));
  if (Result<void> unpacked = run_program(
          {tar, "-xzf", file.string(), "-C", tree.string(), "--no-same-owner", "--no-same-permissions"},
          "/dev/null", errors);
      !unpacked) {
    return fail("the archive cannot be unpacked: " + unpacked.error());
  }
  if (Result<void> checked = check_tree(tree); !checked) return fail(checked.error());
  chmod(tree.c_str(), 0755);

  // A folder of this version that is not running is a leftover of an earlier attempt.
  std::error_code error;
  fs::remove_all(destination, error);
  if (error) return fail("could not replace " + destination.string() + ": " + error.message());
  if (rename(tree.c_str(), destination.c_str()) != 0) {
    return fail("could not move the release to " + destination.string() + ": " + error_text(errno));
  }
  if (Result<void> switched = switch_current(installation.root, name); !switched) {
    fs::remove_all(destination, error);
    return fail(switched.error());
  }
  return destination / "bin" / "vesk";
}

std::vector<std::string> own_arguments() {
  const std::string text = read_text("/proc/self/cmdline");
  std::vector<std::string> arguments;
  for (std::size_t start = 0; start < text.size();) {
    const std::size_t end = text.find('\0', start);
    arguments.emplace_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return arguments;
}

Result<void> start_after_exit(const fs::path& program, const std::vector<std::string>& arguments) {
  // Everything the child needs is made before fork: after it only async-signal-safe calls.
  const std::string path = program.string();
  std::vector<std::string> copies = arguments.empty() ? std::vector<std::string>{path} : arguments;
  std::vector<char*> argv;
  for (std::string& argument : copies) argv.push_back(argument.data());
  argv.push_back(nullptr);
  const pid_t parent = getpid();
  sigset_t no_signals;
  sigemptyset(&no_signals);

  const pid_t child = fork();
  if (child < 0) return fail("could not start " + path + ": " + error_text(errno));
  if (child == 0) {
    setsid();
    // Held descriptors (the session bus, the display) would keep the old instance alive.
    close_range(3, ~0U, 0);
    sigprocmask(SIG_SETMASK, &no_signals, nullptr);
    const timespec pause{0, 50'000'000};
    while (getppid() == parent) nanosleep(&pause, nullptr);
    execv(path.c_str(), argv.data());
    _exit(127);
  }
  return {};
}

}  // namespace vesk::update

#endif
