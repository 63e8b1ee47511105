// The downloads under way, below a window's web view: a line of text, a progress bar and « Arrêter »
// for each.
#include "platform/gtk/gtk_platform.h"

namespace vesk::platform::gtk {

namespace {

// What a stop button needs at the click. The path is a copy, because the DownloadShown it comes
// from is only borrowed during the call; the window is not owned.
struct StopTarget {
  Window* window;
  std::string path;
};

// Only passes the request on: the row stays until hide_download removes it.
void on_stop(GtkButton*, StopTarget* target) {
  if (target->window->hooks.download_stop)
    guarded([&] { target->window->hooks.download_stop(target->path); });
}

Window::DownloadRow build_row(Window* window, const DownloadShown& download) {
  // The bar is made for the window's first download and then reused, even after it has been
  // hidden.
  if (!window->download_bar) {
    window->download_bar = gtk_box_new(GTK_ORIENTATION_VERTICAL, 4);
    gtk_container_set_border_width(GTK_CONTAINER(window->download_bar), 6);
    gtk_box_pack_end(window->layout, window->download_bar, FALSE, FALSE, 0);
    gtk_box_reorder_child(window->layout, window->download_bar, -1);
  }
  Window::DownloadRow row;
  row.row = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 8);
  row.text = gtk_label_new("");
  // A long line loses its middle, so its start and end stay readable. The label takes the spare
  // width while the progress bar requests 160 pixels.
  gtk_label_set_ellipsize(GTK_LABEL(row.text), PANGO_ELLIPSIZE_MIDDLE);
  gtk_label_set_xalign(GTK_LABEL(row.text), 0);
  row.progress = gtk_progress_bar_new();
  gtk_widget_set_valign(row.progress, GTK_ALIGN_CENTER);
  gtk_widget_set_size_request(row.progress, 160, -1);
  GtkWidget* stop = gtk_button_new_with_label(download.stop_label.c_str());
  // The signal connection owns the StopTarget: destroying the button, along with its row, frees
  // it.
  g_signal_connect_data(
      stop, "clicked", G_CALLBACK(on_stop), new StopTarget{window, download.path},
      [](gpointer data, GClosure*) { delete static_cast<StopTarget*>(data); }, GConnectFlags(0));
  gtk_box_pack_start(GTK_BOX(row.row), row.text, TRUE, TRUE, 0);
  gtk_box_pack_start(GTK_BOX(row.row), row.progress, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(row.row), stop, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(window->download_bar), row.row, FALSE, FALSE, 0);
  // Also brings back a bar that hide_download hid when its last row went.
  gtk_widget_show_all(window->download_bar);
  return row;
}

}  // namespace

// The first report for a path builds its row and later ones update the same row, so stop_label is
// read only once per row. A missing window gives the usual failure from on_window.
Result<void> GtkPlatform::show_download(std::string_view label, const DownloadShown& download) {
  return gio::on_window(find(label), [&](Window& window) {
    const Window::DownloadRow& row =
        gio::row_for(window.download_rows, download.path, [&] { return build_row(&window, download); });
    gtk_label_set_text(GTK_LABEL(row.text), download.text.c_str());
    // A known fraction such as 0.25 fills a quarter of the bar. With an unknown size, each call
    // moves the pulse one step, so it advances only as reports arrive.
    if (download.fraction) {
      gtk_progress_bar_set_fraction(GTK_PROGRESS_BAR(row.progress), *download.fraction);
    } else {
      gtk_progress_bar_pulse(GTK_PROGRESS_BAR(row.progress));
    }
  });
}

// An unknown window or path is ignored, so hiding twice is harmless. The widget is destroyed
// before the entry that holds its pointer is erased.
void GtkPlatform::hide_download(std::string_view label, std::string_view path) {
  Window* window = find(label);
  if (!window) return;
  const auto found = window->download_rows.find(path);
  if (found == window->download_rows.end()) return;
  gtk_widget_destroy(found->second.row);
  window->download_rows.erase(found);
  if (window->download_rows.empty()) gtk_widget_hide(window->download_bar);
}

// Concerns the application's launcher entry, not a window; hence no label.
void GtkPlatform::set_launcher_progress(std::optional<double> fraction) {
  gio::set_launcher_progress(app_ ? G_APPLICATION(app_) : nullptr, identity_.id, fraction);
}

}  // namespace vesk::platform::gtk
