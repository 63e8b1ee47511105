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

std::filesystem::path unused_path(const std::filesystem::path& dir, const std::string& name) {
  std::filesystem::path candidate = dir / name;
  std::error_code error;
  if (!std::filesystem::exists(std::filesystem::symlink_status(candidate, error))) return candidate;
  // "report.tar.gz" becomes "report.tar (1).gz", as file managers do for the last extension only.
  const auto dot = name.rfind('.');
  const bool has_extension = dot != std::string::npos && dot > 0;
  const std::string stem = has_extension ? name.substr(0, dot) : name;
  const std::string extension = has_extension ? name.substr(dot) : "";
  for (int n = 1;; ++n) {
    candidate = dir / (stem + " (" + std::to_string(n) + ")" + extension);
    if (!std::filesystem::exists(std::filesystem::symlink_status(candidate, error))) return candidate;
  }
}

std::string handle_download_requested(AppState& state, std::string_view label, std::string_view address,
                                      std::string_view destination) {
  std::filesystem::path path(destination);
  if (destination.empty() || !path.is_absolute()) {
    const std::filesystem::path dir =
        platform::downloads_dir().value_or(std::filesystem::temp_directory_path());
    path = dir / download_name(address);
  }
  // Never replace a file the user already has.
  path = unused_path(path.parent_path(), path.filename().string());
  const std::string shown = path.filename().string();
  state.download_names[std::string(address)] = shown;
  (void)state.platform.evaluate_script(
      label, page_alert_script(AlertKind::Info,
                               "Téléchargement de « " + shown + " » dans votre dossier Téléchargements…"));
  return path.string();
}

void handle_download_finished(AppState& state, std::string_view label, std::string_view address,
                              bool success) {
  std::string name(UNKNOWN_DOWNLOAD_NAME);
  if (const auto found = state.download_names.find(std::string(address));
      found != state.download_names.end()) {
    name = std::move(found->second);
    state.download_names.erase(found);
  }
  (void)state.platform.evaluate_script(
      label,
      success ? page_alert_script(AlertKind::Success, "« " + name + " » est enregistré dans Téléchargements.")
              : page_alert_script(AlertKind::Error, "Le téléchargement de « " + name + " » a échoué."));
}

}  // namespace vesk::shell
