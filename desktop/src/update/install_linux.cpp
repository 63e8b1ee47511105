// Linux: releases unpacked by tar into a per-user installation, switched by renaming a symlink.
#if defined(__linux__)

#include "update/install.h"

#include <cctype>
#include <charconv>
#include <fstream>
#include <sstream>
#include <system_error>

#include "platform/system.h"
#include "update/service.h"

namespace vesk::update {
namespace fs = std::filesystem;
namespace {

// A version is used as a folder name: only SemVer characters, never "." or "..".
bool usable_as_folder(std::string_view version) {
  // A leading dot is refused along with the empty and the over-long name. "1.3.0-rc.1+5" passes;
  // "1..3" has only permitted characters and is caught by the last test.
  if (version.empty() || version.size() > 128 || version.front() == '.') return false;
  for (const char c : version) {
    const bool ok = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '.' ||
                    c == '-' || c == '+';
    if (!ok) return false;
  }
  return version.find("..") == std::string_view::npos;
}

// A file that cannot be opened reads as empty text, so callers cannot tell it from an empty file.
std::string read_text(const fs::path& path) {
  std::ifstream file(path, std::ios::binary);
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

// Fixed locations, so the PATH of the environment has no say in which tar runs. Null when neither
// is executable.
const char* tar_program() {
  for (const char* candidate : {"/usr/bin/tar", "/bin/tar"}) {
    if (platform::is_executable(candidate)) return candidate;
  }
  return nullptr;
}

// Refuses members that would land outside the folder they are unpacked into.
Result<void> check_member_names(std::string_view listing) {
  // Reads the names tar lists, one per line, before anything is unpacked. Names say nothing about
  // where links lead; check_tree looks at that after unpacking.
  while (!listing.empty()) {
    const std::size_t end = listing.find('\n');
    const std::string_view name = listing.substr(0, end);
    listing.remove_prefix(end == std::string_view::npos ? listing.size() : end + 1);
    if (name.starts_with('/')) return fail("the archive holds an absolute path: " + std::string(name));
    // Compares whole path components, so "a..b" passes. In "a/../b" the first pass sees "a" and
    // moves to position 2, where the second sees "..". The last component ends at name.size(),
    // which puts `start` past the end and stops the loop.
    for (std::size_t start = 0; start <= name.size();) {
      const std::size_t slash = std::min(name.find('/', start), name.size());
      if (name.substr(start, slash - start) == "..")
        return fail("the archive holds a path with \"..\": " + std::string(name));
      start = slash + 1;
    }
  }
  return {};
}

// After unpacking: only folders, files and symbolic links whose resolved target stays inside the
// tree. Resolving, not reading the text: a chain through another link of the tree may climb out.
Result<void> check_tree(const fs::path& tree) {
  // The root is made canonical because link targets are resolved the same way below; comparing a
  // resolved path with an unresolved one would misjudge links when a parent folder is itself a
  // link.
  std::error_code error;
  const fs::path root = fs::canonical(tree, error);
  if (error) return fail("the unpacked release cannot be read: " + error.message());
  // The iterator does not descend into linked folders. A failed step ends the loop with `error`
  // set, which the test after the loop turns into a failure, so a partly walked tree is not
  // accepted.
  for (auto entry = fs::recursive_directory_iterator(tree, error);
       !error && entry != fs::recursive_directory_iterator(); entry.increment(error)) {
    const fs::file_status status = entry->symlink_status();
    const std::string name = entry->path().lexically_relative(tree).string();
    if (fs::is_symlink(status)) {
      const fs::path target = fs::read_symlink(entry->path(), error);
      if (error) break;
      std::error_code unresolved;
      const fs::path resolved = fs::weakly_canonical(entry->path(), unresolved);
      const fs::path inside = resolved.lexically_relative(root);
      // With root /r/tree, a link resolving to /r/tree/lib/x gives "lib/x" and passes, while
      // /r/other gives "../other" and fails. An absolute target is refused even when it points
      // inside, because the tree is renamed later and the link would then name the old place.
      if (target.is_absolute() || unresolved || inside.empty() || *inside.begin() == "..") {
        return fail("the archive holds a link that leaves it: " + name);
      }
    } else if (!fs::is_regular_file(status) && !fs::is_directory(status)) {
      return fail("the archive holds a special file: " + name);
    }
  }
  if (error) return fail("the unpacked release cannot be read: " + error.message());
  // Uses the status of the entry itself, so bin/vesk must be a real file and not a link, with the
  // owner's execute bit set. install_release runs it right after this check.
  const fs::file_status program = fs::symlink_status(tree / "bin" / "vesk");
  if (!fs::is_regular_file(program) || (program.permissions() & fs::perms::owner_exec) == fs::perms::none) {
    return fail("the archive has no program bin/vesk");
  }
  return {};
}

std::string_view trimmed(std::string_view text) {
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front()))) text.remove_prefix(1);
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.remove_suffix(1);
  return text;
}

