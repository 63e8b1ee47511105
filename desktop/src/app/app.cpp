#include "app/app.h"

#include <chrono>
#include <cstdio>

#include "app/commands.h"
#include "module/module.h"
#include "platform/platform.h"
#include "platform/system.h"
#include "shell/app_state.h"
#include "shell/deep_links.h"
#include "shell/downloads.h"
#include "shell/menu.h"
#include "shell/spelling.h"
#include "shell/windows.h"
#include "update/install.h"
#include "update/update.h"
#include "util/delays.h"
#include "util/http_client.h"
#include "util/tls_trust.h"
#include "util/utf8.h"

namespace vesk::app {
namespace {

// The set-up step, run once on the UI thread when the shell is ready.
Result<void> set_up(platform::Platform& platform, const std::vector<std::string>& arguments,
                    shell::AppState*& state_out) {
  const std::optional<std::filesystem::path> config_dir = settings::resolve_config_dir();
  if (!config_dir) return fail("dossier de configuration introuvable");
  // Never destroyed: web-view callbacks and the settings writer use it until the process ends.
  std::filesystem::path kept_aside;
  settings::FileSeen seen;
  settings::Settings loaded = settings::load_settings(*config_dir, &kept_aside, &seen);
  auto* state = new shell::AppState(platform, *config_dir, std::move(loaded), std::move(seen));
  state->settings_kept_aside = utf8::of_path(kept_aside.filename());
  state_out = state;

  if (Result<void> built = shell::build_settings_window(*state); !built) {
    return fail("fenêtre des réglages : " + built.error());
  }
  // The first window is shown: a version on trial after an update has started well.
  update::confirm_started(platform::own_program());
  if (const std::optional<std::string> notice = update::take_rollback_notice(platform::own_program())) {
    (void)platform.notify({.id = "update",
                           .title = std::string(module::PRODUCT_NAME),
                           .body = *notice,
                           .window = std::string(shell::SETTINGS_WINDOW)});
  }

  // The first probe the user waits for finds the CA bundle read already.
  platform.run_task([] { tls::load_trust_store(); });

  std::vector<std::string> schemes(shell::DEEP_LINK_SCHEMES.begin(), shell::DEEP_LINK_SCHEMES.end());
  platform.register_url_schemes(schemes);

  // Links the program was started with take the same path as a running instance's.
  for (const std::string& link : shell::deep_links_in(arguments)) shell::handle_deep_link(*state, link);

  if (const util::Delay delay = util::delays().update_check_delay) {
    platform.post_after(*delay, [state] {
      state->platform.run_task(
          [state] { update::run_update_check(state->platform, state->settings, state->pending, false); });
    });
  }
  return {};
}

}  // namespace

std::string usage_text() {
  return "Usage : vesk [LIEN]\n"
         "        vesk --help | --version\n"
         "\n"
         "Application de bureau du module Vesk de la plateforme OMBE : discussions, réunions et fichiers\n"
         "du serveur choisi dans la fenêtre des réglages.\n"
         "\n"
         "Liens :\n"
         "  ombe-vesk://open?path=CHEMIN   ouvre la page CHEMIN du module sur le serveur actif\n"
         "  ombe-team://open?path=CHEMIN   de même (CHEMIN encodé, par exemple %2Fvesk%2F)\n"
         "  Si Vesk est déjà lancé, le lien lui est transmis ; sans lien, sa fenêtre passe devant.\n"
         "\n"
         "Options :\n"
         "  --help       affiche cette aide\n"
         "  --version    affiche la version de Vesk\n"
         "\n"
         "Fichiers :\n"
         "  $XDG_CONFIG_HOME/org.ombe.vesk.desktop/desktop-settings.json   les réglages\n"
         "      (~/.config quand XDG_CONFIG_HOME n'est pas défini)\n"
         "  $XDG_CONFIG_HOME/org.ombe.vesk.desktop/server-url.txt   adresse importée au premier démarrage\n"
         "  $XDG_DATA_HOME/applications/org.ombe.vesk.desktop-links.desktop   ouverture des liens\n"
         "      (quand aucune entrée installée ne s'en charge ; ~/.local/share par défaut)\n"
         "  $XDG_CONFIG_HOME/user-dirs.dirs (XDG_DOWNLOAD_DIR)   dossier des téléchargements\n"
         "\n"
         "Environnement :\n"
         "  OMBE_APP_URL     adresse du serveur importée au premier démarrage\n"
         "  XDG_CONFIG_HOME, XDG_DATA_HOME   dossiers de l'utilisateur\n"
         "  http_proxy, https_proxy, no_proxy   mandataire, quand les réglages du bureau n'en donnent pas\n";
}

int run(const std::vector<std::string>& arguments) {
  // Probes, update checks and downloads take the desktop's proxy, as the web view's pages do.
  http::set_proxy_resolver(platform::system_proxies);
  // Kept for the whole process, like the state it serves.
  platform::AppIdentity identity{.id = std::string(module::APP_IDENTIFIER),
                                 .name = std::string(module::PRODUCT_NAME),
                                 .version = std::string(module::RELEASE_VERSION),
                                 .description = std::string(module::PRODUCT_DESCRIPTION),
                                 .license = std::string(module::PRODUCT_LICENSE),
                                 .language = std::string(module::PRODUCT_LANGUAGE)};
  identity.spelling_languages = shell::desktop_spelling_languages();
  platform::Platform* platform = platform::create_platform(identity).release();
  shell::AppState* state = nullptr;

  platform::AppHooks hooks;
  hooks.setup = [platform, &state](const std::vector<std::string>& arguments) {
    return set_up(*platform, arguments, state);
  };
  hooks.second_launch = [&state](const std::vector<std::string>& arguments) {
    if (state) shell::handle_second_launch(*state, arguments);
  };
  hooks.menu = [&state](const std::string& id) {
    if (state) shell::handle_menu_event(*state, id);
  };
  hooks.quitting = [&state] {
    if (state) shell::remember_window_state(*state);
  };
  hooks.notification_clicked = [&state](const std::string& window, const std::string& button) {
    if (!state) return;
    if (!shell::handle_download_button(*state, button)) shell::bring_to_front(*state, window);
  };
  hooks.command = [&state](const platform::CommandCall& call, platform::CommandReply reply) {
    if (!state) return reply(fail("Application en cours de démarrage."));
    commands::dispatch_command(*state, call, std::move(reply));
  };

  Result<int> status = platform->run(arguments, std::move(hooks), shell::build_app_menu());
  // No worker may still be inside libcurl or OpenSSL (a probe, the CA bundle being read) when the
  // exit handlers free their state: requests are cut short and every running task is waited for.
  http::stop_requests();
  platform->finish_tasks();
  // Whatever way the loop ended (Ctrl+Q, the last window closed, a termination signal), the
  // settings not yet written, including those of the tasks just ended, reach the file.
  if (state) settings::flush_settings(state->settings);
  if (!status) {
    std::fprintf(stderr, "%.*s: %s\n", static_cast<int>(FATAL_PREFIX.size()), FATAL_PREFIX.data(),
                 status.error().c_str());
    return 1;
  }
  return status.value();
}

}  // namespace vesk::app
