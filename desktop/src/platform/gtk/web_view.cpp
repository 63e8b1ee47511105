// Web views: their creation and page events (navigation policy, new windows, title, loads, crashes).
#include "platform/gio/guard.h"
#include "platform/gtk/gtk_platform.h"
#include "platform/gtk/web_process/page_guard_messages.h"

namespace vesk::platform::gtk {

namespace {

using page_guard::FRAMES_ONLY_MESSAGE;
using page_guard::HELD_MESSAGE;
using page_guard::TYPING_MESSAGE;

std::string request_address(WebKitNavigationAction* action) {
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  return uri ? uri : "";
}

Activation activation_of(WebKitNavigationAction* action) {
  return webkit_navigation_action_is_user_gesture(action) ? Activation::User : Activation::Page;
}

// Shows the core's page in place of a failed load, under the failed address.
bool show_failure(Window* window, const LoadFailure& failure) {
  auto hook = window->hooks.load_failed;
  if (!hook) return false;
  std::optional<std::string> html = guarded(std::optional<std::string>(), [&] { return hook(failure); });
  if (!html) return false;
  webkit_web_view_load_alternate_html(window->view, html->c_str(), failure.address.c_str(),
                                      failure.address.c_str());
  return true;
}

// Whether a load may go on once the engine says whose it is: a frame's always; the window's own
// as the core decides now that it knows (so an address that matched no FramesOnly request, for
// example told apart by its fragment, is never shown either). The core's own actions (the
// system's opener) happen here, once per load.
bool may_go_on(Window* window, const char* uri, bool top_level) {
  NavigationRequest request{uri ? uri : "", Activation::Page, true};
  if (const auto waiting = window->frames_only.find(request.address); waiting != window->frames_only.end()) {
    request.activation = waiting->second;
    window->frames_only.erase(waiting);
  }
  auto hook = window->hooks.navigation;
  if (!top_level || !hook) return true;
  // The hook may close the window: only its decision is used afterwards.
  return guarded(Decision::Refuse, [&] { return hook(request); }) == Decision::Allow;
}

// From the web process: it held the window's own load of an address let go for frames only, before
// its request left, decided now as the window's own (the load is over either way); or a module's
// page first takes typing, and the spelling dictionaries are needed from now on.
gboolean on_user_message(WebKitWebView*, WebKitUserMessage* message, Window* window) {
  if (g_strcmp0(webkit_user_message_get_name(message), TYPING_MESSAGE) == 0) {
    if (!window->local) window->platform->start_spelling();
    return TRUE;
  }
  if (g_strcmp0(webkit_user_message_get_name(message), HELD_MESSAGE) != 0) return FALSE;
  GVariant* parameters = webkit_user_message_get_parameters(message);
  if (parameters && g_variant_is_of_type(parameters, G_VARIANT_TYPE_STRING)) {
    (void)may_go_on(window, g_variant_get_string(parameters, nullptr), true);
  }
  return TRUE;
}

// The window's own document answers: loads let go for frames only are decided again, and a
// server error (5xx) may give way to the core's own page.
gboolean on_response(WebKitPolicyDecision* decision, Window* window) {
  auto* response_decision = WEBKIT_RESPONSE_POLICY_DECISION(decision);
  const bool top_level =
      webkit_response_policy_decision_is_main_frame_main_resource(response_decision) != FALSE;
  const char* requested =
      webkit_uri_request_get_uri(webkit_response_policy_decision_get_request(response_decision));
  if (!may_go_on(window, requested, top_level)) {
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  if (!top_level || !window->hooks.load_failed) return FALSE;
  WebKitURIResponse* response = webkit_response_policy_decision_get_response(response_decision);
  const guint status = webkit_uri_response_get_status_code(response);
  if (status < 500 || status > 599) return FALSE;
  const char* uri = webkit_uri_response_get_uri(response);
  LoadFailure failure{LoadFailure::Kind::HttpStatus, static_cast<int>(status), uri ? uri : "", "HTTP status"};
  auto hook = window->hooks.load_failed;
  std::optional<std::string> html = guarded(std::optional<std::string>(), [&] { return hook(failure); });
  if (!html) return FALSE;
  webkit_policy_decision_ignore(decision);
  // The refused response ends its load first; the page replaces it afterwards.
  post_idle([alive = window->platform->alive(), label = window->label, html = std::move(*html),
             address = failure.address] {
    std::shared_ptr<GtkPlatform*> platform = alive.lock();
    if (!platform) return;
    if (Window* target = (*platform)->find(label)) {
      webkit_web_view_load_alternate_html(target->view, html.c_str(), address.c_str(), address.c_str());
    }
  });
  return TRUE;
}

gboolean on_load_failed(WebKitWebView*, WebKitLoadEvent, gchar* failing_uri, GError* error, Window* window) {
  // Cancelled loads, refused responses (policy), downloads and plug-ins are not failures to show.
  // The rest is the network's: WebKit's own codes, or the GIO and libsoup errors it passes on. A
  // port or address the engine refuses itself (WebKitGTK 2.52 ends a redirect to a file so) is
  // one too: else the engine's own page, in English, would replace the module's.
  const bool refused_by_engine =
      g_error_matches(error, WEBKIT_POLICY_ERROR, WEBKIT_POLICY_ERROR_CANNOT_USE_RESTRICTED_PORT) ||
      g_error_matches(error, WEBKIT_POLICY_ERROR, WEBKIT_POLICY_ERROR_CANNOT_SHOW_URI);
  if (!error || (error->domain == WEBKIT_POLICY_ERROR && !refused_by_engine) ||
      error->domain == WEBKIT_PLUGIN_ERROR || error->domain == WEBKIT_DOWNLOAD_ERROR ||
      g_error_matches(error, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED) ||
      g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED)) {
    return FALSE;
  }
  // An address the window may not show, unreachable: the page stays, the core decides (the
  // system's browser may reach it).
  if (!may_go_on(window, failing_uri, true)) return TRUE;
  LoadFailure failure{LoadFailure::Kind::Network, 0, failing_uri ? failing_uri : "", error->message};
  return show_failure(window, failure) ? TRUE : FALSE;
}

gboolean on_load_failed_tls(WebKitWebView*, gchar* failing_uri, GTlsCertificate*, GTlsCertificateFlags,
                            Window* window) {
  if (!may_go_on(window, failing_uri, true)) return TRUE;
  LoadFailure failure{LoadFailure::Kind::Tls, 0, failing_uri ? failing_uri : "", "TLS"};
  return show_failure(window, failure) ? TRUE : FALSE;
}

// Ctrl+wheel zooms (through the core, so the zoom is saved and shared) instead of scrolling.
gboolean on_scroll(GtkWidget*, GdkEventScroll* event, Window* window) {
  if (!window->hooks.zoom_wheel) return FALSE;
  if ((event->state & gtk_accelerator_get_default_mod_mask()) != GDK_CONTROL_MASK) return FALSE;
  double notches = 0;
  if (event->direction == GDK_SCROLL_UP) {
    notches = 1;
  } else if (event->direction == GDK_SCROLL_DOWN) {
    notches = -1;
  } else if (event->direction == GDK_SCROLL_SMOOTH) {
    notches = -event->delta_y;
  } else {
    return FALSE;
  }
  guarded([&] { window->hooks.zoom_wheel(notches); });
  return TRUE;
}

gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                          Window* window) {
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return on_response(decision, window);
  WebKitNavigationAction* action =
      webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  std::string address = request_address(action);

  if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    // Ignored here, so "create" is not emitted for the same action.
    webkit_policy_decision_ignore(decision);
    if (auto hook = window->hooks.new_window) guarded([&] { hook(address, activation_of(action)); });
    return TRUE;
  }

