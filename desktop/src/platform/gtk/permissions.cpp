// Pages' permission requests: the core says whether to ask the user; the answer comes from a
// native dialog and « Autoriser » is remembered until the program ends.
#include <map>
#include <set>

#include "embedded/embedded.h"
#include "platform/gio/guard.h"
#include "platform/gtk/gtk_platform.h"

namespace vesk::platform::gtk {

namespace {

// The keys the user allowed in this run (UI thread only).
std::set<std::string>& allowed_keys() {
  static std::set<std::string> keys;
  return keys;
}

// A question on screen and the requests waiting for its answer.
struct Asking {
  WebKitWebView* view = nullptr;
  std::vector<std::string> keys;
  std::vector<WebKitPermissionRequest*> requests;  // referenced until answered
};

// One question per web view at a time.
std::map<WebKitWebView*, Asking*>& asking_views() {
  static std::map<WebKitWebView*, Asking*> views;
  return views;
}

PermissionRequest describe(WebKitWebView* view, WebKitPermissionRequest* request) {
  PermissionRequest described;
  const char* uri = webkit_web_view_get_uri(view);
  described.address = uri ? uri : "";
  if (WEBKIT_IS_USER_MEDIA_PERMISSION_REQUEST(request)) {
    auto* media = WEBKIT_USER_MEDIA_PERMISSION_REQUEST(request);
    described.kind = PermissionRequest::Kind::Media;
    described.microphone = webkit_user_media_permission_is_for_audio_device(media) != FALSE;
    described.camera = webkit_user_media_permission_is_for_video_device(media) != FALSE;
    described.screen = webkit_user_media_permission_is_for_display_device(media) != FALSE;
  } else if (WEBKIT_IS_GEOLOCATION_PERMISSION_REQUEST(request)) {
    described.kind = PermissionRequest::Kind::Geolocation;
  } else if (WEBKIT_IS_NOTIFICATION_PERMISSION_REQUEST(request)) {
    described.kind = PermissionRequest::Kind::Notifications;
  }
  return described;
}

void answer(Asking* asking, bool allow) {
  if (allow) allowed_keys().insert(asking->keys.begin(), asking->keys.end());
  for (WebKitPermissionRequest* request : asking->requests) {
    if (allow) {
      webkit_permission_request_allow(request);
    } else {
      webkit_permission_request_deny(request);
    }
    g_object_unref(request);
  }
  asking->requests.clear();
}

void on_dialog_response(GtkDialog* dialog, int response, Asking* asking) {
  answer(asking, response == GTK_RESPONSE_ACCEPT);
  gtk_widget_destroy(GTK_WIDGET(dialog));
}

// Also when the window goes with its dialog: what was not answered is denied.
void on_dialog_destroy(GtkWidget*, Asking* asking) {
  answer(asking, false);
  asking_views().erase(asking->view);
  delete asking;
}

void ask(Window* window, WebKitPermissionRequest* request, const PermissionPrompt& prompt) {
  auto& views = asking_views();
  if (auto found = views.find(window->view); found != views.end()) {
    // The same question again joins the one on screen; another waits for no one.
    if (found->second->keys == prompt.keys) {
      found->second->requests.push_back(WEBKIT_PERMISSION_REQUEST(g_object_ref(request)));
    } else {
      webkit_permission_request_deny(request);
    }
    return;
  }
  auto* asking = new Asking{window->view, prompt.keys, {WEBKIT_PERMISSION_REQUEST(g_object_ref(request))}};
  views.emplace(window->view, asking);

  GtkWidget* dialog = gtk_message_dialog_new(
      window->window, static_cast<GtkDialogFlags>(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
      GTK_MESSAGE_QUESTION, GTK_BUTTONS_NONE, "%s", prompt.question.c_str());
  if (!prompt.detail.empty()) {
    gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(dialog), "%s", prompt.detail.c_str());
  }
  // The title repeats the question: it names the server wherever the window is listed.
  gtk_window_set_title(GTK_WINDOW(dialog), prompt.question.c_str());
  gtk_dialog_add_buttons(GTK_DIALOG(dialog), "_Refuser", GTK_RESPONSE_REJECT, "_Autoriser",
                         GTK_RESPONSE_ACCEPT, nullptr);
  // Enter or Escape never gives a device away.
  gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_REJECT);
  g_signal_connect(dialog, "response", G_CALLBACK(on_dialog_response), asking);
  g_signal_connect(dialog, "destroy", G_CALLBACK(on_dialog_destroy), asking);
  gtk_widget_show(dialog);
}

gboolean on_permission_request(WebKitWebView* view, WebKitPermissionRequest* request, Window* window) {
  const PermissionRequest described = describe(view, request);
  std::optional<PermissionPrompt> prompt;
  if (auto hook = window->hooks.permission) {
    prompt = guarded(std::optional<PermissionPrompt>(), [&] { return hook(described); });
  }
  if (!prompt || prompt->keys.empty()) {
    webkit_permission_request_deny(request);
    return TRUE;
  }
  bool remembered = true;
  for (const std::string& key : prompt->keys) remembered = remembered && allowed_keys().contains(key);
  if (remembered) {
    webkit_permission_request_allow(request);
    return TRUE;
  }
  ask(window, request, *prompt);
  return TRUE;
}

}  // namespace

void configure_media(WebKitWebView* view, bool media) {
  WebKitSettings* settings = webkit_web_view_get_settings(view);
  // Other windows (the local page) have no use for capture: the engine does not even offer it.
  g_object_set(settings, "enable-webrtc", media, "enable-media-stream", media, nullptr);
  if (!media) return;
  g_object_set(settings, "enable-mediasource", TRUE, nullptr);
  // Test machines have no camera or microphone: the engine's fake devices stand in for them.
  // Frames of other origins are kept from capturing (the engine does not say which frame asks).
  static const std::string guard = embedded::embedded_text("/injected/frame-capture-guard.js").value_or("");
  WebKitUserScript* script =
      webkit_user_script_new(guard.c_str(), WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(webkit_web_view_get_user_content_manager(view), script);
  webkit_user_script_unref(script);
  static const bool fake = g_strcmp0(g_getenv("VESK_FAKE_CAPTURE"), "1") == 0;
  if (fake) g_object_set(settings, "enable-mock-capture-devices", TRUE, nullptr);
}

void connect_permissions(Window* window) {
  g_signal_connect(window->view, "permission-request", G_CALLBACK(on_permission_request), window);
}

}  // namespace vesk::platform::gtk
