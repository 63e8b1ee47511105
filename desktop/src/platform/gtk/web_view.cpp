// Web views: the local scheme, navigation decisions, the command bridge, downloads and automation.

#include <libsoup/soup.h>

#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>

#include "embedded/embedded.h"
#include "platform/gtk/gtk_platform.h"
#include "platform/system.h"
#include "platform/gtk/guard.h"
#include "url/url.h"
#include "util/utf8.h"

namespace vesk::platform::gtk {

namespace {

constexpr const char* LOCAL_SCHEME = "vesk";
constexpr const char* LOCAL_ORIGIN = "vesk://localhost";
constexpr const char* BRIDGE_HANDLER = "vesk";
constexpr const char* NOT_ALLOWED = "Commande non autorisée pour cette fenêtre.";

// Defines window.VeskBridge in the local page, before its own scripts. Errors reach the page
// as plain French strings.
constexpr const char* BRIDGE_SCRIPT = R"JS((() => {
  const handlers = window.webkit && window.webkit.messageHandlers;
  const channel = handlers && handlers.vesk;
  if (!channel) return;
  const post = channel.postMessage.bind(channel);
  const text = (error) =>
    typeof error === "string" ? error : (error && typeof error.message === "string" ? error.message : String(error));
  const invoke = (name, args) => {
    let message;
    try {
      message = { name: String(name), args: args === undefined ? {} : JSON.parse(JSON.stringify(args)) };
    } catch (error) {
      return Promise.reject("Arguments de commande invalides.");
    }
    return post(message).then((value) => value, (error) => Promise.reject(text(error)));
  };
  Object.defineProperty(window, "VeskBridge", {
    value: Object.freeze({ invoke }),
    writable: false,
    configurable: false,
    enumerable: false,
  });
})();)JS";

void add_document_start_script(WebKitUserContentManager* content, const char* source) {
  WebKitUserScript* script =
      webkit_user_script_new(source, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(content, script);
  webkit_user_script_unref(script);
}

// --- The local scheme ---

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

// --- Navigation ---

std::string request_address(WebKitNavigationAction* action) {
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  return uri ? uri : "";
}

gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                          Window* window) {
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;  // the engine's default
  WebKitNavigationAction* action =
      webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  std::string address = request_address(action);

  if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    // Ignored here, so "create" is not emitted for the same action.
    webkit_policy_decision_ignore(decision);
    if (auto hook = window->hooks.new_window) guarded([&] { hook(address); });
    return TRUE;
  }

  // WebKitGTK 2.50 does not tell a top-level navigation from a frame's: every navigation action
  // goes through the hook. Without one, a local window stays on the local origin.
  bool allow = true;
  if (auto hook = window->hooks.navigation) {
    const NavigationRequest request{address, webkit_navigation_action_is_user_gesture(action) != FALSE};
    allow = guarded(Decision::Refuse, [&] { return hook(request); }) == Decision::Allow;
  } else if (window->local) {
    allow = window->platform->is_local_address(address) || address == "about:blank";
  }
  // The hook may have closed the window: only the decision is used from here.
  if (allow) {
    webkit_policy_decision_use(decision);
  } else {
    webkit_policy_decision_ignore(decision);
  }
  return TRUE;
}

GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction* action, Window* window) {
  std::string address = request_address(action);
  if (auto hook = window->hooks.new_window) guarded([&] { hook(address); });
  return nullptr;  // the web view's own new window is always refused
}

// window.close() or WebDriver: treated as the user's close request.
void on_close(WebKitWebView*, Window* window) { gtk_window_close(window->window); }

void on_title(WebKitWebView* view, GParamSpec*, Window* window) {
  const char* title = webkit_web_view_get_title(view);
  if (auto hook = window->hooks.title_changed) guarded([&] { hook(title ? title : ""); });
}

void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, Window* window) {
  const char* uri = webkit_web_view_get_uri(view);
  if (event == WEBKIT_LOAD_COMMITTED) window->committed_address = uri ? uri : "";
  // For start-up measurements (tests/e2e/bench_startup.py): one line on stderr per finished load.
  static const bool report = g_strcmp0(g_getenv("VESK_REPORT_LOAD"), "1") == 0;
  if (report && event == WEBKIT_LOAD_FINISHED) {
    g_printerr("vesk: load finished: %s %s\n", window->label.c_str(), uri ? uri : "");
  }
}

