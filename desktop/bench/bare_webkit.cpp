// A bare WebKitGTK browser window: the engine with its defaults and none of the program, so that
// the start-up benchmark can set the program's cost beside the engine's own. It opens the address
// it is given, opens the windows its pages ask for, and says on stderr when a page has loaded, in
// the program's words (VESK_REPORT_LOAD).
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>

namespace {

void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer) {
  if (event == WEBKIT_LOAD_FINISHED)
    std::fprintf(stderr, "vesk: load finished: main %s\n", webkit_web_view_get_uri(view));
}

void show_in_window(WebKitWebView* view) {
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 1100, 760);
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
  g_signal_connect_object(view, "notify::title",
                          G_CALLBACK(+[](WebKitWebView* titled, GParamSpec*, GtkWindow* shown) {
                            gtk_window_set_title(shown, webkit_web_view_get_title(titled));
                          }),
                          window, GConnectFlags(0));
  g_signal_connect(window, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer) {
                     if (gtk_window_list_toplevels() == nullptr) gtk_main_quit();
                   }),
                   nullptr);
  gtk_widget_show_all(window);
}

GtkWidget* create_web_view(WebKitWebView* related) {
  GtkWidget* view = related ? webkit_web_view_new_with_related_view(related) : webkit_web_view_new();
  g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), nullptr);
  g_signal_connect(view, "create", G_CALLBACK(+[](WebKitWebView* opener, WebKitNavigationAction*, gpointer) {
                     GtkWidget* created = create_web_view(opener);
                     g_signal_connect(
                         created, "ready-to-show",
                         G_CALLBACK(+[](WebKitWebView* shown, gpointer) { show_in_window(shown); }), nullptr);
                     return created;
                   }),
                   nullptr);
  return view;
}

}  // namespace

int main(int argc, char** argv) {
  // As the program does: without a render node, WebKit's DMA-BUF renderer paints nothing.
  if (!g_file_test("/dev/dri/renderD128", G_FILE_TEST_EXISTS))
    g_setenv("WEBKIT_DISABLE_DMABUF_RENDERER", "1", FALSE);
  gtk_init(&argc, &argv);
  if (argc != 2) {
    std::fprintf(stderr, "usage: bare_webkit ADDRESS\n");
    return 2;
  }
  auto* view = WEBKIT_WEB_VIEW(create_web_view(nullptr));
  show_in_window(view);
  webkit_web_view_load_uri(view, argv[1]);
  gtk_main();
  return 0;
}
