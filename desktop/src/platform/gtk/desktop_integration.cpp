// Desktop integration: default handlers, the microphone settings and the link schemes' registration.
#include "platform/gtk/gtk_platform.h"

namespace vesk::platform::gtk {

// The launch context ties the opened program to this display; without a display, null is passed.
// It is owned here and released once the call returns.
void GtkPlatform::open_with_default_handler(std::string_view address) {
  GdkDisplay* display = gdk_display_get_default();
  GAppLaunchContext* launch =
      display ? G_APP_LAUNCH_CONTEXT(gdk_display_get_app_launch_context(display)) : nullptr;
  gio::open_with_default_handler(address, launch);
  if (launch) g_object_unref(launch);
}

void GtkPlatform::open_microphone_settings() { gio::open_microphone_settings(); }

// Takes the same launch context as open_with_default_handler, plus the application, which is null
// until run() has created it.
void GtkPlatform::open_file(std::string_view path, bool in_folder) {
  GdkDisplay* display = gdk_display_get_default();
  GAppLaunchContext* launch =
      display ? G_APP_LAUNCH_CONTEXT(gdk_display_get_app_launch_context(display)) : nullptr;
  gio::open_file(app_ ? G_APPLICATION(app_) : nullptr, path, in_folder, launch);
  if (launch) g_object_unref(launch);
}

// The shared code chooses the work and this platform supplies run_task to execute it; the callback
// captures this, so it must not be called after the platform is gone.
void GtkPlatform::register_url_schemes(const std::vector<std::string>& schemes) {
  gio::register_url_schemes(identity_, schemes,
                            [this](std::function<void()> task) { run_task(std::move(task)); });
}

}  // namespace vesk::platform::gtk
