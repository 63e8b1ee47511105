// The local scheme: the embedded pages under vesk://localhost, and nothing else.
#include <QBuffer>
#include <QWebEngineProfile>
#include <QWebEngineUrlRequestJob>
#include <QWebEngineUrlScheme>
#include <QWebEngineUrlSchemeHandler>

#include <optional>
#include <string>

#include "embedded/embedded.h"
#include "platform/qt/qt_platform.h"
#include "url/url.h"

namespace vesk::platform::qt {

namespace {

constexpr const char* LOCAL_SCHEME = "vesk";

// Qt 6.4 cannot set a scheme reply's headers: the pages carry the same content security policy
// in their own head, before any script (embedded::with_policy_meta), and their type is the reply's.
class LocalSchemeHandler final : public QWebEngineUrlSchemeHandler {
 public:
  using QWebEngineUrlSchemeHandler::QWebEngineUrlSchemeHandler;

  void requestStarted(QWebEngineUrlRequestJob* job) override {
    // Only the program's own loads (no initiator) and the local pages themselves get the local
    // pages: not a remote page redirected or framing its way there.
    const QUrl initiator = job->initiator();
    if (!initiator.isEmpty() && initiator != QUrl(QString(LOCAL_SCHEME) + "://localhost")) {
      job->fail(QWebEngineUrlRequestJob::RequestDenied);
      return;
    }
    std::optional<embedded::File> file;
    const auto address = url::parse(address_of(job->requestUrl()));
    if (address && address->scheme == LOCAL_SCHEME && address->host == "localhost" && !address->port) {
      file = embedded::find(address->pathname());
    }
    if (!file) {
      job->fail(QWebEngineUrlRequestJob::UrlNotFound);
      return;
    }
    std::string bytes = file->mime_type.starts_with("text/html") ? embedded::with_policy_meta(file->bytes)
                                                                 : std::move(file->bytes);
    auto* body = new QBuffer(job);  // goes with the job
    body->setData(QByteArray(bytes.data(), static_cast<qsizetype>(bytes.size())));
    body->open(QIODevice::ReadOnly);
    job->reply(QByteArray(file->mime_type.data(), static_cast<qsizetype>(file->mime_type.size())), body);
  }
};

}  // namespace

bool QtPlatform::is_local_address(std::string_view address) { return gio::is_local_address(address); }

void register_local_scheme_name() {
  QWebEngineUrlScheme scheme(LOCAL_SCHEME);
  scheme.setSyntax(QWebEngineUrlScheme::Syntax::Host);
  // Secure: a secure context for the page. Local: remote pages may neither load nor frame it.
  // Not CORS-enabled: no fetch() or XHR of it, not even by its own pages (they use the bridge).
  scheme.setFlags(QWebEngineUrlScheme::SecureScheme | QWebEngineUrlScheme::LocalScheme);
  QWebEngineUrlScheme::registerScheme(scheme);
}

void install_local_scheme(QWebEngineProfile* profile) {
  profile->installUrlSchemeHandler(LOCAL_SCHEME, new LocalSchemeHandler(profile));
}

}  // namespace vesk::platform::qt