// A crashed page would leave a blank window: the last page shown comes back, once in a while
// only, so that a page that crashes again at once is not reloaded for ever (the menu reloads it).
void on_web_process_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason, Window* window) {
  if (reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API) return;
  const gint64 now = g_get_monotonic_time();
  if (window->last_recovery != 0 && now - window->last_recovery < 30 * G_USEC_PER_SEC) return;
  window->last_recovery = now;
  if (window->committed_address.empty()) {
    webkit_web_view_reload(view);
  } else {
    webkit_web_view_load_uri(view, window->committed_address.c_str());
  }
}

// --- The command bridge ---

void deliver_reply(GtkPlatform* platform, const std::string& label, std::uint64_t id,
                   Result<std::string> result) {
  Window* window = platform->find(label);
  if (!window) return;
  auto it = window->replies.find(id);
  if (it == window->replies.end()) return;
  PendingReply pending = it->second;
  window->replies.erase(it);
  if (result) {
    JSCValue* value = jsc_value_new_from_json(pending.context, result->c_str());
    if (value && !jsc_context_get_exception(pending.context)) {
      webkit_script_message_reply_return_value(pending.reply, value);
    } else {
      jsc_context_clear_exception(pending.context);
      webkit_script_message_reply_return_error_message(pending.reply, "Réponse de commande invalide.");
    }
    if (value) g_object_unref(value);
  } else {
    webkit_script_message_reply_return_error_message(pending.reply, result.error().c_str());
  }
  webkit_script_message_reply_unref(pending.reply);
  g_object_unref(pending.context);
}

std::optional<std::string> string_property(JSCValue* object, const char* name) {
  JSCValue* value = jsc_value_object_get_property(object, name);
  std::optional<std::string> text;
  if (value && jsc_value_is_string(value)) {
    char* chars = jsc_value_to_string(value);
    text = chars;
    g_free(chars);
  }
  if (value) g_object_unref(value);
  return text;
}

std::optional<std::string> json_property(JSCValue* object, const char* name) {
  JSCValue* value = jsc_value_object_get_property(object, name);
  std::optional<std::string> json;
  if (!value || jsc_value_is_undefined(value) || jsc_value_is_null(value)) {
    json = "{}";
  } else if (jsc_value_is_object(value) && !jsc_value_is_array(value) && !jsc_value_is_function(value)) {
    char* chars = jsc_value_to_json(value, 0);
    if (chars) json = chars;
    g_free(chars);
  }
  if (value) g_object_unref(value);
  return json;
}

gboolean on_script_message(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply,
                           Window* window) {
  GtkPlatform* platform = window->platform;
  // Only the settings window, while it shows the local pages, may call commands.
  const char* uri = webkit_web_view_get_uri(window->view);
  if (window->label != "settings" || !uri || !platform->is_local_address(uri)) {
    webkit_script_message_reply_return_error_message(reply, NOT_ALLOWED);
    return TRUE;
  }
  std::optional<std::string> name =
      jsc_value_is_object(message) ? string_property(message, "name") : std::nullopt;
  std::optional<std::string> args = name ? json_property(message, "args") : std::nullopt;
  if (!name || !args) {
    webkit_script_message_reply_return_error_message(reply, "Commande invalide.");
    return TRUE;
  }
  if (!platform->hooks().command) {
    webkit_script_message_reply_return_error_message(reply, "Commande inconnue.");
    return TRUE;
  }

  std::uint64_t id = platform->next_reply_id();
  window->replies[id] = PendingReply{webkit_script_message_reply_ref(reply),
                                     JSC_CONTEXT(g_object_ref(jsc_value_get_context(message)))};
  auto answered = std::make_shared<std::atomic<bool>>(false);
  CommandReply answer = [alive = platform->alive(), label = window->label, id,
                         answered](Result<std::string> result) {
    if (answered->exchange(true)) return;
    post_idle([alive, label, id, result = std::move(result)]() mutable {
      if (auto platform = alive.lock()) deliver_reply(*platform, label, id, std::move(result));
    });
  };
  CommandCall call{window->label, std::move(*name), std::move(*args)};
  guarded([&] { platform->hooks().command(call, std::move(answer)); });
  return TRUE;
}

// --- Downloads ---

struct Download {
  std::function<std::string(const std::string&, const std::string&)> started;
  std::function<void(const std::string&, const std::string&, bool)> finished;
  std::string address;
  std::string path;
  bool failed = false;
};

