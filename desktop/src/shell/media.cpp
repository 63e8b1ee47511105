/*
 * Answers capture requests and ties the call notice to the browser. permission_prompt lists the
 * devices a request wants, has decide_permission judge each one, and words a question only if none
 * is denied. call_notice_script and browser_page_address are the two ends of the notice's button:
 * the script is given a route and a pair name, and the address that comes back in that pair is
 * checked before it is returned.
 */
#include "shell/media.h"

#include <nlohmann/json.hpp>
#include <vector>

#include "embedded/embedded.h"
#include "module/module.h"
#include "shell/navigation.h"
#include "shell/windows.h"

namespace vesk::shell {
namespace {

constexpr std::string_view NOTICE_TITLE = "Appels impossibles dans cette fenêtre";
constexpr std::string_view NOTICE_TEXT =
    "Le moteur web de ce système n’a pas WebRTC, sans lequel l’audio et la vidéo des réunions ne "
    "peuvent pas fonctionner ici : ouvrez la réunion dans votre navigateur.";
constexpr std::string_view NOTICE_OPEN = "Ouvrir dans le navigateur";
constexpr std::string_view NOTICE_CLOSE = "Fermer";
constexpr std::string_view PERMISSION_DETAIL =
    "Votre réponse « Autoriser » vaut jusqu’à la fermeture de Vesk.";

// Meeting rooms: invitation links, and the rooms of the page table.
constexpr std::string_view MEETING_PREFIX = "/vesk/reunion/";
constexpr std::string_view ROOMS_PAGE_ID = "rooms";

// The words become the last part of the prompt's keys. The default stands for Screen alone, as
// permission_prompt collects no capability beyond the three capture devices.
std::string_view device_name(Capability capability) {
  switch (capability) {
    case Capability::Microphone:
      return "microphone";
    case Capability::Camera:
      return "camera";
    default:
      return "screen";
  }
}

// "Autoriser h à utiliser le micro et la caméra ?", "… à partager votre écran ?", and their mixes.
std::string question(std::string_view host, const platform::PermissionRequest& request) {
  // At least one device must be set, which permission_prompt ensures, or the sentence would lack
  // its object. All three together give "Autoriser h à partager votre écran et à utiliser le micro
  // et la caméra ?".
  std::string devices;
  if (request.microphone) devices = "le micro";
  if (request.camera) devices += devices.empty() ? "la caméra" : " et la caméra";
  std::string text = "Autoriser " + std::string(host) + " à ";
  if (request.screen) {
    text += "partager votre écran";
    if (!devices.empty()) text += " et à utiliser " + devices;
  } else {
    text += "utiliser " + devices;
  }
  return text + " ?";
}

}  // namespace

// A label that is neither the platform window nor a module window counts as Settings, the kind
// decide_permission refuses outright, so an unknown window gets no capture.
WindowKind window_kind(std::string_view label) {
  if (label == PLATFORM_WINDOW) return WindowKind::Platform;
  if (is_module_window(label)) return WindowKind::Popup;
  return WindowKind::Settings;
}

PermissionAnswer decide_permission(const url::Origin& requester, const url::Origin& server_origin,
                                   WindowKind kind, Capability capability) {
  if (kind == WindowKind::Settings) return PermissionAnswer::Deny;
  // Written as a list of what may be asked, so a capability added to the enum is denied until it
  // is named here.
  if (capability != Capability::Microphone && capability != Capability::Camera &&
      capability != Capability::Screen)
    return PermissionAnswer::Deny;
  // Capture needs a secure page; an opaque origin equals nothing it could be remembered for.
  if (requester.opaque || requester.scheme != "https" || !(requester == server_origin))
    return PermissionAnswer::Deny;
  // There is no answer that grants: the best a request can get is the question to the user.
  return PermissionAnswer::Ask;
}

std::optional<platform::PermissionPrompt> permission_prompt(const platform::PermissionRequest& request,
                                                            const url::Origin& server_origin,
                                                            WindowKind kind) {
  if (request.kind != platform::PermissionRequest::Kind::Media) return std::nullopt;
  std::vector<Capability> wanted;
  if (request.microphone) wanted.push_back(Capability::Microphone);
  if (request.camera) wanted.push_back(Capability::Camera);
  if (request.screen) wanted.push_back(Capability::Screen);
  // A media request that names no device has nothing to ask about and is refused like the others.
  if (wanted.empty()) return std::nullopt;
  const std::optional<url::Url> page = url::parse(request.address);
  if (!page) return std::nullopt;
  const url::Origin origin = page->origin();
  platform::PermissionPrompt prompt;
  for (Capability capability : wanted) {
    // One denied device refuses the whole request; the user is never asked about a part of it.
    if (decide_permission(origin, server_origin, kind, capability) == PermissionAnswer::Deny)
      return std::nullopt;
    prompt.keys.push_back(origin.serialize() + " " + std::string(device_name(capability)));
  }
  prompt.question = question(page->host_and_port(), request);
  prompt.detail = PERMISSION_DETAIL;
  return prompt;
}

// Built on the first call and kept for the life of the program, so the returned reference stays
// valid. The language makes the initialisation of the local static safe across threads.
const std::string& call_notice_script() {
  static const std::string script = [] {
    nlohmann::ordered_json pages = nlohmann::ordered_json::array();
    // Without a rooms entry in the page table the list stays an empty array and the script is
    // still complete.
    if (const std::optional<module::MenuPage> rooms = module::find_menu_page(ROOMS_PAGE_ID))
      pages.push_back(std::string(rooms->path));
    auto text = [](std::string_view value) { return std::string(value); };
    // These keys are the contract with the embedded script, which receives the object as its
    // second argument; renaming one means changing both sides.
    const nlohmann::ordered_json data{{"title", text(NOTICE_TITLE)},
                                      {"text", text(NOTICE_TEXT)},
                                      {"open", text(NOTICE_OPEN)},
                                      {"close", text(NOTICE_CLOSE)},
                                      {"route", text(OPEN_IN_BROWSER_ROUTE)},
                                      {"pair", text(OPEN_IN_BROWSER_PAIR)},
                                      {"prefixes", nlohmann::ordered_json::array({text(MEETING_PREFIX)})},
                                      {"pages", pages}};
    // The notice-box function is passed as an argument to the call-notice function, so both must
    // be expressions that can stand inside a call.
    return embedded::injected_function("/injected/call-notice.js") + "(" +
           embedded::injected_function("/injected/notice-box.js") + "," + data.dump() + ");";
  }();
  return script;
}

std::optional<std::string> browser_page_address(const url::Url& route_address,
                                                const url::Origin& server_origin) {
  if (!route_address.query) return std::nullopt;
  for (const auto& [name, value] : url::parse_form(*route_address.query)) {
    // The first pair with this name decides: if its value is refused, a later one is not tried.
    if (name != OPEN_IN_BROWSER_PAIR) continue;
    const std::optional<url::Url> page = url::parse(value);
    // The value arrives in an address the page navigated to, so it must prove itself: it has to
    // parse, share the server's origin and be a module path. Otherwise any address could be sent
    // to the browser this way.
    if (!page || !(page->origin() == server_origin) || !is_module_path(page->pathname())) return std::nullopt;
    return page->href();
  }
  return std::nullopt;
}

}  // namespace vesk::shell
