#include "platform/system.h"
// Files and per-user folders on Windows: wide-character calls only, so that no path goes through
// the ANSI code page.

// windows.h first: the other system headers need its definitions.
#include <windows.h>

#include <knownfolders.h>
#include <shlobj.h>

#include <atomic>
#include <mutex>
#include <random>
#include <string>

namespace vesk::platform {
namespace fs = std::filesystem;
namespace {

std::optional<fs::path> known_folder(const KNOWNFOLDERID& id) {
  PWSTR folder = nullptr;
  const HRESULT found = SHGetKnownFolderPath(id, KF_FLAG_DONT_VERIFY, nullptr, &folder);
  std::optional<fs::path> path;
  if (SUCCEEDED(found) && folder && *folder) path = fs::path(folder);
  CoTaskMemFree(folder);
  return path;
}

std::string error_text(DWORD error) {
  wchar_t* text = nullptr;
  const DWORD length = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
      error, MAKELANGID(LANG_ENGLISH, SUBLANG_DEFAULT), reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  std::wstring wide = length ? std::wstring(text, length) : L"error " + std::to_wstring(error);
  LocalFree(text);
  while (!wide.empty() && (wide.back() == L'\n' || wide.back() == L'\r' || wide.back() == L'.'))
    wide.pop_back();
  const std::u8string utf8 = fs::path(wide).u8string();
  return std::string(utf8.begin(), utf8.end());
}

std::string shown(const fs::path& path) {
  const std::u8string utf8 = path.u8string();
  return std::string(utf8.begin(), utf8.end());
}

// Writes all bytes to a new file; with `flush`, also to stable storage before closing.
DWORD write_new_file(const fs::path& path, std::string_view bytes, bool flush) {
  // No sharing while it is written; FILE_FLAG_OPEN_REPARSE_POINT never follows a planted link.
  const HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                  FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (file == INVALID_HANDLE_VALUE) return GetLastError();
  DWORD error = ERROR_SUCCESS;
  while (!bytes.empty() && error == ERROR_SUCCESS) {
    DWORD written = 0;
    const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1u << 30));
    if (!WriteFile(file, bytes.data(), chunk, &written, nullptr)) error = GetLastError();
    bytes.remove_prefix(written);
  }
  if (error == ERROR_SUCCESS && flush && !FlushFileBuffers(file)) error = GetLastError();
  if (!CloseHandle(file) && error == ERROR_SUCCESS) error = GetLastError();
  return error;
}

}  // namespace

// The roaming application-data folder; the settings folder is this joined with the identifier.
std::optional<fs::path> user_config_base() { return known_folder(FOLDERID_RoamingAppData); }

std::optional<fs::path> downloads_dir() { return known_folder(FOLDERID_Downloads); }

std::optional<std::string> environment_variable(const std::string& name) {
  const wchar_t* value = _wgetenv(fs::path(std::u8string(name.begin(), name.end())).c_str());
  if (!value) return std::nullopt;
  return shown(fs::path(value));
}

bool write_file_durably(const fs::path& path, std::string_view bytes) {
  if (!DeleteFileW(path.c_str()) && GetLastError() != ERROR_FILE_NOT_FOUND) return false;
  return write_new_file(path, bytes, true) == ERROR_SUCCESS;
}

bool replace_file(const fs::path& from, const fs::path& to) {
  // Write-through: the call returns once the new name is on disk, as the rename and the folder's
  // flush do on Linux.
  return MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
}

std::optional<FileIdentity> file_identity(const fs::path& path) {
  const HANDLE file =
      CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                  nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (file == INVALID_HANDLE_VALUE) return std::nullopt;
  BY_HANDLE_FILE_INFORMATION info{};
  const bool read = GetFileInformationByHandle(file, &info);
  CloseHandle(file);
  if (!read) return std::nullopt;
  const std::uint64_t written =
      (std::uint64_t{info.ftLastWriteTime.dwHighDateTime} << 32) | info.ftLastWriteTime.dwLowDateTime;
  return FileIdentity{info.dwVolumeSerialNumber,
                      (std::uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow,
                      (std::uint64_t{info.nFileSizeHigh} << 32) | info.nFileSizeLow,
                      static_cast<std::int64_t>(written) * 100};
}

bool keep_copy(const fs::path& from, const fs::path& to) {
  if (CreateHardLinkW(to.c_str(), from.c_str(), nullptr)) return true;
  if (GetLastError() == ERROR_ALREADY_EXISTS) return false;
  return CopyFileW(from.c_str(), to.c_str(), TRUE) != 0;
}

// The per-user folders a Windows program writes to are its user's alone by inheritance.
Result<void> write_private_file(const fs::path& path, std::string_view bytes) {
  if (const DWORD error = write_new_file(path, bytes, false); error != ERROR_SUCCESS)
    return fail("could not write " + shown(path) + ": " + error_text(error));
  return {};
}

Result<void> create_new_file(const fs::path& path) { return write_private_file(path, ""); }

Result<fs::path> make_private_folder(const fs::path& parent, std::string_view prefix) {
  static std::mutex lock;
  static std::mt19937_64 random{std::random_device{}()};
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::uint64_t end = 0;
    {
      std::lock_guard guard(lock);
      end = random();
    }
    const fs::path folder = parent / (std::string(prefix) + std::to_string(end % 1000000000));
    if (CreateDirectoryW(folder.c_str(), nullptr)) return folder;
    if (GetLastError() != ERROR_ALREADY_EXISTS)
      return fail("could not make a folder in " + shown(parent) + ": " + error_text(GetLastError()));
  }
  return fail("could not make a folder in " + shown(parent));
}

Result<void> replace_symlink(const fs::path& link, const std::string&) {
  return fail("could not switch " + shown(link) + ": links are not used on Windows");
}

Result<void> check_writable(const fs::path& folder) {
  // Windows tells only by trying.
  static std::atomic<unsigned> counter{0};
  const fs::path probe =
      folder / (".write-check-" + std::to_string(GetCurrentProcessId()) + "-" + std::to_string(counter++));
  if (const DWORD error = write_new_file(probe, "", false); error != ERROR_SUCCESS)
    return fail(shown(folder) + " is not writable: " + error_text(error));
  DeleteFileW(probe.c_str());
  return {};
}

bool is_executable(const fs::path& path) {
  const DWORD attributes = GetFileAttributesW(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY)) return false;
  std::wstring extension = path.extension().wstring();
  for (wchar_t& c : extension) c = static_cast<wchar_t>(towlower(c));
  return extension == L".exe";
}

std::vector<std::string> system_proxies(const std::string&) {
  // The system's settings reach curl through the environment and WinHTTP's own configuration is
  // not read yet: direct, as when the desktop names no proxy.
  return {"direct://"};
}

// Locks are handles to the file opened without sharing; the handle value is the lock's number.
std::optional<int> hold_lock(const fs::path& path) {
  const HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                                  FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (file == INVALID_HANDLE_VALUE) return std::nullopt;
  SetHandleInformation(file, HANDLE_FLAG_INHERIT, 0);
  return static_cast<int>(reinterpret_cast<std::intptr_t>(file));
}

void release_lock(int lock) { CloseHandle(reinterpret_cast<HANDLE>(static_cast<std::intptr_t>(lock))); }

bool lock_held(const fs::path& path) {
  const std::optional<int> lock = hold_lock(path);
  if (!lock) return GetLastError() == ERROR_SHARING_VIOLATION;
  release_lock(*lock);
  return false;
}

}  // namespace vesk::platform
