// Downloads: the destination proposed in the Downloads folder, and one report per download.
#include <string>

#include "platform/gio/guard.h"
#include "platform/gtk/gtk_platform.h"

namespace vesk::platform::gtk {

namespace {

struct Download {
  std::function<std::string(const std::string&, const std::string&)> started;
  std::function<void(const std::string&, const std::string&, bool)> finished;
  std::string address;
  std::string path;
  bool failed = false;
};

gboolean on_decide_destination(WebKitDownload* download, gchar* suggested, Download* state) {
  const std::string proposed = suggested ? gio::proposed_download_path(suggested) : std::string();
  if (state->started)
    state->path = guarded(std::string(), [&] { return state->started(state->address, proposed); });
  if (state->path.empty()) {
    webkit_download_cancel(download);
    return TRUE;
  }
  // The hook reserved the destination by creating it empty: the download fills that file.
  webkit_download_set_allow_overwrite(download, TRUE);
  webkit_download_set_destination(download, state->path.c_str());
  return TRUE;
}

void on_download_failed(WebKitDownload*, GError*, Download* state) { state->failed = true; }

// "finished" follows "failed" too: reporting here gives one report per download.
void on_download_finished(WebKitDownload*, Download* state) {
  if (state->finished) {
    guarded([&] { state->finished(state->address, state->path, !state->failed && !state->path.empty()); });
  }
}

void on_download_started(WebKitWebContext*, WebKitDownload* download, GtkPlatform* platform) {
  WebKitWebView* view = webkit_download_get_web_view(download);
  Window* window = view ? platform->find(view) : nullptr;
  if (!window) {
    webkit_download_cancel(download);  // no window to answer for it
    return;
  }
  auto* state = new Download;
  state->started = window->hooks.download_started;
  state->finished = window->hooks.download_finished;
  const char* uri = webkit_uri_request_get_uri(webkit_download_get_request(download));
  state->address = uri ? uri : "";
  webkit_download_set_allow_overwrite(download, FALSE);
  g_signal_connect(download, "decide-destination", G_CALLBACK(on_decide_destination), state);
  g_signal_connect(download, "failed", G_CALLBACK(on_download_failed), state);
  g_signal_connect_data(
      download, "finished", G_CALLBACK(on_download_finished), state,
      [](gpointer data, GClosure*) { delete static_cast<Download*>(data); }, GConnectFlags(0));
}

}  // namespace

void connect_downloads(WebKitWebContext* context, GtkPlatform* platform) {
  g_signal_connect(context, "download-started", G_CALLBACK(on_download_started), platform);
}

}  // namespace vesk::platform::gtk
