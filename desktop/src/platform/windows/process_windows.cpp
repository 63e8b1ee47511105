/*
 * Turns UTF-8 argument lists into Windows command lines, starts processes from them, and looks up
 * this process's own path and arguments. Both ways of starting from an argument list go through
 * one helper, which quotes the arguments and calls CreateProcessW. One way returns a process id at
 * once, and later polling or killing reopens the process by that id. The other keeps the process
 * handle, sends output to files, waits with an optional limit and turns the exit status into a
 * Result. Opening a file through the shell takes neither path.
 */
#include "platform/system.h"
// Processes on Windows: this one's own program and arguments (UTF-16 from the system, UTF-8 to
// the core), and the programs it starts.

// windows.h first: the other system headers need its definitions.
#include <windows.h>

#include <shellapi.h>

#include <string>

namespace vesk::platform {
namespace fs = std::filesystem;
namespace {

// Going through a u8string makes fs::path read the bytes as UTF-8; a plain char string would be
// read in the ANSI code page.
std::wstring wide(std::string_view text) {
  return fs::path(std::u8string(text.begin(), text.end())).wstring();
}

std::string utf8(const std::wstring& text) {
  const std::u8string converted = fs::path(text).u8string();
  return std::string(converted.begin(), converted.end());
}

// One argument as the C runtime's parser reads it back: quoted when it holds blanks or quotes,
// backslashes doubled only where they precede a quote.
void append_quoted(std::wstring& line, const std::wstring& argument) {
  // An empty argument must still be written as "", or the program would receive one argument
  // fewer.
  if (!argument.empty() && argument.find_first_of(L" \t\n\v\"") == std::wstring::npos) {
    line += argument;
    return;
  }
  line += L'"';
  std::size_t backslashes = 0;
  for (const wchar_t c : argument) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    // Backslashes are held back until the next character is known. Before a quote they double and
    // one more escapes it: one backslash and a quote become three backslashes and a quote. Before
    // anything else they stay as they are.
    line.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
    backslashes = 0;
    line += c;
  }
  // Trailing backslashes double because the closing quote follows: a quoted folder ending in one
  // backslash gets two, so the quote still closes the argument.
  line.append(backslashes * 2, L'\\');
  line += L'"';
}

std::wstring command_line(const std::vector<std::string>& arguments) {
  std::wstring line;
  for (const std::string& argument : arguments) {
    if (!line.empty()) line += L' ';
    append_quoted(line, wide(argument));
  }
  return line;
}

std::string error_text(DWORD error) { return "error " + std::to_string(error); }

// On success the caller owns both handles in the result and must close them. A null environment
// gives the child this process's own.
Result<PROCESS_INFORMATION> create(const std::vector<std::string>& arguments, DWORD flags,
                                   STARTUPINFOW& startup, bool inherit, wchar_t* environment) {
  if (arguments.empty()) return fail("no program to start");
  const std::wstring program = wide(arguments[0]);
  // Not const: CreateProcessW may write into the command line buffer.
  std::wstring line = command_line(arguments);
  PROCESS_INFORMATION process{};
  // The program is also passed on its own, so Windows neither searches PATH for it nor guesses
  // where a path with blanks ends.
  if (!CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, inherit,
                      flags | CREATE_UNICODE_ENVIRONMENT, environment, nullptr, &startup, &process)) {
    return fail("could not start " + arguments[0] + ": " + error_text(GetLastError()));
  }
  return process;
}

}  // namespace

fs::path own_program() {
  std::wstring buffer(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (length == 0) return {};
    // A result that fills the buffer means the path was cut off, so the buffer doubles and the
    // call is repeated.
    if (length < buffer.size()) return fs::path(buffer.substr(0, length));
    buffer.resize(buffer.size() * 2);
  }
}

std::vector<std::string> own_arguments() {
  int count = 0;
  wchar_t** list = CommandLineToArgvW(GetCommandLineW(), &count);
  std::vector<std::string> arguments;
  if (!list) return arguments;
  for (int i = 0; i < count; ++i) arguments.push_back(utf8(list[i]));
  // The list and its strings are one block, released by this single call.
  LocalFree(list);
  return arguments;
}

// main's argv is in the ANSI code page: the system's UTF-16 command line is read instead.
std::vector<std::string> program_arguments(int, char**) { return own_arguments(); }

Result<void> start_after_exit(const fs::path& program, const std::vector<std::string>&) {
  // The Windows update hands over to its installer, which starts the new version itself.
  return fail("could not start " + utf8(program.wstring()) + " after this program: not done on Windows");
}

