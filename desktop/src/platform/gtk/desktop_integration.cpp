// Desktop integration: default handlers, the microphone settings and the link schemes' desktop entry.
#include <gio/gdesktopappinfo.h>

#include "platform/gtk/gtk_platform.h"
#include "platform/system.h"

namespace vesk::platform::gtk {

void GtkPlatform::open_with_default_handler(std::string_view address) {
  std::string uri(address);
  GdkDisplay* display = gdk_display_get_default();
  GAppLaunchContext* launch =
      display ? G_APP_LAUNCH_CONTEXT(gdk_display_get_app_launch_context(display)) : nullptr;
  g_app_info_launch_default_for_uri_async(
      uri.c_str(), launch, nullptr,
      [](GObject*, GAsyncResult* result, gpointer) {
        GError* error = nullptr;
        if (!g_app_info_launch_default_for_uri_finish(result, &error)) {
          g_message("vesk: %s", error->message);
          g_error_free(error);
        }
      },
      nullptr);
  if (launch) g_object_unref(launch);
}

void GtkPlatform::open_microphone_settings() {
  // GNOME Settings has a microphone privacy page; other desktops have none to open.
  char* program = g_find_program_in_path("gnome-control-center");
  if (!program) return;
  char* argv[] = {program, const_cast<char*>("microphone"), nullptr};
  GError* error = nullptr;
  if (!g_spawn_async(nullptr, argv, nullptr, G_SPAWN_DEFAULT, nullptr, nullptr, nullptr, &error)) {
    g_message("vesk: %s", error->message);
    g_error_free(error);
  }
  g_free(program);
}

// A desktop entry for the current user, whose Exec line runs this very program with the link
// (%u), set as the default handler of each scheme through GIO. No shell or helper tool runs.
void GtkPlatform::register_url_schemes(const std::vector<std::string>& schemes) {
  char* program = g_file_read_link(own_program().c_str(), nullptr);
  if (!program) return;
  // Exec quoting of desktop entries: double quotes, with ", `, $ and \ escaped.
  std::string exec = "\"";
  for (const char* c = program; *c; ++c) {
    if (*c == '"' || *c == '`' || *c == '$' || *c == '\\') exec += '\\';
    exec += *c;
  }
  exec += "\" %u";
  g_free(program);
  // Desktop entry values escape backslashes once more.
  std::string value;
  for (char c : exec) {
    if (c == '\\') value += '\\';
    value += c;
  }
  std::string mime_types;
  for (const std::string& scheme : schemes) mime_types += "x-scheme-handler/" + scheme + ";";
  const std::string entry =
      "[Desktop Entry]\nType=Application\nName=" + identity_.name +
      "\nComment=Application de bureau du module Vesk de la plateforme OMBE\nExec=" + value +
      "\nIcon=" + identity_.id + "\nTerminal=false\nNoDisplay=true\nMimeType=" + mime_types +
      "\nStartupWMClass=" + identity_.id + "\n";

  const std::string folder = std::string(g_get_user_data_dir()) + "/applications";
  const std::string path = folder + "/" + identity_.id + ".desktop";
  if (g_mkdir_with_parents(folder.c_str(), 0700) != 0) return;
  if (!g_file_set_contents(path.c_str(), entry.c_str(), static_cast<gssize>(entry.size()), nullptr)) return;
  GDesktopAppInfo* info = g_desktop_app_info_new_from_filename(path.c_str());
  if (!info) return;
  for (const std::string& scheme : schemes) {
    const std::string type = "x-scheme-handler/" + scheme;
    g_app_info_set_as_default_for_type(G_APP_INFO(info), type.c_str(), nullptr);
  }
  g_object_unref(info);
}

}  // namespace vesk::platform::gtk