  // WebKitGTK 2.50 does not tell a top-level navigation from a frame's: every navigation action
  // goes through the hook, and the web process's page guard (or, without it, the response) says
  // whose load it was (FramesOnly). Without a hook, a local window stays on the local origin.
  bool allow = true;
  if (auto hook = window->hooks.navigation) {
    const NavigationRequest request{address, activation_of(action)};
    const Decision decision = guarded(Decision::Refuse, [&] { return hook(request); });
    allow = decision != Decision::Refuse;
    if (decision == Decision::FramesOnly) {
      // A FramesOnly answer has done nothing, so the window is still there. Loads that never
      // answer (srcdoc, stopped frames) must not pile up.
      if (window->frames_only.size() >= 64) window->frames_only.clear();
      window->frames_only[address] = request.activation;
      // Sent before the answer, so the web process knows before the load starts.
      webkit_web_view_send_message_to_page(
          window->view, webkit_user_message_new(FRAMES_ONLY_MESSAGE, g_variant_new_string(address.c_str())),
          nullptr, nullptr, nullptr);
    }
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
  if (auto hook = window->hooks.new_window) guarded([&] { hook(address, activation_of(action)); });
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
  if (event == WEBKIT_LOAD_COMMITTED) {
    window->committed_address = uri ? uri : "";
    ++window->document;
  }
  if (event == WEBKIT_LOAD_FINISHED) gio::report_load_finished(window->label, uri ? uri : "");
}

// A crashed page would leave a blank window: the last page shown comes back when the core says.
void on_web_process_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason,
                               Window* window) {
  if (reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API) return;
  auto hook = window->hooks.page_crashed;
  if (!hook || !guarded(false, [&] { return hook(); })) return;
  if (window->committed_address.empty()) {
    webkit_web_view_reload(view);
  } else {
    webkit_web_view_load_uri(view, window->committed_address.c_str());
  }
}

}  // namespace