Result<int> start_program(const std::vector<std::string>& arguments) {
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  Result<PROCESS_INFORMATION> process = create(arguments, CREATE_NEW_PROCESS_GROUP, startup, false, nullptr);
  if (!process) return fail(process.error());
  // Closing the handles does not end the program; has_ended and kill_program find it again by its
  // id.
  CloseHandle(process->hThread);
  CloseHandle(process->hProcess);
  return static_cast<int>(process->dwProcessId);
}

bool has_ended(int pid) {
  const HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, static_cast<DWORD>(pid));
  if (!process) return true;
  // A zero timeout only polls: the handle is signalled once the process has ended.
  const bool ended = WaitForSingleObject(process, 0) == WAIT_OBJECT_0;
  CloseHandle(process);
  return ended;
}

void kill_program(int pid) {
  const HANDLE process = OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, static_cast<DWORD>(pid));
  if (!process) return;
  TerminateProcess(process, 1);
  // Termination is only requested above; the wait makes sure the process is gone on return.
  WaitForSingleObject(process, INFINITE);
  CloseHandle(process);
}

Result<void> start_with_shell(const fs::path& file) {
  SHELLEXECUTEINFOW info{};
  info.cbSize = sizeof info;
  info.fMask = SEE_MASK_NOASYNC;
  info.lpVerb = L"open";
  info.lpFile = file.c_str();
  info.nShow = SW_SHOWNORMAL;
  if (!ShellExecuteExW(&info))
    return fail("could not open " + utf8(file.wstring()) + ": " + error_text(GetLastError()));
  return {};
}

Result<void> run_program(const std::vector<std::string>& arguments, const fs::path& output,
                         const fs::path& errors, std::optional<std::chrono::milliseconds> limit) {
  // A missing program fails before any output file is made or handed to a process.
  if (arguments.empty()) return fail("no program to start");
  if (GetFileAttributesW(wide(arguments[0]).c_str()) == INVALID_FILE_ATTRIBUTES)
    return fail("could not start " + arguments[0] + ": " + error_text(GetLastError()));
  // TRUE makes the handles opened with this inheritable, which the child needs to use them.
  SECURITY_ATTRIBUTES inherited{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  const auto open = [&](const fs::path& path, bool write) {
    return CreateFileW(path.c_str(), write ? GENERIC_WRITE : GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                       &inherited, write ? CREATE_ALWAYS : OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  };
  const HANDLE input = open(L"NUL", false), out = open(output, true), err = open(errors, true);
  const auto close_all = [&] {
    for (const HANDLE handle : {input, out, err})
      if (handle != INVALID_HANDLE_VALUE) CloseHandle(handle);
  };
  if (input == INVALID_HANDLE_VALUE || out == INVALID_HANDLE_VALUE || err == INVALID_HANDLE_VALUE) {
    close_all();
    return fail("could not start " + arguments.at(0) + ": its output files cannot be opened");
  }
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  // Without this flag the three handles below are ignored.
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = input;
  startup.hStdOutput = out;
  startup.hStdError = err;
  // A fixed environment: nothing of the user's reaches the tool.
  std::wstring environment = L"SystemRoot=";
  wchar_t root[MAX_PATH] = {};
  GetSystemWindowsDirectoryW(root, MAX_PATH);
  environment += root;
  // The first null ends the one entry, the second ends the whole block.
  environment += L'\0';
  environment += L'\0';
  Result<PROCESS_INFORMATION> process =
      create(arguments, CREATE_NO_WINDOW, startup, true, environment.data());
  // The child has its own copies by now, so these are closed whether or not the start succeeded.
  close_all();
  if (!process) return fail(process.error());
  CloseHandle(process->hThread);
  const DWORD waited =
      WaitForSingleObject(process->hProcess, limit ? static_cast<DWORD>(limit->count()) : INFINITE);
  if (waited == WAIT_TIMEOUT) {
    TerminateProcess(process->hProcess, 1);
    // Once this returns, the killed program no longer writes to the output files.
    WaitForSingleObject(process->hProcess, INFINITE);
    CloseHandle(process->hProcess);
    return fail(arguments[0] + " did not finish within " +
                std::to_string(std::chrono::duration_cast<std::chrono::seconds>(*limit).count()) + " s");
  }
  // Starts as a failure, so an exit status that cannot be read does not pass for success.
  DWORD status = 1;
  GetExitCodeProcess(process->hProcess, &status);
  CloseHandle(process->hProcess);
  if (status != 0) return fail(arguments[0] + " failed with exit status " + std::to_string(status));
  return {};
}

}  // namespace vesk::platform
