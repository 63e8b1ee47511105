#pragma once
// Putting a verified release in place: the installation layout of an update, one source file per
// system (install_linux.cpp, install_windows.cpp) over the services of platform/system.h. Error texts are plain English,
// except find_installation's, which the update check shows as they are.
//
// Linux layout, per user, so that switching versions is one rename:
//   ROOT/versions/VERSION/bin/vesk   each release as `cmake --install` lays out a prefix
//   ROOT/current -> versions/VERSION the running release; launchers start ROOT/current/bin/vesk
// A release archive is a .tar.gz of such a prefix.
//
// Windows: a release is a signed installer. It is written to a new private folder in the
// temporary folder and started; it replaces the installation the program runs from.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "util/result.h"

namespace vesk::update {

struct Installation {
  std::filesystem::path root;
  std::filesystem::path running;  // ROOT/versions/<running version>
};

// The installation the given program belongs to, when it can replace itself; checked before an
// update is offered and again before anything is downloaded. The error says why not, in French.
Result<Installation> find_installation(const std::filesystem::path& executable);

// Whether a program's (canonical) path is one a system package installs: such a copy is updated
// by the package manager and is never offered an update of its own.
bool is_packaged_program(const std::filesystem::path& program);

struct InstallChecks {
  std::string running_version;
  std::chrono::milliseconds version_limit{0};  // for the new program's --version
  std::uint64_t max_unpacked_bytes = 0;        // the sum of the sizes the archive lists
};

// Unpacks a verified archive beside the running version and makes it current once its program
// reports the offered version, newer than the running one. Returns the program to start. On
// failure nothing visible changes: `current` still names the running one.
Result<std::filesystem::path> install_release(const Installation& installation, std::string_view version,
                                              std::string_view archive, const InstallChecks& checks);

// What follows a successful install_release, before the program quits: Linux starts the new
// program once this process has ended, watched by this one; Windows opens the installer through
// the system's shell, and the installer starts the new version.
Result<void> hand_over(const std::filesystem::path& installed);

// A switched-to version is on trial until its program shows its first window: ROOT/update-trial
// names the previous and the new version; the new one confirms with versions/NEW/.started. A
// watchdog started before the switch puts the previous one back when no confirmation comes.
inline constexpr std::string_view TRIAL_FILE = "update-trial";
inline constexpr std::string_view ROLLED_BACK_FILE = "update-rolled-back";
inline constexpr std::string_view STARTED_MARKER = ".started";
// The argument that makes the old program the watchdog of the new one.
inline constexpr std::string_view WATCH_ARGUMENT = "--watch-update";

// The watchdog holds a lock on the trial file while it watches. A version on trial that starts
// unwatched (the watchdog was killed, or never ran) gets one start, marked by
// versions/NEW/.attempted; a second unconfirmed start is undone.
inline constexpr std::string_view ATTEMPTED_MARKER = ".attempted";
// At start-up, before anything else: true when this program's version was undone (`current`
// back to the previous one, a notice left, the previous program started with `arguments`); the
// caller then ends.
bool undo_unwatched_trial(const std::filesystem::path& executable, const std::vector<std::string>& arguments);

// Called by a program once its first window is shown; nothing when it is not on trial.
void confirm_started(const std::filesystem::path& executable);
// The watchdog: starts the new program and waits up to `limit` for its confirmation; without it
// (or when the program ends first) switches `current` back, leaves a notice and starts the
// previous program. Returns the exit status.
int watch_new_version(const std::filesystem::path& new_program, const std::vector<std::string>& arguments,
                      std::chrono::milliseconds limit);
// The French notice of a rollback, once; null when there was none.
std::optional<std::string> take_rollback_notice(const std::filesystem::path& executable);

// What a failed tool said, without the lines that only announce the failure; empty when nothing
// else was said.
std::string tool_failure_reason(std::string_view errors);

// The total of the sizes in a verbose listing (`tar -tv`), or why it cannot be read.
Result<std::uint64_t> listed_size(std::string_view verbose_listing);

}  // namespace vesk::update