// A failed step, with what its tool said when it said anything useful.
Error tool_failure(std::string what, const Result<void>& run, const fs::path& errors) {
  // Falls back to the runner's own error when the tool wrote nothing useful. Call it only with a
  // failed `run`, and while the staging folder that holds `errors` still exists.
  const std::string reason = tool_failure_reason(read_text(errors));
  return fail(what + ": " + (reason.empty() ? run.error() : reason));
}

// Removes a folder at the end of its scope unless released.
class Scratch {
 public:
  explicit Scratch(fs::path path) : path_(std::move(path)) {}
  ~Scratch() {
    // Cleanup errors are dropped: the destructor also runs on failure paths, where the error being
    // returned matters more.
    std::error_code ignored;
    if (!path_.empty()) fs::remove_all(path_, ignored);
  }
  // Two copies would both delete the same folder.
  Scratch(const Scratch&) = delete;
  Scratch& operator=(const Scratch&) = delete;
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

}  // namespace

// Joins the useful lines with "; ". "tar: x: Cannot open" followed by "tar: Error is not
// recoverable: exiting now" gives just the first.
std::string tool_failure_reason(std::string_view errors) {
  std::string reason;
  while (!errors.empty()) {
    const std::size_t end = errors.find('\n');
    const std::string_view line = trimmed(errors.substr(0, end));
    errors.remove_prefix(end == std::string_view::npos ? errors.size() : end + 1);
    // GNU tar's closing lines only repeat that something went wrong.
    if (line.empty() || line.starts_with("tar: Exiting with failure status") ||
        line.starts_with("tar: Error is not recoverable") || line.starts_with("tar: Child returned status")) {
      continue;
    }
    // Tested before a line is added, so the text can pass 400 by the length of one line, and the
    // ellipsis appears only when a useful line is really left out.
    if (reason.size() > 400) return reason + "; …";
    reason += (reason.empty() ? "" : "; ") + std::string(line);
  }
  return reason;
}

Result<std::uint64_t> listed_size(std::string_view listing) {
  std::uint64_t total = 0;
  while (!listing.empty()) {
    const std::size_t end = listing.find('\n');
    std::string_view line = listing.substr(0, end);
    listing.remove_prefix(end == std::string_view::npos ? listing.size() : end + 1);
    if (trimmed(line).empty()) continue;
    // "MODE OWNER/GROUP SIZE DATE TIME NAME": the third field.
    std::string_view size;
    // Each pass skips spaces, then takes the text up to the next space, so column padding does no
    // harm. For "-rw-r--r-- u/g  1234 ..." the passes leave the mode, the owner and then "1234" in
    // `size`. A line with too few fields leaves it empty, which is refused below.
    for (int field = 0; field < 3; ++field) {
      line = line.substr(std::min(line.size(), line.find_first_not_of(' ')));
      const std::size_t space = std::min(line.size(), line.find(' '));
      size = line.substr(0, space);
      line.remove_prefix(space);
    }
    std::uint64_t bytes = 0;
    const auto [stop, error] = std::from_chars(size.data(), size.data() + size.size(), bytes);
    // The entire field must be a number: "12k", or the "8,1" tar shows for a device, makes the
    // whole listing unreadable rather than counting as 12 or 8.
    if (size.empty() || error != std::errc() || stop != size.data() + size.size())
      return fail("the archive's listing is unreadable");
    // Compared by subtraction because the sum itself could wrap around to a small total and pass
    // the caller's limit.
    if (bytes > UINT64_MAX - total) return fail("the archive's listing is unreadable");
    total += bytes;
  }
  return total;
}

