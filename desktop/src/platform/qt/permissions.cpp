// Pages' permission requests: the core says whether to ask the user; the answer comes from a
// native dialog and « Autoriser » is remembered until the program ends.
#include <QMessageBox>
#include <QPushButton>

#include <map>
#include <set>

#include "embedded/embedded.h"
#include "platform/qt/qt_platform.h"

namespace vesk::platform::qt {

namespace {

using Feature = QWebEnginePage::Feature;

// The keys the user allowed in this run (UI thread only).
std::set<std::string>& allowed_keys() {
  static std::set<std::string> keys;
  return keys;
}

// A question on screen and the requests waiting for its answer.
struct Asking {
  std::vector<std::string> keys;
  std::vector<std::pair<QUrl, Feature>> requests;
};

// One question per page at a time.
std::map<const QWebEnginePage*, Asking>& asking_pages() {
  static std::map<const QWebEnginePage*, Asking> pages;
  return pages;
}

PermissionRequest describe(const Window* window, Feature feature) {
  PermissionRequest described;
  described.address = address_of(window->page->url());
  switch (feature) {
    case Feature::MediaAudioCapture:
      described.kind = PermissionRequest::Kind::Media;
      described.microphone = true;
      break;
    case Feature::MediaVideoCapture:
      described.kind = PermissionRequest::Kind::Media;
      described.camera = true;
      break;
    case Feature::MediaAudioVideoCapture:
      described.kind = PermissionRequest::Kind::Media;
      described.microphone = described.camera = true;
      break;
    case Feature::DesktopVideoCapture:
    case Feature::DesktopAudioVideoCapture:
      described.kind = PermissionRequest::Kind::Media;
      described.screen = true;
      break;
    case Feature::Geolocation:
      described.kind = PermissionRequest::Kind::Geolocation;
      break;
    case Feature::Notifications:
      described.kind = PermissionRequest::Kind::Notifications;
      break;
    default:
      break;
  }
  return described;
}

void answer(QWebEnginePage* page, const QUrl& origin, Feature feature, bool allow) {
  page->setFeaturePermission(
      origin, feature,
      allow ? QWebEnginePage::PermissionGrantedByUser : QWebEnginePage::PermissionDeniedByUser);
}

void ask(Window* window, const QUrl& origin, Feature feature, const PermissionPrompt& prompt) {
  auto& pages = asking_pages();
  if (auto found = pages.find(window->page); found != pages.end()) {
    // The same question again joins the one on screen; another waits for no one.
    if (found->second.keys == prompt.keys) {
      found->second.requests.emplace_back(origin, feature);
    } else {
      answer(window->page, origin, feature, false);
    }
    return;
  }
  pages[window->page] = Asking{prompt.keys, {{origin, feature}}};

  auto* box = new QMessageBox(QMessageBox::Question, QString::fromStdString(prompt.question),
                              QString::fromStdString(prompt.question), QMessageBox::NoButton, window->window);
  if (!prompt.detail.empty()) box->setInformativeText(QString::fromStdString(prompt.detail));
  QPushButton* refuse = box->addButton("&Refuser", QMessageBox::RejectRole);
  box->addButton("&Autoriser", QMessageBox::AcceptRole);
  // Enter or Escape never gives a device away.
  box->setDefaultButton(refuse);
  box->setEscapeButton(refuse);
  box->setWindowModality(Qt::WindowModal);
  box->setAttribute(Qt::WA_DeleteOnClose);
  QWebEnginePage* page = window->page;
  // Also when the window goes with its dialog: what was not answered is denied.
  QObject::connect(box, &QObject::destroyed, [page] { asking_pages().erase(page); });
  QObject::connect(box, &QMessageBox::finished, [box, page, refuse] {
    auto found = asking_pages().find(page);
    if (found == asking_pages().end()) return;
    const bool allow = box->clickedButton() && box->clickedButton() != refuse;
    if (allow) allowed_keys().insert(found->second.keys.begin(), found->second.keys.end());
    for (const auto& [origin, feature] : found->second.requests) answer(page, origin, feature, allow);
    asking_pages().erase(found);
  });
  box->show();
}

bool same_origin(const QUrl& a, const QUrl& b) {
  return a.scheme() == b.scheme() && a.host() == b.host() && a.port() == b.port();
}

void on_permission_request(Window* window, const QUrl& origin, Feature feature) {
  // The engine names the asking frame's origin: a frame of another origin than its page's never
  // captures (the question would name the page's server).
  if (!same_origin(origin, window->page->url())) {
    answer(window->page, origin, feature, false);
    return;
  }
  const PermissionRequest described = describe(window, feature);
  std::optional<PermissionPrompt> prompt;
  if (auto hook = window->hooks.permission) {
    prompt = guarded(std::optional<PermissionPrompt>(), [&] { return hook(described); });
  }
  if (!prompt || prompt->keys.empty()) {
    answer(window->page, origin, feature, false);
    return;
  }
  bool remembered = true;
  for (const std::string& key : prompt->keys) remembered = remembered && allowed_keys().contains(key);
  if (remembered) {
    answer(window->page, origin, feature, true);
    return;
  }
  ask(window, origin, feature, *prompt);
}

// Other windows (the local page) have no use for capture: the page is not even offered it.
constexpr const char* NO_CAPTURE = R"JS(
(() => {
  for (const name of ["mediaDevices", "getUserMedia", "webkitGetUserMedia"]) delete Navigator.prototype[name];
  for (const name of ["RTCPeerConnection", "webkitRTCPeerConnection"]) delete window[name];
})();
)JS";

}  // namespace

void configure_media(Window* window) {
  if (!window->media) {
    add_script(window->page, NO_CAPTURE, true);
    return;
  }
  // Frames of other origins are kept from capturing in the page too, as with the other engine.
  static const QString guard =
      QString::fromStdString(embedded::embedded_text("/injected/frame-capture-guard.js").value_or(""));
  add_script(window->page, guard, true);
}

void connect_permissions(Window* window) {
  QObject::connect(
      window->page, &QWebEnginePage::featurePermissionRequested,
      [window](const QUrl& origin, Feature feature) { on_permission_request(window, origin, feature); });
}

}  // namespace vesk::platform::qt
