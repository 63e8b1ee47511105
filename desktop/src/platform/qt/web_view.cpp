// Web views: the page's events (navigation policy, new windows, title, loads, crashes).
#include <QWebEngineHistory>
#include <QWebEngineLoadingInfo>
#include <QWebEngineNewWindowRequest>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>

#include "platform/qt/qt_platform.h"

namespace vesk::platform::qt {

namespace {

// Chromium's "aborted" (a stopped or replaced load, a download, a refused navigation).
constexpr int NET_ERROR_ABORTED = -3;
// How long a click or key press lets a link or form count as the user's.
constexpr std::int64_t USER_INPUT_LIFETIME_US = 3 * 1000 * 1000;

// Shows the core's page in place of a failed load, with the failed address as its base.
void show_failure(Window* window, const LoadFailure& failure) {
  auto hook = window->hooks.load_failed;
  if (!hook) return;
  std::optional<std::string> html = guarded(std::optional<std::string>(), [&] { return hook(failure); });
  if (!html) return;
  window->showing_failure = true;
  window->page->setHtml(QString::fromStdString(*html), url_of(failure.address));
}

void on_loading_changed(Window* window, const QWebEngineLoadingInfo& info) {
  window->loading = info.status() == QWebEngineLoadingInfo::LoadStartedStatus;
  if (info.status() == QWebEngineLoadingInfo::LoadSucceededStatus && !window->showing_failure) {
    gio::report_load_finished(window->label, address_of(info.url()));
  }
  if (info.status() == QWebEngineLoadingInfo::LoadStartedStatus && !info.isErrorPage()) {
    ++window->document;
    // A load of its own ends the core's failure page.
    if (window->showing_failure && !info.url().isEmpty() && info.url().scheme() != "data") {
      window->showing_failure = false;
    }
    return;
  }
  if (window->showing_failure) return;
  // A server error (5xx) may give way to the core's page, as a load that failed does.
  const bool ended = info.status() == QWebEngineLoadingInfo::LoadSucceededStatus ||
                     info.status() == QWebEngineLoadingInfo::LoadFailedStatus;
  if (ended && info.errorDomain() == QWebEngineLoadingInfo::HttpStatusCodeDomain && info.errorCode() >= 500 &&
      info.errorCode() <= 599) {
    show_failure(window, LoadFailure{LoadFailure::Kind::HttpStatus, info.errorCode(), address_of(info.url()),
                                     "HTTP status"});
    return;
  }
  if (info.status() != QWebEngineLoadingInfo::LoadFailedStatus) return;
  if (info.errorCode() == NET_ERROR_ABORTED) return;
  const bool tls = info.errorDomain() == QWebEngineLoadingInfo::CertificateErrorDomain;
  LoadFailure failure{tls ? LoadFailure::Kind::Tls : LoadFailure::Kind::Network, 0, address_of(info.url()),
                      info.errorString().toStdString()};
  show_failure(window, failure);
}

// A crashed page would leave a blank window: the last page shown comes back when the core says.
void on_render_process_terminated(Window* window, QWebEnginePage::RenderProcessTerminationStatus status) {
  if (status == QWebEnginePage::NormalTerminationStatus) return;
  auto hook = window->hooks.page_crashed;
  if (!hook || !guarded(false, [&] { return hook(); })) return;
  if (window->committed_address.empty()) {
    window->page->triggerAction(QWebEnginePage::Reload);
  } else {
    window->page->load(url_of(window->committed_address));
  }
}

}  // namespace

// The page goes with its window, before the profile.
Page::Page(QWebEngineProfile* profile, Window* window)
    : QWebEnginePage(profile, window->window), window_(window) {}

// Frames load as in a browser: only the window's own navigations are the core's to decide.
bool Page::acceptNavigationRequest(const QUrl& url, NavigationType type, bool is_main_frame) {
  const std::string address = address_of(url);
  if (!is_main_frame) {
    // Frames load as in a browser, except where the core refuses even a frame: the program's own
    // routes, which never reach the server, and addresses no frame shows.
    auto hook = window_->hooks.navigation;
    if (!hook) return true;
    const NavigationRequest request{address, Activation::Unknown, false};
    return guarded(Decision::Refuse, [&] { return hook(request); }) != Decision::Refuse;
  }
  // What the engine puts in place of an address a page may not open (a local page, for one): the
  // page stays, as with a refusal.
  if (address == "about:blank#blocked") return false;
  // The core's page for a failed load, shown under the failed address.
  if (window_->showing_failure && url.scheme() == "data") return true;
  auto hook = window_->hooks.navigation;
  if (!hook) {
    // Without a hook, a local window stays on the local origin.
    return !window_->local || window_->platform->is_local_address(address) || address == "about:blank";
  }
  // The engine does not say whether a user's gesture started it, and reports a script's own
  // navigation as a clicked link: only a link or form right after the window's own input from
  // the window system counts as the user's.
  const bool user = (type == NavigationTypeLinkClicked || type == NavigationTypeFormSubmitted) &&
                    window_->last_input != 0 &&
                    g_get_monotonic_time() - window_->last_input < USER_INPUT_LIFETIME_US;
  const NavigationRequest request{address, user ? Activation::User : Activation::Unknown, true};
  // The hook may close the window: only its decision is used afterwards.
  return guarded(Decision::Refuse, [&] { return hook(request); }) == Decision::Allow;
}

void add_script(QWebEnginePage* page, const QString& source, bool sub_frames) {
  QWebEngineScript script;
  script.setSourceCode(source);
  script.setInjectionPoint(QWebEngineScript::DocumentCreation);
  script.setWorldId(QWebEngineScript::MainWorld);
  script.setRunsOnSubFrames(sub_frames);
  page->scripts().insert(script);
}

void connect_web_view(Window* window) {
  Page* page = window->page;
  // The page's own new window is always refused; the hook decides what happens instead.
  QObject::connect(page, &QWebEnginePage::newWindowRequested, [window](QWebEngineNewWindowRequest& request) {
    const std::string address = address_of(request.requestedUrl());
    const Activation activation = request.isUserInitiated() ? Activation::User : Activation::Page;
    if (auto hook = window->hooks.new_window) guarded([&] { hook(address, activation); });
  });
  QObject::connect(page, &QWebEnginePage::titleChanged, [window](const QString& title) {
    // Without a title of its own the engine names the page after its address.
    const QString shown = title == window->page->url().toString() ? QString() : title;
    if (auto hook = window->hooks.title_changed) guarded([&] { hook(shown.toStdString()); });
  });
  // window.close(): treated as the user's close request.
  QObject::connect(page, &QWebEnginePage::windowCloseRequested, [window] { window->window->close(); });
  QObject::connect(page, &QWebEnginePage::urlChanged, [window](const QUrl& url) {
    // The engine turns a page's navigation to an about: address it does not serve into a blank
    // page of its own, without asking first: the window goes back to the page it showed.
    if (url == QUrl(QStringLiteral("about:blank#blocked"))) {
      if (window->page->history()->canGoBack()) window->page->history()->back();
      return;
    }
    if (!window->showing_failure) window->committed_address = address_of(url);
  });
  QObject::connect(page, &QWebEnginePage::loadingChanged,
                   [window](const QWebEngineLoadingInfo& info) { on_loading_changed(window, info); });
  QObject::connect(page, &QWebEnginePage::renderProcessTerminated,
                   [window](QWebEnginePage::RenderProcessTerminationStatus status, int) {
                     on_render_process_terminated(window, status);
                   });
}

}  // namespace vesk::platform::qt