void add_document_start_script(WebKitUserContentManager* content, const char* source) {
  WebKitUserScript* script =
      webkit_user_script_new(source, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(content, script);
  webkit_user_script_unref(script);
}

WebKitWebView* create_web_view(WebKitWebContext* context, const WindowOptions& options, bool automation,
                               WebKitWebView* related) {
  // Each window has its own content manager, so the bridge exists only where it is given.
  WebKitUserContentManager* content = webkit_user_content_manager_new();
  if (options.local_content) add_bridge(content);
  if (!options.document_start_script.empty()) {
    add_document_start_script(content, options.document_start_script.c_str());
  }
  // A related view shares its web process (same context): a popup costs its page, not a process.
  auto* view = WEBKIT_WEB_VIEW(g_object_new(
      WEBKIT_TYPE_WEB_VIEW, "web-context", context, "related-view", related, "user-content-manager", content,
      "is-controlled-by-automation", automation ? TRUE : FALSE, nullptr));
  g_object_unref(content);
  // A page's own window.open, without the user's gesture, is one the core never lets open or reach
  // the browser: the engine drops it without asking (its default, stated so that both engines agree).
  g_object_set(webkit_web_view_get_settings(view), "javascript-can-open-windows-automatically", FALSE,
               nullptr);
  configure_media(view, options.media);
  return view;
}

void connect_web_view(Window* window) {
  g_signal_connect(window->view, "decide-policy", G_CALLBACK(on_decide_policy), window);
  g_signal_connect(window->view, "create", G_CALLBACK(on_create), window);
  g_signal_connect(window->view, "notify::title", G_CALLBACK(on_title), window);
  g_signal_connect(window->view, "close", G_CALLBACK(on_close), window);
  g_signal_connect(window->view, "load-changed", G_CALLBACK(on_load_changed), window);
  g_signal_connect(window->view, "load-failed", G_CALLBACK(on_load_failed), window);
  g_signal_connect(window->view, "load-failed-with-tls-errors", G_CALLBACK(on_load_failed_tls), window);
  g_signal_connect(window->view, "scroll-event", G_CALLBACK(on_scroll), window);
  g_signal_connect(window->view, "web-process-terminated", G_CALLBACK(on_web_process_terminated), window);
  g_signal_connect(window->view, "user-message-received", G_CALLBACK(on_user_message), window);
  connect_permissions(window);
  connect_file_drops(window);
  connect_image_pastes(window);
  connect_page_keys(window);
  if (window->local) connect_bridge(window);
}

}  // namespace vesk::platform::gtk
