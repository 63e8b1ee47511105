// The local scheme: the embedded pages under vesk://localhost, and nothing else.
#include <libsoup/soup.h>

#include <optional>
#include <string>

#include "embedded/embedded.h"
#include "platform/gtk/gtk_platform.h"
#include "url/url.h"

namespace vesk::platform::gtk {

namespace {

constexpr const char* LOCAL_SCHEME = "vesk";

void delete_string(gpointer data) { delete static_cast<std::string*>(data); }

void on_local_request(WebKitURISchemeRequest* request, gpointer) {
  std::optional<embedded::File> file;
  auto address = url::parse(webkit_uri_scheme_request_get_uri(request));
  if (address && address->scheme == LOCAL_SCHEME && address->host == "localhost" && !address->port) {
    file = embedded::find(address->pathname());
  }
  auto* body = new std::string(file ? std::move(file->bytes) : std::string("Page introuvable."));
  gsize size = body->size();
  GBytes* bytes = g_bytes_new_with_free_func(body->data(), size, delete_string, body);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  g_bytes_unref(bytes);

  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(size));
  g_object_unref(stream);
  webkit_uri_scheme_response_set_status(response, file ? 200 : 404, file ? "OK" : "Not Found");
  std::string type(file ? file->mime_type : std::string_view("text/plain; charset=utf-8"));
  webkit_uri_scheme_response_set_content_type(response, type.c_str());
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  std::string policy(embedded::CONTENT_SECURITY_POLICY);
  soup_message_headers_append(headers, "Content-Security-Policy", policy.c_str());
  soup_message_headers_append(headers, "Content-Type", type.c_str());
  soup_message_headers_append(headers, "X-Content-Type-Options", "nosniff");
  webkit_uri_scheme_response_set_http_headers(response, headers);  // takes the headers
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
}

}  // namespace

bool GtkPlatform::is_local_address(std::string_view address) { return gio::is_local_address(address); }

void register_local_scheme(WebKitWebContext* context) {
  webkit_web_context_register_uri_scheme(context, LOCAL_SCHEME, on_local_request, nullptr, nullptr);
  // Secure: a secure context for the page. Local: remote pages may neither load nor frame it.
  // A local scheme cannot be fetch()ed or XHR'd, not even by its own pages: they use the bridge.
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, LOCAL_SCHEME);
  webkit_security_manager_register_uri_scheme_as_local(security, LOCAL_SCHEME);
}

}  // namespace vesk::platform::gtk