Result<Installation> find_installation(const fs::path& executable) {
  std::error_code error;
  // Resolving links first turns ROOT/current/bin/vesk into ROOT/versions/1.2.0/bin/vesk; the
  // folders below are then found by climbing from there: versions/1.2.0, versions, ROOT.
  const fs::path program = fs::canonical(executable, error);
  if (error) return fail("le programme en cours est introuvable (" + executable.string() + ")");
  const fs::path version_dir = program.parent_path().parent_path();
  const fs::path versions = version_dir.parent_path();
  const fs::path root = versions.parent_path();
  if (program.parent_path().filename() != "bin" || versions.filename() != "versions" || root == versions) {
    return fail(program.string() +
                " n'est pas dans une installation personnelle (RACINE/versions/VERSION/bin/" +
                program.filename().string() + ")");
  }
  const fs::path current = root / "current";
  const fs::path current_target = fs::canonical(current, error);
  // install_release switches versions by replacing this link, so it must be a link and must name
  // the running version. Once an update has been switched to, the old program still running fails
  // here.
  if (!fs::is_symlink(fs::symlink_status(current)) || error || current_target != version_dir) {
    return fail(current.string() + " ne désigne pas la version en cours " + version_dir.filename().string());
  }
  // Both are written to: versions receives the staging folder and the new release, the root
  // receives the trial file and the replaced link.
  for (const fs::path& folder : {versions, root}) {
    if (!platform::check_writable(folder))
      return fail("le dossier " + folder.string() + " n'est pas modifiable");
  }
  return Installation{root, version_dir};
}

bool is_packaged_program(const fs::path& program) {
  // Packages own /usr except /usr/local, which is the administrator's own.
  const fs::path path = program.lexically_normal();
  // The first element of an absolute path is "/" itself. "/usr/bin/vesk" gives true;
  // "/usr/local/bin/vesk", "/opt/vesk" and "/usr" alone give false.
  auto part = path.begin();
  if (part == path.end() || *part != "/" || ++part == path.end() || *part != "usr") return false;
  return ++part != path.end() && *part != "local";
}

