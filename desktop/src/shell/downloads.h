#pragma once
// Downloads of module pages: where they land and what the page is told.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "shell/app_state.h"

namespace vesk::shell {

inline constexpr std::string_view DEFAULT_DOWNLOAD_NAME = "telechargement-ombe";
inline constexpr std::string_view UNKNOWN_DOWNLOAD_NAME = "le fichier";

// The last segment of the address's path as written, or the default name; on Windows made safe
// by windows_file_name.
std::string download_name(std::string_view address);
// A name Windows file systems can hold as one plain file: control characters and <>:"/\|?* become
// "_" (a ":" would open an alternate data stream), trailing dots and spaces go, and a reserved
// device name (CON, PRN, AUX, NUL, COM1-9, LPT1-9, with or without an extension) gets a "_" before it.
std::string windows_file_name(std::string_view name);

// Copies tried after the name itself before a download gives up.
inline constexpr int MAX_DOWNLOAD_COPIES = 999;

// Paths here and in the download hooks are UTF-8 text.
// Creates, exclusively, an empty file in dir for name or a free copy name: "name (1).ext",
// "name (2).ext", … so no other download or program can take it; null when none is free.
std::optional<std::filesystem::path> reserve_path(const std::filesystem::path& dir, const std::string& name);

// A download starts in a module window; returns the path reserved for it (never a file that
// existed), or an empty text when no name could be reserved.
std::string handle_download_requested(AppState& state, std::string_view window_label,
                                      std::string_view address, std::string_view destination);
// Reports the download saved at path (empty when none was reserved); "saved" only names a file
// that exists. A failed download leaves no file; a saved one is announced by a notification whose
// buttons open it or show it in its folder.
void handle_download_finished(AppState& state, std::string_view window_label, const std::string& path,
                              bool success);

// A download's progress: its window shows it (at most every PROGRESS_INTERVAL), and the launcher
// shows all those under way.
void handle_download_progress(AppState& state, std::string_view window_label, const std::string& path,
                              std::uint64_t received, std::optional<std::uint64_t> size,
                              std::chrono::steady_clock::time_point now);
// « Arrêter »: stops a download under way; its file goes as for any failed download.
void handle_download_stop(AppState& state, const std::string& path);

inline constexpr std::chrono::milliseconds PROGRESS_INTERVAL{250};
inline constexpr std::string_view STOP_BUTTON = "Arrêter";
// "12,3 Mo": decimal units, French notation.
std::string file_size_text(std::uint64_t bytes);
// "« name » — 42 % (12,3 Mo sur 29,1 Mo)", or without the size when it is unknown.
std::string download_progress_text(std::string_view name, std::uint64_t received,
                                   std::optional<std::uint64_t> size);

inline constexpr std::string_view DOWNLOAD_DONE_TITLE = "Téléchargement terminé";
inline constexpr std::string_view OPEN_BUTTON = "Ouvrir";
inline constexpr std::string_view SHOW_IN_FOLDER_BUTTON = "Afficher dans le dossier";
// Finished downloads the buttons may still open.
inline constexpr std::size_t KEPT_FINISHED_DOWNLOADS = 20;

// A notification's button: opens the finished download it names ("open:N", "folder:N"). False for
// any other id, which names no download.
bool handle_download_button(AppState& state, std::string_view button);

}  // namespace vesk::shell
