// Windows: a release is a signed installer, written to a private folder and started through the
// system's shell; it puts the new version in place and starts it once this program has ended.
#include <algorithm>
#include <string>

#include "platform/system.h"
#include "update/install.h"
#include "util/utf8.h"

namespace vesk::update {
namespace fs = std::filesystem;

Result<Installation> find_installation(const fs::path& executable) {
  std::error_code error;
  if (executable.empty() || !fs::is_regular_file(executable, error))
    return fail("l'emplacement du programme est inconnu");
  return Installation{executable.parent_path(), executable.parent_path()};
}

// Windows programs come from installers, never from a package manager of the system.
bool is_packaged_program(const fs::path&) { return false; }

Result<fs::path> install_release(const Installation&, std::string_view version, std::string_view installer,
                                 const InstallChecks&) {
  // The version names the file: only SemVer characters, never a path.
  const bool usable = !version.empty() && version.size() <= 64 &&
                      version.find("..") == std::string_view::npos &&
                      std::all_of(version.begin(), version.end(), [](char c) {
                        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                               c == '.' || c == '-' || c == '+';
                      });
  if (!usable) return fail("the version " + std::string(version.substr(0, 64)) + " cannot name a file");
  std::error_code error;
  const fs::path temporary = fs::temp_directory_path(error);
  if (error) return fail("no temporary folder: " + error.message());
  // A folder of its own, so that nobody can have put a file under the installer's name first.
  Result<fs::path> folder = platform::make_private_folder(temporary, "vesk-update-");
  if (!folder) return fail(folder.error());
  const fs::path file = *folder / utf8::to_path("vesk-" + std::string(version) + "-installer.exe");
  if (Result<void> written = platform::write_private_file(file, installer); !written)
    return fail(written.error());
  return file;
}

Result<void> hand_over(const fs::path& installer) { return platform::start_with_shell(installer); }

// The installer replaces the program in place: there is no trial to watch or undo.
bool undo_unwatched_trial(const fs::path&, const std::vector<std::string>&) { return false; }

void confirm_started(const fs::path&) {}

int watch_new_version(const fs::path&, const std::vector<std::string>&, std::chrono::milliseconds) {
  return 2;
}

std::optional<std::string> take_rollback_notice(const fs::path&) { return std::nullopt; }

}  // namespace vesk::update
