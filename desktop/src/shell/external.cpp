#include "shell/external.h"

#include "url/url.h"

namespace vesk::shell {

ExternalAction external_action(std::string_view address) {
  if (address == APPLE_MICROPHONE_SETTINGS) return ExternalAction::Ignore;
  if (address == WINDOWS_MICROPHONE_SETTINGS) return ExternalAction::OpenMicrophoneSettings;
  const std::optional<url::Url> parsed = url::parse(address);
  if (!parsed) return ExternalAction::Ignore;
  const std::string& scheme = parsed->scheme;
  if (scheme != "tel" && scheme != "http" && scheme != "https" && scheme != "mailto")
    return ExternalAction::Ignore;
  for (std::size_t i = 0; i < address.size(); ++i) {
    const auto byte = static_cast<unsigned char>(address[i]);
    if (byte < 0x20 || byte == 0x7F) return ExternalAction::Ignore;
    // U+0080 to U+009F are encoded as C2 80 to C2 9F.
    if (byte == 0xC2 && i + 1 < address.size()) {
      const auto next = static_cast<unsigned char>(address[i + 1]);
      if (next >= 0x80 && next <= 0x9F) return ExternalAction::Ignore;
    }
  }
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
