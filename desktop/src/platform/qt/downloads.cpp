// Downloads: the destination proposed in the Downloads folder, and one report per download.
#include <QFileInfo>
#include <QWebEngineDownloadRequest>
#include <QWebEngineProfile>

#include "platform/qt/qt_platform.h"

namespace vesk::platform::qt {

namespace {

void on_download_requested(QtPlatform* platform, QWebEngineDownloadRequest* download) {
  Window* window = download->page() ? platform->find(download->page()) : nullptr;
  if (!window) {
    download->cancel();  // no window to answer for it
    return;
  }
  const std::string address = address_of(download->url());
  const std::string proposed = gio::proposed_download_path(download->suggestedFileName().toStdString());
  std::string path;
  if (auto hook = window->hooks.download_started) {
    path = guarded(std::string(), [&] { return hook(address, proposed); });
  }
  if (path.empty()) {
    download->cancel();
    return;
  }
  // The hook reserved the destination by creating it empty: the download fills that file.
  const QFileInfo destination(QString::fromStdString(path));
  download->setDownloadDirectory(destination.absolutePath());
  download->setDownloadFileName(destination.fileName());
  auto finished = window->hooks.download_finished;
  QObject::connect(download, &QWebEngineDownloadRequest::isFinishedChanged, download,
                   [download, finished, address, path] {
                     if (!download->isFinished() || !finished) return;
                     const bool success = download->state() == QWebEngineDownloadRequest::DownloadCompleted;
                     guarded([&] { finished(address, path, success); });
                   });
  download->accept();
}

}  // namespace

void connect_downloads(QWebEngineProfile* profile, QtPlatform* platform) {
  QObject::connect(
      profile, &QWebEngineProfile::downloadRequested,
      [platform](QWebEngineDownloadRequest* download) { on_download_requested(platform, download); });
}

}  // namespace vesk::platform::qt