// The engine suggests a file name (from the server's headers or the address); the proposal is that
// name in the user's Downloads folder, the way other web views propose a full path.
std::string proposed_destination(const char* suggested) {
  if (!suggested) return "";
  const std::string name = utf8::without_control_characters(std::filesystem::path(suggested).filename().string());
  const std::optional<std::filesystem::path> downloads = downloads_dir();
  if (!downloads || name.empty() || name == "." || name == "..") return "";
  return (*downloads / name).string();
}

gboolean on_decide_destination(WebKitDownload* download, gchar* suggested, Download* state) {
  const std::string proposed = proposed_destination(suggested);
  if (state->started)
    state->path = guarded(std::string(), [&] { return state->started(state->address, proposed); });
  if (state->path.empty()) {
    webkit_download_cancel(download);
    return TRUE;
  }
  webkit_download_set_allow_overwrite(download, FALSE);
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

// --- Automation (WebDriver) ---

WebKitWebView* on_automation_web_view(WebKitAutomationSession*, GtkPlatform* platform) {
  Window* window = platform->find(std::string_view("settings"));
  if (!window) {
    auto labels = platform->window_labels();
    if (!labels.empty()) window = platform->find(labels.front());
  }
  return window ? window->view : nullptr;
}

void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, GtkPlatform* platform) {
  unsigned major = 0, minor = 0, micro = 0;
  std::sscanf(platform->identity().version.c_str(), "%u.%u.%u", &major, &minor, &micro);
  WebKitApplicationInfo* info = webkit_application_info_new();
  webkit_application_info_set_name(info, platform->identity().name.c_str());
  webkit_application_info_set_version(info, major, minor, micro);
  webkit_automation_session_set_application_info(session, info);
  webkit_application_info_unref(info);
  g_signal_connect(session, "create-web-view", G_CALLBACK(on_automation_web_view), platform);
}

}  // namespace

std::string local_address(std::string_view path) {
  std::string address = LOCAL_ORIGIN;
  if (path.empty() || path.front() != '/') address += '/';
  address += path;
  return address;
}

bool GtkPlatform::is_local_address(std::string_view address) {
  auto parsed = url::parse(address);
  return parsed && parsed->scheme == LOCAL_SCHEME && parsed->host == "localhost" && !parsed->port &&
         parsed->username.empty() && parsed->password.empty();
}

void register_local_scheme(WebKitWebContext* context) {
  webkit_web_context_register_uri_scheme(context, LOCAL_SCHEME, on_local_request, nullptr, nullptr);
  // Secure: a secure context for the page. Local: remote pages may neither load nor frame it.
  // A local scheme cannot be fetch()ed or XHR'd, not even by its own pages: they use the bridge.
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, LOCAL_SCHEME);
  webkit_security_manager_register_uri_scheme_as_local(security, LOCAL_SCHEME);
}

WebKitWebView* create_web_view(WebKitWebContext* context, const WindowOptions& options, bool automation) {
  // Each window has its own content manager, so the bridge exists only where it is given.
  WebKitUserContentManager* content = webkit_user_content_manager_new();
  if (options.local_content) {
    webkit_user_content_manager_register_script_message_handler_with_reply(content, BRIDGE_HANDLER, nullptr);
    add_document_start_script(content, BRIDGE_SCRIPT);
  }
  if (!options.document_start_script.empty()) {
    add_document_start_script(content, options.document_start_script.c_str());
  }
  auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context,
                                            "user-content-manager", content, "is-controlled-by-automation",
                                            automation ? TRUE : FALSE, nullptr));
  g_object_unref(content);
  return view;
}

void connect_web_view(Window* window) {
  g_signal_connect(window->view, "decide-policy", G_CALLBACK(on_decide_policy), window);
  g_signal_connect(window->view, "create", G_CALLBACK(on_create), window);
  g_signal_connect(window->view, "notify::title", G_CALLBACK(on_title), window);
  g_signal_connect(window->view, "close", G_CALLBACK(on_close), window);
  g_signal_connect(window->view, "load-changed", G_CALLBACK(on_load_changed), window);
  g_signal_connect(window->view, "web-process-terminated", G_CALLBACK(on_web_process_terminated), window);
  if (window->local) {
    g_signal_connect(window->content, "script-message-with-reply-received::vesk",
                     G_CALLBACK(on_script_message), window);
  }
}

void connect_downloads(WebKitWebContext* context, GtkPlatform* platform) {
  g_signal_connect(context, "download-started", G_CALLBACK(on_download_started), platform);
}

void connect_automation(WebKitWebContext* context, GtkPlatform* platform) {
  g_signal_connect(context, "automation-started", G_CALLBACK(on_automation_started), platform);
}

}  // namespace vesk::platform::gtk
