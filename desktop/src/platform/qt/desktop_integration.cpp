// Desktop integration: default handlers, the microphone settings and the link schemes' registration.
#include "platform/qt/qt_platform.h"

namespace vesk::platform::qt {

void QtPlatform::open_with_default_handler(std::string_view address) {
  // GIO's launch context for the X display the program runs on.
  GAppLaunchContext* launch = g_app_launch_context_new();
  gio::open_with_default_handler(address, launch);
  g_object_unref(launch);
}

void QtPlatform::open_microphone_settings() { gio::open_microphone_settings(); }

void QtPlatform::open_file(std::string_view path, bool in_folder) {
  GAppLaunchContext* launch = g_app_launch_context_new();
  gio::open_file(app_, path, in_folder, launch);
  g_object_unref(launch);
}

void QtPlatform::register_url_schemes(const std::vector<std::string>& schemes) {
  gio::register_url_schemes(identity_, schemes,
                            [this](std::function<void()> task) { run_task(std::move(task)); });
}

}  // namespace vesk::platform::qt
