/*
 * Follows a download from its request to the buttons of its final notification. The request
 * reserves an empty file, and the UTF-8 text of that path then identifies the download in the
 * progress, stop and finish calls. Two maps of the application state use it as their key: one
 * holds the name shown to the user, the other the last progress. Finishing removes both entries,
 * deletes what a failure left behind and files a success under a number, which the notification's
 * buttons carry back. These maps have no lock, so the handlers belong on the UI thread.
 */
#include "shell/downloads.h"

#include <algorithm>
#include <charconv>
#include <iterator>

#include "platform/system.h"
#include "shell/page_scripts.h"
#include "url/url.h"
#include "util/utf8.h"

namespace vesk::shell {

namespace {

// Compares without regard to ASCII case and independently of the locale. The digit must be 1 to 9
// and the length exactly four: "com1" is reserved, "COM0" and "COM10" are not.
bool is_reserved_device(std::string_view stem) {
  std::string upper;
  for (const char c : stem) upper += (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
  if (upper == "CON" || upper == "PRN" || upper == "AUX" || upper == "NUL") return true;
  return upper.size() == 4 && (upper.starts_with("COM") || upper.starts_with("LPT")) && upper[3] >= '1' &&
         upper[3] <= '9';
}

}  // namespace

std::string windows_file_name(std::string_view name) {
  std::string safe;
  for (const char c : name) {
    const bool forbidden = static_cast<unsigned char>(c) < 0x20 ||
                           std::string_view("<>:\"/\\|?*").find(c) != std::string_view::npos;
    // Bytes of 0x80 and above pass unchanged, which keeps UTF-8 names whole; without the unsigned
    // cast above, a signed char would make them count as control characters.
    safe += forbidden ? '_' : c;
  }
  // Windows drops trailing dots and spaces: "rapport." would become another file's name.
  while (!safe.empty() && (safe.back() == '.' || safe.back() == ' ')) safe.pop_back();
  // A name made only of dots and spaces, such as "...", has nothing left at this point.
  if (safe.empty()) return std::string(DEFAULT_DOWNLOAD_NAME);
  // "CON", "nul.txt" and "COM1 .log" name devices whatever their extension.
  std::string_view stem = std::string_view(safe).substr(0, safe.find('.'));
  while (!stem.empty() && stem.back() == ' ') stem.remove_suffix(1);
  if (is_reserved_device(stem)) safe.insert(0, "_");
  return safe;
}

std::string download_name(std::string_view address) {
  const std::optional<url::Url> parsed = url::parse(address);
  // An address ending in "/" has an empty last segment and so gets the default name too.
  if (!parsed || parsed->has_opaque_path || parsed->path.empty() || parsed->path.back().empty()) {
    return std::string(DEFAULT_DOWNLOAD_NAME);
  }
#ifdef _WIN32
  return windows_file_name(parsed->path.back());
#else
  return parsed->path.back();
#endif
}

std::optional<std::filesystem::path> reserve_path(const std::filesystem::path& dir, const std::string& name) {
  // A new document's mode, not a private one: an engine that writes into the reserved file keeps it.
  if (platform::create_new_file(dir / utf8::to_path(name))) return dir / utf8::to_path(name);
  // "report.tar.gz" becomes "report.tar (1).gz", as file managers do for the last extension only.
  const auto dot = name.rfind('.');
  // A dot in first place starts a hidden file's name, not an extension: the copy of ".profile" is
  // ".profile (1)", not " (1).profile".
  const bool has_extension = dot != std::string::npos && dot > 0;
  const std::string stem = has_extension ? name.substr(0, dot) : name;
  const std::string extension = has_extension ? name.substr(dot) : "";
  for (int n = 1; n <= MAX_DOWNLOAD_COPIES; ++n) {
    std::filesystem::path candidate = dir / utf8::to_path(stem + " (" + std::to_string(n) + ")" + extension);
    if (platform::create_new_file(candidate)) return candidate;
  }
  return std::nullopt;
}

std::string handle_download_requested(AppState& state, std::string_view label, std::string_view address,
                                      std::string_view destination) {
  std::filesystem::path path = utf8::to_path(destination);
  // A relative destination is not used even for its file name: folder and name are then both
  // chosen here, the temporary directory standing in when there is no downloads folder.
  if (destination.empty() || !path.is_absolute()) {
    const std::filesystem::path dir =
        platform::downloads_dir().value_or(std::filesystem::temp_directory_path());
    path = dir / utf8::to_path(download_name(address));
  }
  // Never replace a file the user already has, nor share a name with another download.
  const std::optional<std::filesystem::path> reserved =
      reserve_path(path.parent_path(), utf8::of_path(path.filename()));
  if (!reserved) return "";
  const std::string shown = utf8::of_path(reserved->filename());
  // The key must be the very text returned below, since the later calls find the download by
  // comparing it exactly.
  state.download_names[utf8::of_path(*reserved)] = shown;
  (void)state.platform.evaluate_script(
      label, page_alert_script(AlertKind::Info,
                               "Téléchargement de « " + shown + " » dans votre dossier Téléchargements…"));
  return utf8::of_path(*reserved);
}

namespace {

// The launcher's bar: all downloads under way whose size is known.
void show_launcher_progress(AppState& state) {
  std::uint64_t received = 0;
  std::uint64_t size = 0;
  for (const auto& [path, shown] : state.downloads_shown) {
    // A download of unknown size would distort the ratio, so it is left out of both sums.
    if (!shown.size || *shown.size == 0) continue;
    // Capped per download, so one that exceeds its announced size cannot hide what others still
    // lack: 30 of 100 and 250 of 200 give 230 of 300.
    received += std::min(shown.received, *shown.size);
    size += *shown.size;
  }
  state.platform.set_launcher_progress(size > 0 ? std::optional<double>(static_cast<double>(received) / size)
                                                : std::nullopt);
}

}  // namespace

std::string file_size_text(std::uint64_t bytes) {
  if (bytes < 1000) return std::to_string(bytes) + " o";
  static constexpr const char* UNITS[] = {"ko", "Mo", "Go", "To"};
  double value = static_cast<double>(bytes) / 1000;
  std::size_t unit = 0;
  // From 999.95 on, rounding to one decimal would print "1000,0", so the next unit is taken first:
  // 999 949 bytes give "999,9 ko" and 999 950 give "1,0 Mo". The largest unit has no successor and
  // simply grows.
  while (value >= 999.95 && unit + 1 < std::size(UNITS)) {
    value /= 1000;
    ++unit;
  }
  // Working in whole tenths allows the French comma whatever the locale: 12 345 678 bytes become
  // 12.345678, then 123 tenths, then "12,3 Mo".
  const auto tenths = static_cast<std::uint64_t>(value * 10 + 0.5);
  return std::to_string(tenths / 10) + "," + std::to_string(tenths % 10) + " " + UNITS[unit];
}

std::string download_progress_text(std::string_view name, std::uint64_t received,
                                   std::optional<std::uint64_t> size) {
  std::string text = "« " + std::string(name) + " » — ";
  // A size of zero is treated as unknown, which also avoids dividing by it.
  if (!size || *size == 0) return text + file_size_text(received);
  // Rounded down: 100 % only once all has come.
  const double done = std::min(1.0, static_cast<double>(received) / static_cast<double>(*size));
  const auto percent = static_cast<int>(done * 100);
  return text + std::to_string(percent) + " % (" + file_size_text(received) + " sur " +
         file_size_text(*size) + ")";
}

void handle_download_progress(AppState& state, std::string_view label, const std::string& path,
                              std::uint64_t received, std::optional<std::uint64_t> size,
                              std::chrono::steady_clock::time_point now) {
  const auto name = state.download_names.find(path);
  if (name == state.download_names.end()) return;  // not one of ours, or over
  AppState::DownloadShownState& shown = state.downloads_shown[path];
  shown.window = std::string(label);
  // Recorded before the interval check, so that when another download refreshes the launcher, its
  // sum includes the newest figures of this one.
  shown.received = received;
  shown.size = size;
  // The interval runs separately for each download, and the first report passes because shown_at
  // is still empty. Reports at 0, 100 and 260 ms are shown at 0 and 260.
  if (shown.shown_at && now - *shown.shown_at < PROGRESS_INTERVAL) return;
  shown.shown_at = now;
  std::optional<double> fraction;
  if (size && *size > 0) fraction = std::min(1.0, static_cast<double>(received) / static_cast<double>(*size));
  (void)state.platform.show_download(label, {path, download_progress_text(name->second, received, size),
                                             fraction, std::string(STOP_BUTTON)});
  show_launcher_progress(state);
}

void handle_download_stop(AppState& state, const std::string& path) {
  // Only asks for the cancellation: the map entries and the file stay until
  // handle_download_finished clears them.
  if (state.download_names.contains(path)) state.platform.cancel_download(path);
}

void handle_download_finished(AppState& state, std::string_view label, const std::string& path,
                              bool success) {
  // Erased before the launcher is recomputed, so the finished download no longer counts. When no
  // progress was ever recorded, there is nothing to hide.
  if (state.downloads_shown.erase(path) > 0) {
    state.platform.hide_download(label, path);
    show_launcher_progress(state);
  }
  std::string name(UNKNOWN_DOWNLOAD_NAME);
  if (const auto found = state.download_names.find(path); found != state.download_names.end()) {
    name = std::move(found->second);
    // Once the name is gone, a late progress report for this path is ignored instead of showing
    // the download again.
    state.download_names.erase(found);
  }
  std::error_code error;
  const std::filesystem::path file = utf8::to_path(path);
  // The engine's word is not enough: without a regular file at the path, the page is told of a
  // failure. The error_code forms keep a file system error from throwing here.
  if (success && (path.empty() || !std::filesystem::is_regular_file(file, error))) success = false;
  // A failed or stopped download leaves neither its reservation nor a part of the file, which would
  // pass for the whole. The file is ours: reserved new for this download.
  if (!success && !path.empty() && std::filesystem::is_regular_file(file, error)) {
    std::filesystem::remove(file, error);
  }
  const std::string saved = "« " + name + " » est enregistré dans Téléchargements.";
  (void)state.platform.evaluate_script(
      label, success
                 ? page_alert_script(AlertKind::Success, saved)
                 : page_alert_script(AlertKind::Error, "Le téléchargement de « " + name + " » a échoué."));
  if (!success) return;
  const std::uint64_t number = ++state.download_counter;
  state.finished_downloads[number] = path;
  while (state.finished_downloads.size() > KEPT_FINISHED_DOWNLOADS) {
    // Numbers only grow, so the map's first entry is the oldest: the 21st finished download pushes
    // out number 1, whose buttons then do nothing.
    state.finished_downloads.erase(state.finished_downloads.begin());
  }
  const std::string id = std::to_string(number);
  (void)state.platform.notify(
      {"download-" + id,
       std::string(DOWNLOAD_DONE_TITLE),
       saved,
       std::string(label),
       false,
       {{std::string(OPEN_BUTTON), "open:" + id}, {std::string(SHOW_IN_FOLDER_BUTTON), "folder:" + id}}});
}

bool handle_download_button(AppState& state, std::string_view button) {
  const bool in_folder = button.starts_with("folder:");
  if (!in_folder && !button.starts_with("open:")) return false;
  const std::string_view digits = button.substr(button.find(':') + 1);
  std::uint64_t number = 0;
  const auto [end, parsed] = std::from_chars(digits.data(), digits.data() + digits.size(), number);
  // The whole rest must be one number that fits: "open:", "open:7x" and an overflowing value are
  // all refused.
  if (parsed != std::errc() || end != digits.data() + digits.size()) return false;
  const auto found = state.finished_downloads.find(number);
  if (found == state.finished_downloads.end()) return false;
  state.platform.open_file(found->second, in_folder);
  return true;
}

}  // namespace vesk::shell
