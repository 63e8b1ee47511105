// Automation: WebDriver sessions of the end-to-end tests.
#include <cstdio>

#include "platform/gtk/gtk_platform.h"

namespace vesk::platform::gtk {

namespace {

// Keeps the first window and replaces it only when a local one meets a choice that is not local.
// For a remote window, then local A, then local B, the answer is A's view; with no window it is
// null.
WebKitWebView* on_automation_web_view(WebKitAutomationSession*, GtkPlatform* platform) {
  // The local window first: the tests start there.
  Window* window = nullptr;
  for (const std::string& label : platform->window_labels()) {
    Window* candidate = platform->find(label);
    if (!window || (candidate->local && !window->local)) window = candidate;
  }
  return window ? window->view : nullptr;
}

void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, GtkPlatform* platform) {
  unsigned major = 0, minor = 0, micro = 0;
  // Parts that cannot be read keep their 0: "2.5" gives 2.5.0, and text without a leading number
  // gives 0.0.0.
  std::sscanf(platform->identity().version.c_str(), "%u.%u.%u", &major, &minor, &micro);
  WebKitApplicationInfo* info = webkit_application_info_new();
  webkit_application_info_set_name(info, platform->identity().name.c_str());
  webkit_application_info_set_version(info, major, minor, micro);
  webkit_automation_session_set_application_info(session, info);
  webkit_application_info_unref(info);
  g_signal_connect(session, "create-web-view", G_CALLBACK(on_automation_web_view), platform);
}

}  // namespace

// Each new session gets the application's name and version, and a handler that hands it an
// existing view instead of opening another.
void connect_automation(WebKitWebContext* context, GtkPlatform* platform) {
  g_signal_connect(context, "automation-started", G_CALLBACK(on_automation_started), platform);
}

}  // namespace vesk::platform::gtk