Result<fs::path> install_release(const Installation& installation, std::string_view version,
                                 std::string_view archive, const InstallChecks& checks) {
  // Comes first because the version becomes part of several paths below, one of which is deleted
  // recursively.
  if (!usable_as_folder(version))
    return fail("the release version \"" + std::string(version) + "\" cannot name a folder");
  const std::string name(version);
  const fs::path versions = installation.root / "versions";
  const fs::path destination = versions / name;
  // Without this, the removal of an existing destination further down would delete the program
  // that is running.
  if (destination == installation.running) return fail("version " + name + " is the one running");
  const char* tar = tar_program();
  if (!tar) return fail("tar is not installed");

  // Made inside versions rather than in the temporary folder, so that the final rename stays on
  // one file system and needs no copy.
  Result<fs::path> folder = platform::make_private_folder(versions, name + ".tmp-");
  if (!folder) return fail(folder.error());
  Scratch staging{folder.value()};  // 0700: nobody else sees the archive or the half-unpacked tree
  const fs::path file = staging.path() / "release.tar.gz";
  const fs::path tree = staging.path() / "tree";
  const fs::path listing = staging.path() / "members.txt";
  const fs::path errors = staging.path() / "errors.txt";
  if (Result<void> written = platform::write_private_file(file, archive); !written)
    return fail(written.error());

  // First of two listings: plain names for the path check. The second adds sizes and overwrites
  // the same file.
  if (Result<void> listed = platform::run_program({tar, "-tzf", file.string()}, listing, errors); !listed) {
    return tool_failure("the archive cannot be read", listed, errors);
  }
  if (Result<void> names = check_member_names(read_text(listing)); !names) return fail(names.error());
  // The size comes from the listing, so an archive that would fill the disk is never unpacked.
  if (Result<void> listed = platform::run_program({tar, "-tvzf", file.string()}, listing, errors); !listed) {
    return tool_failure("the archive cannot be read", listed, errors);
  }
  Result<std::uint64_t> size = listed_size(read_text(listing));
  if (!size) return fail(size.error());
  if (*size > checks.max_unpacked_bytes) {
    return fail("the archive would unpack to " + std::to_string(*size) + " bytes, more than the " +
                std::to_string(checks.max_unpacked_bytes) + " allowed");
  }
  std::error_code error;
  if (fs::create_directory(tree, error); error)
    return fail("could not make " + tree.string() + ": " + error.message());
  // These options leave the files owned by the current user and under its umask even when run as
  // root, where tar would otherwise restore what the archive records.
  if (Result<void> unpacked = platform::run_program(
          {tar, "-xzf", file.string(), "-C", tree.string(), "--no-same-owner", "--no-same-permissions"},
          "/dev/null", errors);
      !unpacked) {
    return tool_failure("the archive cannot be unpacked", unpacked, errors);
  }
  if (Result<void> checked = check_tree(tree); !checked) return fail(checked.error());
  fs::permissions(tree, fs::perms(0755), error);

  // The program itself says which release it is: a signed old archive offered under a new
  // number is not installed.
  const fs::path said = staging.path() / "version.txt";
  // Runs only after check_tree has accepted the program, and under a time limit so that one that
  // hangs cannot block the update.
  if (Result<void> ran = platform::run_program({(tree / "bin" / "vesk").string(), "--version"}, said, errors,
                                               checks.version_limit);
      !ran) {
    return tool_failure("the new program does not tell its version", ran, errors);
  }
  if (Result<void> same = check_release_version(version, trimmed(read_text(said)), checks.running_version);
      !same) {
    return fail(same.error());
  }

  // A folder of this version that is not running is a leftover of an earlier attempt.
  fs::remove_all(destination, error);
  if (error) return fail("could not replace " + destination.string() + ": " + error.message());
  // Moves the tree out of the staging folder, so the Scratch cleanup on return removes the archive
  // and listings but not the release.
  if (fs::rename(tree, destination, error); error) {
    return fail("could not move the release to " + destination.string() + ": " + error.message());
  }
  // The trial is recorded before the switch, so a new program that never confirms is undone.
  const fs::path trial = installation.root / TRIAL_FILE;
  fs::remove(trial, error);
  // Holds the previous version, then the new one, each on its line: "1.2.0\n1.3.0\n". Both are
  // folder names under versions.
  if (Result<void> written =
          platform::write_private_file(trial, installation.running.filename().string() + "\n" + name + "\n");
      !written) {
    fs::remove_all(destination, error);
    return fail(written.error());
  }
  // The switch is the last step, so each failure before it leaves `current` as it was. The target
  // is relative to ROOT. When switching fails, the trial record goes too, since it would name a
  // version that never became current.
  if (Result<void> switched = platform::replace_symlink(installation.root / "current", "versions/" + name);
      !switched) {
    fs::remove(trial, error);
    fs::remove_all(destination, error);
    return fail(switched.error());
  }
  return destination / "bin" / "vesk";
}

}  // namespace vesk::update

#endif
