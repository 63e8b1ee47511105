/*
 * Runs an update in two steps, a check and an installation, joined by the shared Pending record.
 * The check confirms that this copy can replace itself, asks the server, stores a newer release
 * and shows the offer. The installation takes that record, downloads the archive, verifies its
 * signature, installs it and restarts into it. The helpers return their failures as Result texts,
 * which the two entry functions turn into banners, and a failure before the switch leaves the
 * running version in place.
 */
#include "update/update.h"

#include <optional>
#include <utility>

#include "module/module.h"
#include "settings/settings.h"
#include "update/install.h"
#include "update/minisign.h"
#include "update/update_key.h"
#include "url/url.h"
#include "util/utf8.h"

namespace vesk::update {
namespace {

// Replaces an earlier record that was not taken. An exception during the assignment could leave
// the record half written, so poisoned is set, and from then on neither this function nor
// take_pending touches it.
void store_pending(Pending& pending, UpdateRecord record) {
  std::lock_guard lock(pending.mutex);
  if (pending.poisoned) return;
  try {
    pending.record = std::move(record);
  } catch (...) {
    pending.poisoned = true;
  }
}

// Empties the slot as it reads, so a second accept finds nothing, and a failed installation needs
// a new check before it can be tried again.
std::optional<UpdateRecord> take_pending(Pending& pending) {
  std::lock_guard lock(pending.mutex);
  if (pending.poisoned) return std::nullopt;
  return std::exchange(pending.record, std::nullopt);
}

// Everything between the accept and the restart; the first failure stops it.
Result<std::filesystem::path> download_and_install(const UpdateRecord& record, const Options& options) {
  // A copy that cannot replace itself fails before anything is downloaded.
  Result<Installation> installation = find_installation(options.executable);
  if (!installation) return fail(installation.error());
  Result<std::string> archive = download_release(record.url, options.timeout, options.download_limit);
  if (!archive) return fail(archive.error());
  // The archive reaches install_release only after its signature is verified. The signed version
  // is then compared as text with record.version, which has no leading "v": version:1.4.0 matches
  // 1.4.0, version:v1.4.0 does not.
  Result<std::string> comment = minisign::verify(*archive, record.signature, options.public_key);
  if (!comment) return fail(comment.error());
  // A signature that names its release binds it: it cannot be offered under another number.
  if (const std::optional<std::string> signed_as = signed_version(*comment);
      signed_as && *signed_as != record.version) {
    return fail("la signature porte sur la version « " + signed_as->substr(0, 64) +
                " » et non sur la version « " + record.version + " » annoncée.");
  }
  return install_release(
      *installation, record.version, *archive,
      {std::string(module::RELEASE_VERSION), options.version_limit, options.max_unpacked_bytes});
}

// Quitting is posted to the UI thread, and only once the hand-over is arranged; after a failure
// the program stays open and can show the reason. The platform object must outlive the posted
// call.
Result<void> restart_into(platform::Platform& platform, const std::filesystem::path& program) {
  if (Result<void> started = hand_over(program); !started) return started;
  platform.post_to_ui([&platform] { platform.quit(); });
  return {};
}

}  // namespace

std::string_view built_in_public_key() { return VESK_UPDATE_PUBLIC_KEY; }

// Notes that are not valid UTF-8 are left out whole, and the offer still appears.
std::string offer_text(std::string_view version, std::string_view running, std::string_view notes) {
  const std::string_view trimmed = utf8::is_valid(notes) ? utf8::trim(notes) : std::string_view();
  std::string text = "Version " + std::string(version) + " disponible (vous utilisez la " +
                     std::string(running) + ").\n" + std::string(trimmed);
  if (!trimmed.empty()) text += '\n';
  return text + "Vos documents et vos réglages sont conservés.";
}

void run_update_check(platform::Platform& platform, settings::LiveSettings& settings, Pending& pending,
                      bool manual, const Options& options) {
  // Failures and the "up to date" answer are shown only for a manual check; an automatic one ends
  // silently. The offer itself appears in both cases.
  const auto report = [&](std::string text) {
    if (manual) show_update_banner(platform, module::MODULE_NAME, text, {});
  };

  if (Result<Installation> installation = find_installation(options.executable); !installation) {
    std::error_code error;
    const std::filesystem::path program = std::filesystem::canonical(options.executable, error);
    if (!error && is_packaged_program(program)) return report(std::string(message::PACKAGED));
    return report(std::string(message::NOT_SELF_UPDATING) + installation.error() + ".");
  }
  const std::optional<std::string> endpoint_with_placeholders =
      endpoint_template(settings::settings_snapshot(settings));
  if (!endpoint_with_placeholders) return report(std::string(message::NO_SERVER));
  // The parsed key is not kept. Parsing it here finds an unusable key before an update is offered
  // that minisign::verify would then refuse.
  if (Result<minisign::PublicKey> key = minisign::parse_public_key(options.public_key); !key) {
    return report(std::string(message::CANNOT_START) + "the update public key is unusable: " + key.error());
  }
  const std::string endpoint =
      fill_endpoint(*endpoint_with_placeholders, target_os(), target_arch(), module::RELEASE_VERSION);
  if (const std::optional<url::Url> parsed = url::parse(endpoint); !parsed || parsed->scheme != "https") {
    return report(std::string(message::CANNOT_START) + "the endpoint " + endpoint +
                  " is not an https address");
  }

  Result<std::optional<UpdateRecord>> found = fetch_release(endpoint, options.timeout);
  if (!found) return report(std::string(message::NOT_ANSWERING) + found.error());
  if (!found.value()) return report(std::string(module::MODULE_NAME) + " est à jour.");

  UpdateRecord& record = *found.value();
  // The text is built first because the record is moved away on the next line, and the record is
  // stored before the banner appears, so an accept finds it.
  const std::string text = offer_text(record.version, module::RELEASE_VERSION, record.notes);
  store_pending(pending, std::move(record));
  show_update_banner(platform, std::string(message::OFFER_TITLE) + std::string(module::MODULE_NAME), text,
                     "Mettre à jour");
}

void install_pending_update(platform::Platform& platform, Pending& pending, const Options& options) {
  const std::optional<UpdateRecord> record = take_pending(pending);
  if (!record) return;
  show_update_banner(platform, std::string(message::OFFER_TITLE) + std::string(module::MODULE_NAME),
                     message::INSTALLING, {});

  Result<std::filesystem::path> installed = download_and_install(*record, options);
  if (!installed) {
    show_update_banner(platform, module::MODULE_NAME,
                       "La mise à jour n'a pas pu être installée : " + installed.error() +
                           "\nL'application actuelle reste en place.",
                       {});
    return;
  }
  // options.restart, when set, takes the place of both the hand-over and the quit.
  Result<void> restarted = options.restart ? options.restart(*installed) : restart_into(platform, *installed);
  if (!restarted) {
    // The switch is done: the next start runs the new version, whatever this one says.
    show_update_banner(platform, module::MODULE_NAME,
                       "La mise à jour est installée, mais l'application n'a pas pu redémarrer : " +
                           restarted.error() + "\nRedémarrez Vesk pour utiliser la nouvelle version.",
                       {});
  }
}

}  // namespace vesk::update
