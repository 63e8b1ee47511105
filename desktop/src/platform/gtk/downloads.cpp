// Downloads: the destination proposed in the Downloads folder, and one report per download.
#include <string>

#include "platform/gio/guard.h"
#include "platform/gtk/gtk_platform.h"

namespace vesk::platform::gtk {

namespace {

// State of one download, shared by its signal handlers. The hooks are copies taken from the window
// at the start, so reports do not go back through that window. path stays empty until a
// destination is accepted.
struct Download {
  GtkPlatform* platform = nullptr;
  std::function<std::string(const std::string&, const std::string&)> started;
  std::function<void(const std::string&, const std::string&, bool)> finished;
  std::function<void(const std::string&, std::uint64_t, std::optional<std::uint64_t>)> progress;
  std::string address;
  std::string path;
  bool failed = false;
};

void on_received_data(WebKitDownload* download, guint64, Download* state) {
  // Until a destination is accepted there is no path to report under.
  if (!state->progress || state->path.empty()) return;
  WebKitURIResponse* response = webkit_download_get_response(download);
  // A length of 0 means the size is unknown and is reported as nullopt, whereas 2048 is passed on
  // as the total.
  const guint64 size = response ? webkit_uri_response_get_content_length(response) : 0;
  const std::uint64_t received = webkit_download_get_received_data_length(download);
  guarded([&] {
    state->progress(state->path, received, size > 0 ? std::optional<std::uint64_t>(size) : std::nullopt);
  });
}

// The started hook receives the address and the proposed path, and its answer decides: a path
// accepts the download, an empty string cancels it, as does a missing hook. TRUE tells WebKit that
// the decision has been made here.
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
  // Lets cancel_download find the download by path. The pointer is borrowed, so
  // on_download_finished must erase the entry.
  state->platform->downloads()[state->path] = download;
  return TRUE;
}

void on_download_failed(WebKitDownload*, GError*, Download* state) { state->failed = true; }

// "finished" follows "failed" too: reporting here gives one report per download.
void on_download_finished(WebKitDownload*, Download* state) {
  if (!state->path.empty()) state->platform->downloads().erase(state->path);
  if (state->finished) {
    // Success needs both no failure and a chosen path; a download refused at its destination is
    // therefore reported with an empty path and false.
    guarded([&] { state->finished(state->address, state->path, !state->failed && !state->path.empty()); });
  }
}

void on_download_started(WebKitWebContext*, WebKitDownload* download, GtkPlatform* platform) {
  WebKitWebView* view = webkit_download_get_web_view(download);
  // A download may have no web view, and so no window whose hooks could decide on it.
  Window* window = view ? platform->find(view) : nullptr;
  if (!window) {
    webkit_download_cancel(download);  // no window to answer for it
    return;
  }
  auto* state = new Download;
  state->platform = platform;
  state->started = window->hooks.download_started;
  state->finished = window->hooks.download_finished;
  state->progress = window->hooks.download_progress;
  const char* uri = webkit_uri_request_get_uri(webkit_download_get_request(download));
  state->address = uri ? uri : "";
  // Overwriting stays off until on_decide_destination has a path from the hook.
  webkit_download_set_allow_overwrite(download, FALSE);
  g_signal_connect(download, "decide-destination", G_CALLBACK(on_decide_destination), state);
  g_signal_connect(download, "failed", G_CALLBACK(on_download_failed), state);
  g_signal_connect(download, "received-data", G_CALLBACK(on_received_data), state);
  // This connection alone owns the state and deletes it when its closure is released; the three
  // handlers above only borrow it.
  g_signal_connect_data(
      download, "finished", G_CALLBACK(on_download_finished), state,
      [](gpointer data, GClosure*) { delete static_cast<Download*>(data); }, GConnectFlags(0));
}

}  // namespace

// Only asks WebKit to cancel: the entry is removed when "finished" arrives. A path no longer in
// the table is ignored, so a late click on stop does nothing.
void GtkPlatform::cancel_download(std::string_view path) {
  const auto found = downloads_.find(path);
  if (found != downloads_.end()) webkit_download_cancel(found->second);
}

// One connection on the context serves all its windows; the handler finds the right one through
// the download's view.
void connect_downloads(WebKitWebContext* context, GtkPlatform* platform) {
  g_signal_connect(context, "download-started", G_CALLBACK(on_download_started), platform);
}

}  // namespace vesk::platform::gtk
