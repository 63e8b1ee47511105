// Files dropped on a page from another application. Since its fix of CVE-2025-13947, WebKitGTK gives
// pages no file of a drop (a page could name any file in a drag of its own and drop it on itself): the
// backend takes drops of local files that come from another application and hands them to the core,
// which delivers them to the page. Drags from the program itself stay WebKit's.
#include "platform/gtk/gtk_platform.h"

namespace vesk::platform::gtk {

namespace {

GdkAtom uri_list() { return gdk_atom_intern_static_string("text/uri-list"); }

bool offers_uris(GdkDragContext* context) {
  for (GList* target = gdk_drag_context_list_targets(context); target; target = target->next) {
    if (GDK_POINTER_TO_ATOM(target->data) == uri_list()) return true;
  }
  return false;
}

// Runs before WebKit's own handler, which it stops for the drops it takes.
gboolean on_drag_drop(GtkWidget* widget, GdkDragContext* context, gint x, gint y, guint time,
                      Window* window) {
  if (!window->hooks.files_dropped || gtk_drag_get_source_widget(context) || !offers_uris(context))
    return FALSE;
  window->drop_point = {static_cast<double>(x), static_cast<double>(y)};
  window->taking_drop = true;
  gtk_drag_get_data(widget, context, uri_list(), time);
  return TRUE;
}

void on_drag_data_received(GtkWidget* widget, GdkDragContext* context, gint, gint, GtkSelectionData* data,
                           guint, guint time, Window* window) {
  if (!window->taking_drop) return;
  window->taking_drop = false;
  g_signal_stop_emission_by_name(widget, "drag-data-received");
  std::vector<DroppedFile> files;
  gchar** uris = gtk_selection_data_get_uris(data);
  for (gchar** uri = uris; uri && *uri; ++uri) {
    gchar* path = g_filename_from_uri(*uri, nullptr, nullptr);  // local files only
    if (!path) continue;
    gchar* guessed = g_content_type_guess(path, nullptr, 0, nullptr);
    gchar* type = guessed ? g_content_type_get_mime_type(guessed) : nullptr;
    files.push_back({path, type && std::string_view(type) != "application/octet-stream" ? type : ""});
    g_free(type);
    g_free(guessed);
    g_free(path);
  }
  g_strfreev(uris);
  gtk_drag_finish(context, !files.empty(), FALSE, time);
  if (files.empty()) return;
  // The page's points are the view's divided by its zoom.
  const double zoom = webkit_web_view_get_zoom_level(window->view);
  const double scale = zoom > 0 ? zoom : 1;
  guarded([&] {
    window->hooks.files_dropped(files, window->drop_point.first / scale, window->drop_point.second / scale);
  });
}

}  // namespace

void connect_file_drops(Window* window) {
  g_signal_connect(window->view, "drag-drop", G_CALLBACK(on_drag_drop), window);
  g_signal_connect(window->view, "drag-data-received", G_CALLBACK(on_drag_data_received), window);
}

}  // namespace vesk::platform::gtk
