#pragma once
// Operating-system services used by the portable core: per-user folders, files, links and
// processes. Error texts are plain English.
// platform/linux/ provides them for Linux desktops, platform/windows/ for Windows.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "util/result.h"

namespace vesk::platform {

// The system's per-user configuration folder (Linux: $XDG_CONFIG_HOME, else ~/.config; Windows:
// the roaming application-data folder).
std::optional<std::filesystem::path> user_config_base();

// The user's Downloads folder (Linux: XDG_DOWNLOAD_DIR of user-dirs.dirs; Windows: the known
// folder); null when unknown.
std::optional<std::filesystem::path> downloads_dir();

// An environment variable's value in UTF-8 (Windows reads the UTF-16 environment: the narrow one is
// in the ANSI code page); null when unset.
std::optional<std::string> environment_variable(const std::string& name);

// Writes bytes to a new file at path (mode 0600, a stale file or link there removed first,
// never followed) and flushes them to stable storage.
bool write_file_durably(const std::filesystem::path& path, std::string_view bytes);

// Renames from over to, replacing an existing file in one step.
bool replace_file(const std::filesystem::path& from, const std::filesystem::path& to);

// What tells one version of a file from another without reading it.
struct FileIdentity {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  std::uint64_t size = 0;
  std::int64_t modified_ns = 0;
  friend bool operator==(const FileIdentity&, const FileIdentity&) = default;
};
// Null when nothing is at path (links are not followed).
std::optional<FileIdentity> file_identity(const std::filesystem::path& path);
// Gives the file at from a second name (a hard link, else a copy); fails when to exists.
bool keep_copy(const std::filesystem::path& from, const std::filesystem::path& to);

// Creates path, readable by its owner only, with bytes; fails when it exists.
Result<void> write_private_file(const std::filesystem::path& path, std::string_view bytes);
// Creates path empty with the mode of any new document (the umask's); fails when it exists.
Result<void> create_new_file(const std::filesystem::path& path);
// Makes a new folder in parent that only its owner may enter, named prefix and a random end.
Result<std::filesystem::path> make_private_folder(const std::filesystem::path& parent,
                                                  std::string_view prefix);
// Points the symbolic link at target in one step, replacing what it named.
Result<void> replace_symlink(const std::filesystem::path& link, const std::string& target);
// Fails, saying why, unless this process may create entries in folder.
Result<void> check_writable(const std::filesystem::path& folder);
bool is_executable(const std::filesystem::path& path);

// The proxies the desktop's settings (and the environment) give for an address, in order, as
// URLs or "direct://" (Linux: GIO's proxy resolver, which also runs PAC scripts). Blocks: call it
// from a worker.
std::vector<std::string> system_proxies(const std::string& address);

// Takes an exclusive lock on an existing file, held until release_lock or the end of the process
// (killed or not); not inherited by programs it starts. Null when the file cannot be locked.
std::optional<int> hold_lock(const std::filesystem::path& path);
void release_lock(int lock);
// Whether some process holds that lock on the file.
bool lock_held(const std::filesystem::path& path);

// The running program's file, as a path that leads to it (Linux: the /proc/self/exe link).
std::filesystem::path own_program();
// This process's own arguments, program path first, in UTF-8.
std::vector<std::string> own_arguments();
// main's arguments in UTF-8 (Windows reads them again from the system: argv is in the ANSI code page).
std::vector<std::string> program_arguments(int argc, char** argv);
// Starts program with arguments (argument 0 first) once this process has ended, so the new
// instance does not hand itself over to the old one.
Result<void> start_after_exit(const std::filesystem::path& program,
                              const std::vector<std::string>& arguments);
// Opens a file with the system's shell ("open", in a normal window); on Windows, how an installer
// is started.
Result<void> start_with_shell(const std::filesystem::path& file);
// Starts a program (argument 0 first) in a session of its own with this process's environment;
// returns its process id. It is not waited for.
Result<int> start_program(const std::vector<std::string>& arguments);
// Whether a program started by start_program has ended (it is then reaped).
bool has_ended(int pid);
void kill_program(int pid);

// Runs a program from an argument vector (no shell) with a fixed environment, its input empty
// and its output and errors going to files; fails unless it exits with status 0. A program still
// running after `limit` is killed. The failure names the exit status; what the program printed
// stays in `errors` for the caller to judge.
Result<void> run_program(const std::vector<std::string>& arguments, const std::filesystem::path& output,
                         const std::filesystem::path& errors,
                         std::optional<std::chrono::milliseconds> limit = std::nullopt);

}  // namespace vesk::platform
