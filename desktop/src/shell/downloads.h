#pragma once
// Downloads of module pages: where they land and what the page is told.

#include <filesystem>
#include <string>
#include <string_view>

#include "shell/app_state.h"

namespace vesk::shell {

inline constexpr std::string_view DEFAULT_DOWNLOAD_NAME = "telechargement-ombe";
inline constexpr std::string_view UNKNOWN_DOWNLOAD_NAME = "le fichier";

// The last segment of the address's path as written, or the default name.
std::string download_name(std::string_view address);

// A path in dir for name that names no existing file: "name (1).ext", "name (2).ext", …
std::filesystem::path unused_path(const std::filesystem::path& dir, const std::string& name);

// A download starts in a module window; returns the path to save to (never an existing file).
std::string handle_download_requested(AppState& state, std::string_view window_label,
                                      std::string_view address, std::string_view destination);
void handle_download_finished(AppState& state, std::string_view window_label, std::string_view address,
                              bool success);

}  // namespace vesk::shell
