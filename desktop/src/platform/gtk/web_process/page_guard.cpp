// Loaded by WebKit into each web process. WebKitGTK asks the program about a navigation before
// saying whether the window or a frame makes it, so the program lets some addresses go for frames
// only; here, where the request is made, the window's own load of such an address is held before
// anything leaves, and the program decides it as the window's own.
#include <webkit2/webkit-web-extension.h>

#include <set>
#include <string>

#include "platform/gtk/web_process/page_guard_messages.h"
#include "platform/gtk/web_process/typing_watch.h"

namespace {

using vesk::platform::gtk::page_guard::FRAMES_ONLY_MESSAGE;
using vesk::platform::gtk::page_guard::HELD_MESSAGE;
constexpr char HELD_ADDRESS[] = "data:text/plain,";
// Loads that never start (a frame removed, a load replaced) must not pile up.
constexpr std::size_t FRAMES_ONLY_LIMIT = 64;

struct PageState {
  std::multiset<std::string> frames_only;
};

gboolean on_message(WebKitWebPage*, WebKitUserMessage* message, PageState* state) {
  if (g_strcmp0(webkit_user_message_get_name(message), FRAMES_ONLY_MESSAGE) != 0) return FALSE;
  GVariant* parameters = webkit_user_message_get_parameters(message);
  if (!parameters || !g_variant_is_of_type(parameters, G_VARIANT_TYPE_STRING)) return TRUE;
  if (state->frames_only.size() >= FRAMES_ONLY_LIMIT) state->frames_only.clear();
  state->frames_only.insert(g_variant_get_string(parameters, nullptr));
  return TRUE;
}

// The window's own document: the fetch metadata says so where WebKit sends it (secure and local
// addresses); elsewhere the page's address is already the one being loaded, and a frame's or a
// resource's request never carries it.
bool is_window_document(WebKitWebPage* page, WebKitURIRequest* request, const char* uri) {
  SoupMessageHeaders* headers = webkit_uri_request_get_http_headers(request);
  if (const char* destination = headers ? soup_message_headers_get_one(headers, "Sec-Fetch-Dest") : nullptr)
    return g_strcmp0(destination, "document") == 0;
  return g_strcmp0(webkit_web_page_get_uri(page), uri) == 0;
}

gboolean on_send_request(WebKitWebPage* page, WebKitURIRequest* request, WebKitURIResponse*,
                         PageState* state) {
  const char* uri = webkit_uri_request_get_uri(request);
  if (!uri) return FALSE;
  const auto waiting = state->frames_only.find(uri);
  if (waiting == state->frames_only.end() || !is_window_document(page, request, uri)) return FALSE;
  state->frames_only.erase(waiting);
  webkit_web_page_send_message_to_view(page, webkit_user_message_new(HELD_MESSAGE, g_variant_new_string(uri)),
                                       nullptr, nullptr, nullptr);
  // Cancelling the request would leave the window on an empty page; an address that loads
  // nothing, which the program refuses as the window's own, leaves the page as it was.
  webkit_uri_request_set_uri(request, HELD_ADDRESS);
  return FALSE;
}

void on_page_created(WebKitWebExtension*, WebKitWebPage* page, gpointer) {
  auto* state = new PageState;
  g_object_set_data_full(G_OBJECT(page), "vesk-page-guard", state,
                         [](gpointer data) { delete static_cast<PageState*>(data); });
  g_signal_connect(page, "send-request", G_CALLBACK(on_send_request), state);
  g_signal_connect(page, "user-message-received", G_CALLBACK(on_message), state);
}

}  // namespace

extern "C" G_MODULE_EXPORT void webkit_web_extension_initialize(WebKitWebExtension* extension) {
  g_signal_connect(extension, "page-created", G_CALLBACK(on_page_created), nullptr);
  vesk::platform::gtk::web_process::watch_typing();
}
