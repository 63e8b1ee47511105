/*
 * Reads this process's program and arguments from /proc, and starts other programs. A program can
 * be started and left running, with its pid returned for later checking or killing; started by a
 * forked child once this process has ended; or run to its end with its output sent to files and an
 * optional time limit. Started programs are children of this process, so whoever keeps a pid must
 * have it collected by has_ended or kill_program.
 */
#include "platform/system.h"
// Processes: this one's own program and arguments, and the programs it starts.

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

extern char** environ;

namespace vesk::platform {
namespace fs = std::filesystem;
namespace {

std::string error_text(int error) { return std::strerror(error); }

// Reads to the end instead of asking for the size, which /proc files give as 0. A file that cannot
// be opened reads as empty.
std::string read_text(const fs::path& path) {
  std::ifstream file(path, std::ios::binary);
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

}  // namespace

// The kernel resolves this link for the process that uses it: in another program it would name
// that program.
std::filesystem::path own_program() { return "/proc/self/exe"; }

// Each argument ends in a zero byte, so "a\0\0b\0" gives a, an empty argument and b, with no extra
// one after the last zero.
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

std::vector<std::string> program_arguments(int argc, char** argv) {
  return std::vector<std::string>(argv, argv + argc);
}

// Success means xdg-open was started, not that the file opened.
Result<void> start_with_shell(const fs::path& file) {
  Result<int> started = start_program({"/usr/bin/xdg-open", file.string()});
  if (!started) return fail(started.error());
  return {};
}

Result<void> start_after_exit(const fs::path& program, const std::vector<std::string>& arguments) {
  // Everything the child needs is made before fork: after it only async-signal-safe calls.
  const std::string path = program.string();
  std::vector<std::string> copies = arguments.empty() ? std::vector<std::string>{path} : arguments;
  std::vector<char*> argv;
  // argv points into copies, which must not change from here on.
  for (std::string& argument : copies) argv.push_back(argument.data());
  argv.push_back(nullptr);
  // Taken before fork: if this process ends before the child first looks, getppid already differs
  // and the wait ends at once.
  const pid_t parent = getpid();
  sigset_t no_signals;
  sigemptyset(&no_signals);

  const pid_t child = fork();
  if (child < 0) return fail("could not start " + path + ": " + error_text(errno));
  if (child == 0) {
    setsid();
    // Held descriptors (the session bus, the display) would keep the old instance alive.
    close_range(3, ~0U, 0);
    // The signal mask survives exec, so signals blocked here would stay blocked in the new
    // program.
    sigprocmask(SIG_SETMASK, &no_signals, nullptr);
    const timespec pause{0, 50'000'000};
    while (getppid() == parent) nanosleep(&pause, nullptr);
    execv(path.c_str(), argv.data());
    // Reached only when execv fails. _exit skips the exit handlers and buffered output inherited
    // from the parent.
    _exit(127);
  }
  return {};
}

// arguments[0] must be there and hold a path, since posix_spawn does not search PATH.
Result<int> start_program(const std::vector<std::string>& arguments) {
  std::vector<char*> argv;
  for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);
  pid_t pid = -1;
  const int spawned = posix_spawn(&pid, argv[0], nullptr, &attributes, argv.data(), environ);
  posix_spawnattr_destroy(&attributes);
  // posix_spawn returns its error number and does not report it through errno.
  if (spawned != 0) return fail("could not start " + arguments[0] + ": " + error_text(spawned));
  return static_cast<int>(pid);
}

// waitpid gives 0 while the program runs. A true answer also collects it, after which the system
// may reuse the pid: do not pass it to kill_program then. ECHILD, nothing left to collect, counts
// as ended.
bool has_ended(int pid) {
  int status = 0;
  const pid_t ended = waitpid(pid, &status, WNOHANG);
  return ended == pid || (ended < 0 && errno == ECHILD);
}

void kill_program(int pid) {
  kill(pid, SIGKILL);
  // Waits after the kill so that no zombie remains.
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
}

Result<void> run_program(const std::vector<std::string>& arguments, const fs::path& output,
                         const fs::path& errors, std::optional<std::chrono::milliseconds> limit) {
  std::vector<char*> argv;
  for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  // tar finds gzip through PATH; neither may come from the user's environment.
  char path_variable[] = "PATH=/usr/bin:/bin";
  char locale_variable[] = "LC_ALL=C";
  char* environment[] = {path_variable, locale_variable, nullptr};

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // A program that reads its input meets the end of file at once and does not hang.
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&actions, 2, errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  pid_t pid = -1;
  const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environment);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return fail("could not start " + arguments[0] + ": " + error_text(spawned));

  const auto deadline = std::chrono::steady_clock::now() + limit.value_or(std::chrono::milliseconds(0));
  int status = 0;
  bool killed = false;
  for (;;) {
    // Polls only while a limit is running. Without one, or after the kill, the call blocks, so the
    // deadline below is not reached without a limit.
    const pid_t ended = waitpid(pid, &status, limit && !killed ? WNOHANG : 0);
    if (ended == pid) break;
    if (ended < 0) {
      if (errno == EINTR) continue;
      return fail("could not wait for " + arguments[0] + ": " + error_text(errno));
    }
    if (std::chrono::steady_clock::now() >= deadline) {
      kill(pid, SIGKILL);
      killed = true;
      continue;
    }
    const timespec pause{0, 10'000'000};
    nanosleep(&pause, nullptr);
  }
  // Checked before the status, which would otherwise report the SIGKILL sent above. The seconds
  // are cut to whole ones: a limit of 1500 ms reads as 1 s.
  if (killed) {
    return fail(arguments[0] + " did not finish within " +
                std::to_string(std::chrono::duration_cast<std::chrono::seconds>(*limit).count()) + " s");
  }
  if (WIFSIGNALED(status))
    return fail(arguments[0] + " was stopped by signal " + std::to_string(WTERMSIG(status)));
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    return fail(arguments[0] + " failed with exit status " + std::to_string(WEXITSTATUS(status)));
  }
  return {};
}

}  // namespace vesk::platform
