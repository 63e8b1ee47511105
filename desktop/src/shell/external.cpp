/*
 * Sorts an address into one of three outcomes and acts on it: external_action decides from the
 * text alone and open_externally makes the matching platform call. The two microphone settings
 * addresses are compared whole before any parsing; other text must parse and carry one of four
 * schemes.
 */
#include "shell/external.h"

#include "url/url.h"
#include "util/utf8.h"

namespace vesk::shell {

ExternalAction external_action(std::string_view address) {
  if (address == APPLE_MICROPHONE_SETTINGS) return ExternalAction::Ignore;
  if (address == WINDOWS_MICROPHONE_SETTINGS) return ExternalAction::OpenMicrophoneSettings;
  const std::optional<url::Url> parsed = url::parse(address);
  if (!parsed) return ExternalAction::Ignore;
  const std::string& scheme = parsed->scheme;
  if (scheme != "tel" && scheme != "http" && scheme != "https" && scheme != "mailto")
    return ExternalAction::Ignore;
  // Tested on the raw text, because open_externally hands over that text and not the parsed form.
  if (utf8::has_control_character(address)) return ExternalAction::Ignore;
  return ExternalAction::OpenWithDefaultHandler;
}

void open_externally(AppState& state, std::string_view address) {
  switch (external_action(address)) {
    case ExternalAction::OpenWithDefaultHandler:
      state.platform.open_with_default_handler(address);
      break;
    case ExternalAction::OpenMicrophoneSettings:
      state.platform.open_microphone_settings();
      break;
    case ExternalAction::Ignore:
      break;
  }
}

}  // namespace vesk::shell
