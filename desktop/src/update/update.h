#pragma once
// Updates from the connected server: the check, its banners and the installation. Both entry
// points block while they talk to the network: run them on the worker pool.

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "platform/platform.h"
#include "platform/system.h"
#include "settings/settings.h"
#include "update/pending.h"
#include "update/service.h"
#include "url/url.h"
#include "util/delays.h"

namespace vesk::update {

// Opened by the accept button of the update banner.
inline constexpr std::string_view UPDATE_INSTALL_ROUTE = "/__ombe_update__/install";

// The route with this run's token in its query, as the banner opens it. Only the banner's own
// script holds the token: a frame of another origin that sends the page to the route installs
// nothing.
const std::string& install_route();
// True for the server's install route with this run's token.
bool is_install_address(const url::Url& address);

namespace message {
inline constexpr std::string_view NO_SERVER =
    "Aucun serveur de mises à jour n'est connu de cette application. "
    "Connectez-vous à un serveur OMBE en https (menu de l'application), puis recommencez.";
inline constexpr std::string_view CANNOT_START = "La recherche de mise à jour n'a pas pu démarrer : ";
inline constexpr std::string_view NOT_ANSWERING = "Le serveur des mises à jour ne répond pas : ";
inline constexpr std::string_view OFFER_TITLE = "Mise à jour de ";
inline constexpr std::string_view INSTALLING =
    "Téléchargement et vérification en cours… L'application redémarrera toute seule.";
inline constexpr std::string_view PACKAGED =
    "Vesk a été installé par le gestionnaire de paquets du système : ses mises à jour arrivent par lui, "
    "avec celles des autres programmes.";
inline constexpr std::string_view NOT_SELF_UPDATING = "Cette copie de Vesk ne se met pas à jour elle-même : ";
}  // namespace message

// The minisign public key this build trusts (a build setting).
std::string_view built_in_public_key();

struct Options {
  std::chrono::milliseconds timeout = util::delays().update_check_timeout;
  std::chrono::milliseconds download_limit = util::delays().update_download_limit;
  std::chrono::milliseconds version_limit = util::delays().update_version_limit;
  std::uint64_t max_unpacked_bytes = MAX_UNPACKED_BYTES;
  std::string public_key = std::string(built_in_public_key());
  // The program whose installation an update replaces.
  std::filesystem::path executable = platform::own_program();
  // Brings the application back in the installed program; empty: start it once this process
  // has ended and ask the platform to quit.
  std::function<Result<void>(const std::filesystem::path& program)> restart;
};

// Asks the active server for a newer release; a manual check always reports its outcome. Only a
// per-user installation, which can take the release, asks: a packaged copy or a build tree asks
// nothing, and a manual check says where its updates come from.
void run_update_check(platform::Platform& platform, settings::LiveSettings& settings, Pending& pending,
                      bool manual, const Options& options = {});
// Installs the update found by the last check, once.
void install_pending_update(platform::Platform& platform, Pending& pending, const Options& options = {});

// Draws the banner in the focused window, else a visible one, once its page has loaded (waiting for
// one if need be; a later banner takes the place of one still waiting); accept empty: no accept button.
// Any thread: the window part runs on the UI thread.
void show_update_banner(platform::Platform& platform, std::string_view title, std::string_view text,
                        std::string_view accept);
// The banner's script; accept empty means an information banner without accept button.
std::string update_banner_script(std::string_view title, std::string_view text, std::string_view accept);

// The offer's text: version line, trimmed notes when any, and the promise to keep the user's data.
std::string offer_text(std::string_view version, std::string_view running, std::string_view notes);

}  // namespace vesk::update
