// Pages' permission requests: the core decides; the question is a native dialog, one at a time.
#include <QMessageBox>
#include <QPushButton>
#include <QWebEngineSettings>

#include <optional>
#include <utility>

#include "embedded/embedded.h"
#include "platform/qt/qt_platform.h"

namespace vesk::platform::qt {

namespace {

using Feature = QWebEnginePage::Feature;

// The question on screen and the requests waiting for its answer.
struct Asking {
  const QObject* box = nullptr;
  std::function<void(bool allowed)> answered;  // the core's hook, called once
  QPointer<QWebEnginePage> page;
  std::vector<std::pair<QUrl, Feature>> requests;
};

std::optional<Asking>& asking() {
  static std::optional<Asking> current;
  return current;
}

PermissionRequest describe(const Window* window, Feature feature) {
  PermissionRequest described;
  described.address = address_of(window->page->url());
  described.document = window->document;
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

// Answers the question of box, once: its closing without an answer refuses.
void finish(const QObject* box, bool allow) {
  if (!asking() || asking()->box != box) return;
  std::optional<Asking> done = std::exchange(asking(), std::nullopt);
  if (done->answered) guarded([&] { done->answered(allow); });
  if (!done->page) return;
  for (const auto& [origin, feature] : done->requests) answer(done->page, origin, feature, allow);
}

void ask(Window* window, const QUrl& origin, Feature feature, const PermissionPrompt& prompt) {
  auto* box = new QMessageBox(QMessageBox::Question, QString::fromStdString(prompt.question),
                              QString::fromStdString(prompt.question), QMessageBox::NoButton, window->window);
  asking() = Asking{box, window->hooks.permission_answered, window->page, {{origin, feature}}};
  if (!prompt.detail.empty()) box->setInformativeText(QString::fromStdString(prompt.detail));
  QPushButton* refuse = box->addButton("&Refuser", QMessageBox::RejectRole);
  box->addButton("&Autoriser", QMessageBox::AcceptRole);
  // Enter or Escape never gives a device away.
  box->setDefaultButton(refuse);
  box->setEscapeButton(refuse);
  box->setWindowModality(Qt::WindowModal);
  box->setAttribute(Qt::WA_DeleteOnClose);
  box->setAttribute(Qt::WA_ShowWithoutActivating, !prompt.take_focus);
  // Also when the window goes with its dialog: what was not answered is denied.
  QObject::connect(box, &QObject::destroyed, [box] { finish(box, false); });
  QObject::connect(box, &QMessageBox::finished,
                   [box, refuse] { finish(box, box->clickedButton() && box->clickedButton() != refuse); });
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
  const PermissionReply reply = permission_reply(window->hooks, describe(window, feature));
  switch (reply.kind) {
    case PermissionReply::Kind::Allow:
      answer(window->page, origin, feature, true);
      break;
    case PermissionReply::Kind::Ask:
      ask(window, origin, feature, reply.prompt);
      break;
    case PermissionReply::Kind::Join:
      if (asking() && asking()->page == window->page) {
        asking()->requests.emplace_back(origin, feature);
        break;
      }
      [[fallthrough]];
    case PermissionReply::Kind::Deny:
      answer(window->page, origin, feature, false);
      break;
  }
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
  // Off by default: the engine then fails getDisplayMedia with "Invalid state" before any question.
  window->page->settings()->setAttribute(QWebEngineSettings::ScreenCaptureEnabled, true);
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
