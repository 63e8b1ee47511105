// Downloads: the destination proposed in the Downloads folder, and one report per download.
#include <QFileInfo>
#include <QWebEngineDownloadRequest>
#include <QWebEngineProfile>

#include <functional>
#include <memory>
#include <unordered_map>

#include "platform/qt/qt_platform.h"

namespace vesk::platform::qt {

namespace {

// The destination of each download under way, by the engine's id. The engine resumes a download
// that broke off (up to five times) as a new request with the same id: it continues in the file
// already reserved, and the download is reported once.
using Destinations = std::unordered_map<quint32, std::string>;

void follow(QtPlatform* platform, QWebEngineDownloadRequest* download,
            std::shared_ptr<Destinations> destinations, const WindowHooks& hooks, std::string address) {
  const quint32 id = download->id();
  auto finished = hooks.download_finished;
  const std::string path = destinations->at(id);
  platform->downloads()[path] = download;
  if (auto progress = hooks.download_progress) {
    QObject::connect(
        download, &QWebEngineDownloadRequest::receivedBytesChanged, download, [download, progress, path] {
          const qint64 size = download->totalBytes();
          guarded([&] {
            progress(path, static_cast<std::uint64_t>(std::max<qint64>(0, download->receivedBytes())),
                     size > 0 ? std::optional<std::uint64_t>(size) : std::nullopt);
          });
        });
  }
  QObject::connect(
      download, &QWebEngineDownloadRequest::stateChanged, download,
      [platform, download, destinations, finished, address,
       id](QWebEngineDownloadRequest::DownloadState state) {
        if (state != QWebEngineDownloadRequest::DownloadCompleted &&
            state != QWebEngineDownloadRequest::DownloadCancelled &&
            state != QWebEngineDownloadRequest::DownloadInterrupted) {
          return;
        }
        auto found = destinations->find(id);
        if (found == destinations->end()) return;  // already reported
        const std::string path = found->second;
        destinations->erase(found);
        platform->downloads().erase(path);
        const bool success = state == QWebEngineDownloadRequest::DownloadCompleted;
        // An interruption the engine could still resume is a failure here: no later
        // attempt would be reported.
        if (state == QWebEngineDownloadRequest::DownloadInterrupted) download->cancel();
        if (finished) guarded([&] { finished(address, path, success); });
      });
}

void on_download_requested(QtPlatform* platform, const std::shared_ptr<Destinations>& destinations,
                           QWebEngineDownloadRequest* download) {
  Window* window = download->page() ? platform->find(download->page()) : nullptr;
  if (!window) {
    download->cancel();  // no window to answer for it
    return;
  }
  const std::string address = address_of(download->url());
  std::string path;
  auto resumed = destinations->find(download->id());
  if (resumed != destinations->end()) {
    path = resumed->second;
  } else {
    const std::string proposed = gio::proposed_download_path(download->suggestedFileName().toStdString());
    if (auto hook = window->hooks.download_started) {
      path = guarded(std::string(), [&] { return hook(address, proposed); });
    }
    if (path.empty()) {
      download->cancel();
      return;
    }
    destinations->emplace(download->id(), path);
  }
  // The hook reserved the destination by creating it empty: the download fills that file.
  const QFileInfo destination(QString::fromStdString(path));
  download->setDownloadDirectory(destination.absolutePath());
  download->setDownloadFileName(destination.fileName());
  follow(platform, download, destinations, window->hooks, address);
  download->accept();
}

}  // namespace

void QtPlatform::cancel_download(std::string_view path) {
  const auto found = downloads_.find(path);
  if (found != downloads_.end() && found->second) found->second->cancel();
}

void connect_downloads(QWebEngineProfile* profile, QtPlatform* platform) {
  auto destinations = std::make_shared<Destinations>();
  QObject::connect(profile, &QWebEngineProfile::downloadRequested,
                   [platform, destinations](QWebEngineDownloadRequest* download) {
                     on_download_requested(platform, destinations, download);
                   });
}

}  // namespace vesk::platform::qt
