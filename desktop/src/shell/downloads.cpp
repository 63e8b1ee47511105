#include "shell/downloads.h"

#include "platform/system.h"
#include "shell/page_scripts.h"
#include "url/url.h"

namespace vesk::shell {

std::string download_name(std::string_view address) {
  const std::optional<url::Url> parsed = url::parse(address);
  if (!parsed || parsed->has_opaque_path || parsed->path.empty() || parsed->path.back().empty()) {
    return std::string(DEFAULT_DOWNLOAD_NAME);
  }
  return parsed->path.back();
}

std::optional<std::filesystem::path> reserve_path(const std::filesystem::path& dir, const std::string& name) {
  if (platform::write_private_file(dir / name, "")) return dir / name;
  // "report.tar.gz" becomes "report.tar (1).gz", as file managers do for the last extension only.
  const auto dot = name.rfind('.');
  const bool has_extension = dot != std::string::npos && dot > 0;
  const std::string stem = has_extension ? name.substr(0, dot) : name;
  const std::string extension = has_extension ? name.substr(dot) : "";
  for (int n = 1; n <= MAX_DOWNLOAD_COPIES; ++n) {
    std::filesystem::path candidate = dir / (stem + " (" + std::to_string(n) + ")" + extension);
    if (platform::write_private_file(candidate, "")) return candidate;
  }
  return std::nullopt;
}

std::string handle_download_requested(AppState& state, std::string_view label, std::string_view address,
                                      std::string_view destination) {
  std::filesystem::path path(destination);
  if (destination.empty() || !path.is_absolute()) {
    const std::filesystem::path dir =
        platform::downloads_dir().value_or(std::filesystem::temp_directory_path());
    path = dir / download_name(address);
  }
  // Never replace a file the user already has, nor share a name with another download.
  const std::optional<std::filesystem::path> reserved =
      reserve_path(path.parent_path(), path.filename().string());
  if (!reserved) return "";
  const std::string shown = reserved->filename().string();
  state.download_names[reserved->string()] = shown;
  (void)state.platform.evaluate_script(
      label, page_alert_script(AlertKind::Info,
                               "Téléchargement de « " + shown + " » dans votre dossier Téléchargements…"));
  return reserved->string();
}

void handle_download_finished(AppState& state, std::string_view label, const std::string& path,
                              bool success) {
  std::string name(UNKNOWN_DOWNLOAD_NAME);
  if (const auto found = state.download_names.find(path); found != state.download_names.end()) {
    name = std::move(found->second);
    state.download_names.erase(found);
  }
  std::error_code error;
  if (success && (path.empty() || !std::filesystem::is_regular_file(path, error))) success = false;
  // A failed download leaves no empty reservation behind.
  if (!success && !path.empty() && std::filesystem::is_regular_file(path, error) &&
      std::filesystem::file_size(path, error) == 0) {
    std::filesystem::remove(path, error);
  }
  (void)state.platform.evaluate_script(
      label,
      success ? page_alert_script(AlertKind::Success, "« " + name + " » est enregistré dans Téléchargements.")
              : page_alert_script(AlertKind::Error, "Le téléchargement de « " + name + " » a échoué."));
}

}  // namespace vesk::shell
