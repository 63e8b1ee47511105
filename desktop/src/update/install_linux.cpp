// Linux: releases unpacked by tar into a per-user installation, switched by renaming a symlink.
#if defined(__linux__)

#include "update/install.h"

#include <fstream>
#include <sstream>
#include <system_error>

#include "platform/system.h"

namespace vesk::update {
namespace fs = std::filesystem;
namespace {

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

const char* tar_program() {
  for (const char* candidate : {"/usr/bin/tar", "/bin/tar"}) {
    if (platform::is_executable(candidate)) return candidate;
  }
  return nullptr;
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
  if (Result<void> ok = platform::check_writable(versions); !ok) return fail(ok.error());
  if (Result<void> ok = platform::check_writable(root); !ok) return fail(ok.error());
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

  Result<fs::path> folder = platform::make_private_folder(versions, name + ".tmp-");
  if (!folder) return fail(folder.error());
  Scratch staging{folder.value()};  // 0700: nobody else sees the archive or the half-unpacked tree
  const fs::path file = staging.path() / "release.tar.gz";
  const fs::path tree = staging.path() / "tree";
  const fs::path listing = staging.path() / "members.txt";
  const fs::path errors = staging.path() / "errors.txt";
  if (Result<void> written = platform::write_private_file(file, archive); !written)
    return fail(written.error());

  if (Result<void> listed = platform::run_program({tar, "-tzf", file.string()}, listing, errors); !listed) {
    return fail("the archive cannot be read: " + listed.error());
  }
  if (Result<void> names = check_member_names(read_text(listing)); !names) return fail(names.error());
  std::error_code error;
  if (fs::create_directory(tree, error); error)
    return fail("could not make " + tree.string() + ": " + error.message());
  if (Result<void> unpacked = platform::run_program(
          {tar, "-xzf", file.string(), "-C", tree.string(), "--no-same-owner", "--no-same-permissions"},
          "/dev/null", errors);
      !unpacked) {
    return fail("the archive cannot be unpacked: " + unpacked.error());
  }
  if (Result<void> checked = check_tree(tree); !checked) return fail(checked.error());
  fs::permissions(tree, fs::perms(0755), error);

  // A folder of this version that is not running is a leftover of an earlier attempt.
  fs::remove_all(destination, error);
  if (error) return fail("could not replace " + destination.string() + ": " + error.message());
  if (fs::rename(tree, destination, error); error) {
    return fail("could not move the release to " + destination.string() + ": " + error.message());
  }
  if (Result<void> switched = platform::replace_symlink(installation.root / "current", "versions/" + name);
      !switched) {
    fs::remove_all(destination, error);
    return fail(switched.error());
  }
  return destination / "bin" / "vesk";
}

}  // namespace vesk::update

#endif
