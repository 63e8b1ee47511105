// Desktop integration: default handlers, the microphone settings and the link schemes' registration.

#include <glib/gstdio.h>

#include <map>
#include <memory>

#include "platform/desktop_entry.h"
#include "platform/gio/services.h"
#include "platform/system.h"

namespace vesk::platform::gio {

void open_with_default_handler(std::string_view address, GAppLaunchContext* launch) {
  std::string uri(address);
  give_back_user_language(launch);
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
}

namespace {

std::string file_uri(const std::string& path) {
  gchar* uri = g_filename_to_uri(path.c_str(), nullptr, nullptr);
  std::string text = uri ? uri : "";
  g_free(uri);
  return text;
}

}  // namespace

void open_file(GApplication* app, std::string_view path, bool in_folder, GAppLaunchContext* launch) {
  const std::string file = file_uri(std::string(path));
  gchar* parent = g_path_get_dirname(std::string(path).c_str());
  const std::string folder = file_uri(parent);
  g_free(parent);
  if (file.empty() || folder.empty()) return;
  GDBusConnection* bus = app ? g_application_get_dbus_connection(app) : nullptr;
  if (!in_folder || !bus) {
    open_with_default_handler(in_folder ? folder : file, launch);
    return;
  }
  // The file manager shows the file selected in its folder; without one on the bus, the folder opens.
  struct Fallback {
    std::string folder;
    GAppLaunchContext* launch;
  };
  auto* fallback = new Fallback{folder, launch ? G_APP_LAUNCH_CONTEXT(g_object_ref(launch)) : nullptr};
  const char* uris[] = {file.c_str(), nullptr};
  g_dbus_connection_call(
      bus, "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1", "org.freedesktop.FileManager1",
      "ShowItems", g_variant_new("(^ass)", uris, ""), nullptr, G_DBUS_CALL_FLAGS_NONE, 5000, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        std::unique_ptr<Fallback> fallback(static_cast<Fallback*>(data));
        GError* error = nullptr;
        if (GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error)) {
          g_variant_unref(reply);
        } else {
          g_error_free(error);
          open_with_default_handler(fallback->folder, fallback->launch);
        }
        if (fallback->launch) g_object_unref(fallback->launch);
      },
      fallback);
}

void open_microphone_settings() {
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

namespace {

std::optional<std::string> read_file(const std::string& path) {
  gchar* text = nullptr;
  gsize length = 0;
  if (!g_file_get_contents(path.c_str(), &text, &length, nullptr)) return std::nullopt;
  std::string content(text, length);
  g_free(text);
  return content;
}

// The default desktop-file ID of each type in the user's mimeapps.list (first of its list).
std::map<std::string, std::string> read_defaults(GKeyFile* list, const std::vector<std::string>& types) {
  std::map<std::string, std::string> defaults;
  for (const std::string& type : types) {
    gchar** ids = g_key_file_get_string_list(list, "Default Applications", type.c_str(), nullptr, nullptr);
    if (ids && ids[0]) defaults[type] = ids[0];
    g_strfreev(ids);
  }
  return defaults;
}

struct SchemePlaces {
  HandlerNames names;
  std::vector<std::string> schemes;
  std::string program;
  std::string user_applications;  // $XDG_DATA_HOME/applications
  std::vector<std::string> system_applications;
  std::string mimeapps;  // $XDG_CONFIG_HOME/mimeapps.list
};

// Reads what is on disk and changes only what differs (no write at all on a usual start).
void register_schemes(const SchemePlaces& places) {
  SchemeFiles files;
  files.program = places.program;
  files.user_app_entry = read_file(places.user_applications + "/" + places.names.app_id + ".desktop");
  for (const std::string& folder : places.system_applications) {
    if ((files.installed_entry = read_file(folder + "/" + places.names.app_id + ".desktop"))) break;
  }
  files.program_exists = [](const std::string& program) {
    gchar* found = g_find_program_in_path(program.c_str());
    g_free(found);
    return found != nullptr;
  };
  const std::string handler_path = places.user_applications + "/" + places.names.handler_id + ".desktop";
  files.handler = read_file(handler_path);
  GKeyFile* list = g_key_file_new();
  g_key_file_load_from_file(list, places.mimeapps.c_str(), G_KEY_FILE_KEEP_COMMENTS, nullptr);
  std::vector<std::string> types;
  for (const std::string& scheme : places.schemes) types.push_back("x-scheme-handler/" + scheme);
  files.defaults = read_defaults(list, types);

  const SchemePlan plan = plan_scheme_registration(places.names, places.schemes, files);
  if (plan.remove_user_app_entry)
    g_unlink((places.user_applications + "/" + places.names.app_id + ".desktop").c_str());
  if (plan.remove_handler) g_unlink(handler_path.c_str());
  if (plan.write_handler && g_mkdir_with_parents(places.user_applications.c_str(), 0700) == 0) {
    g_file_set_contents(handler_path.c_str(), plan.write_handler->c_str(),
                        static_cast<gssize>(plan.write_handler->size()), nullptr);
  }
  if (!plan.set_default.empty()) {
    for (const std::string& type : plan.set_default) {
      g_key_file_set_string(list, "Default Applications", type.c_str(), plan.default_id.c_str());
      // Listed first among the added associations too, as GIO does, so "open with" agrees.
      std::string added = plan.default_id + ";";
      gchar** ids = g_key_file_get_string_list(list, "Added Associations", type.c_str(), nullptr, nullptr);
      for (gchar** id = ids; id && *id; ++id) {
        if (plan.default_id != *id) added += std::string(*id) + ";";
      }
      g_strfreev(ids);
      g_key_file_set_value(list, "Added Associations", type.c_str(), added.c_str());
    }
    gchar* folder = g_path_get_dirname(places.mimeapps.c_str());
    if (g_mkdir_with_parents(folder, 0700) == 0)
      g_key_file_save_to_file(list, places.mimeapps.c_str(), nullptr);
    g_free(folder);
  }
  g_key_file_free(list);
}

}  // namespace

// The links go to the installed entry of the application when it handles them, else to a hidden
// handler entry of its own ID: the menu's entry is never hidden or shadowed. Runs on the worker
// pool, after the first window, and touches only what changed.
void register_url_schemes(const AppIdentity& identity, const std::vector<std::string>& schemes,
                          const std::function<void(std::function<void()>)>& run_task) {
  char* program = g_file_read_link(own_program().c_str(), nullptr);
  if (!program) return;
  SchemePlaces places{{identity.id, identity.name, identity.id + "-links"},
                      schemes,
                      program,
                      std::string(g_get_user_data_dir()) + "/applications",
                      {},
                      std::string(g_get_user_config_dir()) + "/mimeapps.list"};
  g_free(program);
  for (const gchar* const* folder = g_get_system_data_dirs(); *folder; ++folder)
    places.system_applications.push_back(std::string(*folder) + "/applications");
  run_task([places = std::move(places)] { register_schemes(places); });
}

}  // namespace vesk::platform::gio
