// Pages' permission requests: the core decides; the question is a native dialog, one at a time.
#include "embedded/embedded.h"
#include "platform/gio/guard.h"
#include "platform/gtk/gtk_platform.h"

namespace vesk::platform::gtk {

namespace {

// The question on screen and the requests waiting for its answer.
struct Asking {
  std::function<void(bool allowed)> answered;      // the core's hook, called once
  std::vector<WebKitPermissionRequest*> requests;  // referenced until answered
};

Asking*& asking() {
  static Asking* current = nullptr;
  return current;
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
  if (auto answered = std::exchange(asking->answered, nullptr)) guarded([&] { answered(allow); });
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
void on_dialog_destroy(GtkWidget*, Asking* current) {
  answer(current, false);
  asking() = nullptr;
  delete current;
}

void ask(Window* window, WebKitPermissionRequest* request, const PermissionPrompt& prompt) {
  auto* current =
      new Asking{window->hooks.permission_answered, {WEBKIT_PERMISSION_REQUEST(g_object_ref(request))}};
  asking() = current;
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
  gtk_window_set_focus_on_map(GTK_WINDOW(dialog), prompt.take_focus);
  g_signal_connect(dialog, "response", G_CALLBACK(on_dialog_response), current);
  g_signal_connect(dialog, "destroy", G_CALLBACK(on_dialog_destroy), current);
  gtk_widget_show(dialog);
}

gboolean on_permission_request(WebKitWebView* view, WebKitPermissionRequest* request, Window* window) {
  PermissionRequest described = describe(view, request);
  described.document = window->document;
  const PermissionReply reply = permission_reply(window->hooks, described);
  switch (reply.kind) {
    case PermissionReply::Kind::Allow:
      webkit_permission_request_allow(request);
      break;
    case PermissionReply::Kind::Ask:
      ask(window, request, reply.prompt);
      break;
    case PermissionReply::Kind::Join:
      if (asking()) {
        asking()->requests.push_back(WEBKIT_PERMISSION_REQUEST(g_object_ref(request)));
        break;
      }
      [[fallthrough]];
    case PermissionReply::Kind::Deny:
      webkit_permission_request_deny(request);
      break;
  }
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
  static const bool fake = gio::fake_capture_requested();
  if (fake) g_object_set(settings, "enable-mock-capture-devices", TRUE, nullptr);
}

void connect_permissions(Window* window) {
  g_signal_connect(window->view, "permission-request", G_CALLBACK(on_permission_request), window);
}

}  // namespace vesk::platform::gtk
