// Linux: the trial of a new version and its undoing, over the layout of install_linux.cpp.
#if defined(__linux__)

#include <algorithm>
#include <chrono>
#include <fstream>
#include <sstream>
#include <system_error>
#include <thread>

#include "platform/system.h"
#include "update/install.h"

namespace vesk::update {
namespace fs = std::filesystem;
namespace {

// Where a program sits: the folder holding "versions" and "current", and the name of its version
// folder.
struct Place {
  fs::path root;
  std::string version;
};

// ROOT and VERSION of ROOT/versions/VERSION/bin/vesk.
std::optional<Place> place_of(const fs::path& executable) {
  std::error_code error;
  // canonical resolves symbolic links, so a start through "current" is traced to the real version
  // folder: /opt/v/versions/1.4.0/bin/vesk gives root /opt/v and version 1.4.0. A path that does
  // not exist gives null.
  const fs::path program = fs::canonical(executable, error);
  if (error) return std::nullopt;
  const fs::path version_dir = program.parent_path().parent_path();
  if (program.parent_path().filename() != "bin" || version_dir.parent_path().filename() != "versions")
    return std::nullopt;
  return Place{version_dir.parent_path().parent_path(), version_dir.filename().string()};
}

// The two lines of a trial or notice file: first, second.
std::optional<std::pair<std::string, std::string>> read_pair(const fs::path& path) {
  std::ifstream file(path);
  std::string first, second;
  // A missing file fails at the first getline, so it reads like an empty or half-written one.
  if (!std::getline(file, first) || !std::getline(file, second) || first.empty() || second.empty())
    return std::nullopt;
  return std::pair{first, second};
}

// Puts the previous version back and leaves the notice its program shows.
bool roll_back(const Place& place, const std::string& previous) {
  // The link goes first: if it cannot be switched, the trial file stays and the trial is still
  // open. The notice names the failed version first and the restored one second, the reverse of
  // the trial file.
  if (!platform::replace_symlink(place.root / "current", "versions/" + previous)) return false;
  std::error_code ignored;
  fs::remove(place.root / TRIAL_FILE, ignored);
  std::ofstream(place.root / ROLLED_BACK_FILE) << place.version << "\n" << previous << "\n";
  return true;
}

}  // namespace

// Undoes an unwatched trial on its second start. The first start writes the attempted marker and
// goes on; if the trial file is still there next time, confirm_started did not end the trial, so
// the previous version comes back with the same arguments. True means the link was switched,
// whatever came of starting the old program.
bool undo_unwatched_trial(const fs::path& executable, const std::vector<std::string>& arguments) {
  const std::optional<Place> place = place_of(executable);
  if (!place) return false;
  const fs::path trial_file = place->root / TRIAL_FILE;
  const auto trial = read_pair(trial_file);
  // A held lock means watch_new_version is at work and decides the outcome itself.
  if (!trial || trial->second != place->version || platform::lock_held(trial_file)) return false;
  const fs::path attempted = place->root / "versions" / place->version / ATTEMPTED_MARKER;
  if (!fs::exists(attempted)) {
    std::ofstream(attempted) << "1\n";
    return false;
  }
  if (!roll_back(*place, trial->first)) return false;
  std::vector<std::string> command{(place->root / "versions" / trial->first / "bin" / "vesk").string()};
  command.insert(command.end(), arguments.begin(), arguments.end());
  (void)platform::start_program(command);
  return true;
}

// Ends the trial from inside the new version. watch_new_version polls for the marker, and without
// the trial file undo_unwatched_trial does nothing on later starts.
void confirm_started(const fs::path& executable) {
  const std::optional<Place> place = place_of(executable);
  if (!place) return;
  const auto trial = read_pair(place->root / TRIAL_FILE);
  if (!trial || trial->second != place->version) return;
  std::ofstream(place->root / "versions" / place->version / STARTED_MARKER) << "ok\n";
  std::error_code ignored;
  fs::remove(place->root / TRIAL_FILE, ignored);
}

// Returns 0 when the new version confirmed its start or the previous one was started again. A
// version that is not on trial is started without being watched.
int watch_new_version(const fs::path& new_program, const std::vector<std::string>& arguments,
                      std::chrono::milliseconds limit) {
  const std::optional<Place> place = place_of(new_program);
  if (!place) return 1;
  const auto trial = read_pair(place->root / TRIAL_FILE);
  // Held while this watches (the system drops it if this process is killed): a new program that
  // starts while it is held is watched.
  struct Lock {
    std::optional<int> fd;
    ~Lock() {
      if (fd) platform::release_lock(*fd);
    }
  } lock;
  // Lock and marker come before the start: the new program looks at the lock, and if this watcher
  // is killed, the marker makes the next unwatched start roll back.
  if (trial && trial->second == place->version) {
    lock.fd = platform::hold_lock(place->root / TRIAL_FILE);
    std::ofstream(place->root / "versions" / place->version / ATTEMPTED_MARKER) << "1\n";
  }
  std::vector<std::string> command{new_program.string()};
  command.insert(command.end(), arguments.begin(), arguments.end());
  Result<int> started = platform::start_program(command);
  if (!trial || trial->second != place->version) return started ? 0 : 1;

  const fs::path marker = place->root / "versions" / place->version / STARTED_MARKER;
  const auto deadline = std::chrono::steady_clock::now() + limit;
  bool ended = !started;
  // A failed start skips the loop, so *started is not read without a value. A limit of 30 seconds
  // gives about 300 looks.
  while (!ended && !fs::exists(marker) && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    ended = platform::has_ended(*started);
  }
  std::error_code ignored;
  // Looked for once more, since the program may have written it during the last sleep or just
  // before ending.
  if (fs::exists(marker)) {
    fs::remove(place->root / TRIAL_FILE, ignored);
    return 0;
  }
  // A program that shows no window in time would keep the single-instance name from the old one.
  if (started && !ended) platform::kill_program(*started);

  const std::string& previous = trial->first;
  if (!roll_back(*place, previous)) return 1;
  Result<int> old =
      platform::start_program({(place->root / "versions" / previous / "bin" / "vesk").string()});
  return old ? 0 : 1;
}

// The file is removed before its content is judged, so a notice is shown once and one meant for
// another version is dropped.
std::optional<std::string> take_rollback_notice(const fs::path& executable) {
  const std::optional<Place> place = place_of(executable);
  if (!place) return std::nullopt;
  const fs::path file = place->root / ROLLED_BACK_FILE;
  const auto notice = read_pair(file);
  std::error_code ignored;
  fs::remove(file, ignored);
  if (!notice || notice->second != place->version) return std::nullopt;
  return "La version " + notice->first.substr(0, 64) +
         " n'a pas démarré correctement : Vesk est revenu à la version " + notice->second.substr(0, 64) + ".";
}

Result<void> hand_over(const fs::path& program) {
  // The old program watches the new one's first start, and puts itself back when it fails.
  std::error_code error;
  const std::filesystem::path old_program = std::filesystem::canonical(platform::own_program(), error);
  if (error) return fail("the running program cannot be located: " + error.message());
  std::vector<std::string> arguments = platform::own_arguments();
  arguments.erase(arguments.begin(), arguments.begin() + std::min<std::size_t>(1, arguments.size()));
  // For "vesk a.txt" the list becomes old program, watch argument, new program, a.txt: the user's
  // arguments travel on to the new version.
  arguments.insert(arguments.begin(), {old_program.string(), std::string(WATCH_ARGUMENT), program.string()});
  if (Result<void> started = platform::start_after_exit(old_program, arguments); !started) return started;
  return {};
}

}  // namespace vesk::update

#endif
