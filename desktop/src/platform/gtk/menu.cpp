// The application menu: a GMenu menubar and "app." actions.

#include <algorithm>
#include <cctype>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "platform/accelerator.h"
#include "platform/gio/app_actions.h"
#include "platform/gio/guard.h"
#include "platform/gtk/gtk_platform.h"

namespace vesk::platform::gtk {

namespace {

using Kind = MenuItem::Kind;

// The handlers' user data is the platform pointer that install_menu hands to gio::add_app_actions,
// so this cast holds only as long as that call passes a GtkPlatform.
GtkPlatform* platform_of(gpointer data) { return static_cast<GtkPlatform*>(data); }

// The installed icon; run from the build folder, the icon files of the source tree.
void set_logo(GtkAboutDialog* about, const std::string& id) {
  if (gtk_icon_theme_has_icon(gtk_icon_theme_get_default(), id.c_str())) {
    gtk_about_dialog_set_logo_icon_name(about, id.c_str());
    return;
  }
  // A load failure is not reported, since it only means falling through to the generic icon. The
  // dialog takes its own reference to the picture, so ours is dropped right after.
  if (GdkPixbuf* logo = gdk_pixbuf_new_from_file(VESK_SOURCE_ICON, nullptr)) {
    gtk_about_dialog_set_logo(about, logo);
    g_object_unref(logo);
    return;
  }
  gtk_about_dialog_set_logo_icon_name(about, "applications-internet");  // a generic icon every theme has
}

void on_about(GSimpleAction*, GVariant*, gpointer data) {
  GtkPlatform* platform = platform_of(data);
  GtkWidget* dialog = gtk_about_dialog_new();
  GtkAboutDialog* about = GTK_ABOUT_DIALOG(dialog);
  gtk_about_dialog_set_program_name(about, platform->identity().name.c_str());
  gtk_about_dialog_set_version(about, platform->identity().version.c_str());
  gtk_about_dialog_set_comments(about, platform->identity().description.c_str());
  gtk_about_dialog_set_license_type(about, GTK_LICENSE_CUSTOM);
  gtk_about_dialog_set_license(about, platform->identity().license.c_str());
  set_logo(about, platform->identity().id);
  // With no active window the dialog still opens, just without a parent to stay above.
  if (Window* window = platform->active_window())
    gtk_window_set_transient_for(GTK_WINDOW(dialog), window->window);
  gtk_window_set_modal(GTK_WINDOW(dialog), TRUE);
  // The dialog runs no loop of its own: the handler returns at once, and any response, closing
  // included, destroys the dialog.
  g_signal_connect(dialog, "response", G_CALLBACK(gtk_widget_destroy), nullptr);
  gtk_widget_show(dialog);
}

void on_quit(GSimpleAction*, GVariant*, gpointer data) { platform_of(data)->quit_as_asked(); }

// The command is a template argument, so each instantiation is a plain function with the signature
// the ACTIONS table stores.
template <const char* command>
void on_editing(GSimpleAction*, GVariant*, gpointer data) {
  if (Window* window = platform_of(data)->active_window()) {
    webkit_web_view_execute_editing_command(window->view, command);
  }
}

// Paste cannot use on_editing: take_paste returns true when it has asked for the clipboard's
// picture itself, and running the engine's command as well would handle the same paste twice.
void on_paste(GSimpleAction*, GVariant*, gpointer data) {
  Window* window = platform_of(data)->active_window();
  if (window && !take_paste(window))
    webkit_web_view_execute_editing_command(window->view, WEBKIT_EDITING_COMMAND_PASTE);
}

// Named arrays, because a string literal cannot be a template argument.
constexpr char UNDO[] = WEBKIT_EDITING_COMMAND_UNDO;
constexpr char REDO[] = WEBKIT_EDITING_COMMAND_REDO;
constexpr char CUT[] = WEBKIT_EDITING_COMMAND_CUT;
constexpr char COPY[] = WEBKIT_EDITING_COMMAND_COPY;
constexpr char SELECT_ALL[] = WEBKIT_EDITING_COMMAND_SELECT_ALL;

void on_fullscreen(GSimpleAction*, GVariant*, gpointer data) {
  Window* window = platform_of(data)->active_window();
  if (!window) return;
  GdkWindow* surface = gtk_widget_get_window(GTK_WIDGET(window->window));
  // The state is read from the GDK window rather than remembered, so a change made by the window
  // manager is taken into account. A window not yet realized has no GDK window and counts as not
  // fullscreen.
  bool fullscreen = surface && (gdk_window_get_state(surface) & GDK_WINDOW_STATE_FULLSCREEN);
  if (fullscreen) {
    gtk_window_unfullscreen(window->window);
  } else {
    gtk_window_fullscreen(window->window);
  }
}

void on_minimize(GSimpleAction*, GVariant*, gpointer data) {
  if (Window* window = platform_of(data)->active_window()) gtk_window_iconify(window->window);
}

void on_maximize(GSimpleAction*, GVariant*, gpointer data) {
  Window* window = platform_of(data)->active_window();
  if (!window) return;
  if (gtk_window_is_maximized(window->window)) {
    gtk_window_unmaximize(window->window);
  } else {
    gtk_window_maximize(window->window);
  }
}

// A user's close request: the close hook may refuse it.
void on_close_window(GSimpleAction*, GVariant*, gpointer data) {
  // gtk_window_close goes through "delete-event", as the title bar's button does; destroying the
  // widget would skip that step.
  if (Window* window = platform_of(data)->active_window()) gtk_window_close(window->window);
}

struct Action {
  Kind kind;
  // install_menu calls these directly with a null action and a null parameter, so a handler may
  // rely on its data pointer only.
  void (*activate)(GSimpleAction*, GVariant*, gpointer);
};

const Action ACTIONS[] = {
    {Kind::About, on_about},           {Kind::Quit, on_quit},
    {Kind::Undo, on_editing<UNDO>},    {Kind::Redo, on_editing<REDO>},
    {Kind::Cut, on_editing<CUT>},      {Kind::Copy, on_editing<COPY>},
    {Kind::Paste, on_paste},           {Kind::SelectAll, on_editing<SELECT_ALL>},
    {Kind::Fullscreen, on_fullscreen}, {Kind::Minimize, on_minimize},
    {Kind::Maximize, on_maximize},     {Kind::CloseWindow, on_close_window},
};

// GMenu labels treat "_" as a mnemonic mark.
std::string menu_label(const std::string& label) {
  std::string out;
  for (char c : label) {
    // A doubled mark is drawn as one plain underscore: "a_b" becomes "a__b" and shows as a_b.
    if (c == '_') out += '_';
    out += c;
  }
  return out;
}

// The item's keys, the first shown in the menu.
void set_accelerator(GtkApplication* app, const std::string& detailed_action, const MenuItem& item) {
  std::vector<std::string> keys;
  std::vector<std::string> wanted{item.accelerator};
  wanted.insert(wanted.end(), item.more_accelerators.begin(), item.more_accelerators.end());
  for (const std::string& accelerator : wanted) {
    if (accelerator.empty()) continue;
    std::string gtk = to_gtk_accelerator(accelerator);
    guint key = 0;
    GdkModifierType modifiers{};
    if (!gtk.empty()) gtk_accelerator_parse(gtk.c_str(), &key, &modifiers);
    // The key stays 0 both when to_gtk_accelerator returned nothing and when GTK cannot parse its
    // text. Only that shortcut is dropped; the item's others are kept.
    if (key == 0) {
      g_warning("vesk: raccourci ignoré : %s", accelerator.c_str());
      continue;
    }
    keys.push_back(std::move(gtk));
  }
  if (keys.empty()) return;
  // These pointers borrow from keys, so keys must be complete before they are taken and must
  // outlive the call below. GTK expects the list to end with a null.
  std::vector<const char*> accels;
  for (const std::string& key : keys) accels.push_back(key.c_str());
  accels.push_back(nullptr);
  gtk_application_set_accels_for_action(app, detailed_action.c_str(), accels.data());
}

// Separators split a menu into sections, as GMenu draws them.
GMenu* build_menu(GtkApplication* app, const std::vector<MenuItem>& items) {
  GMenu* menu = g_menu_new();
  GMenu* section = g_menu_new();
  // Empty sections are dropped, so leading, trailing or repeated separators add nothing: A,
  // separator, separator, B gives the two sections [A] and [B]. A fresh section is opened each
  // time, which keeps the pointer valid for the next item.
  auto close_section = [&] {
    if (g_menu_model_get_n_items(G_MENU_MODEL(section)) > 0)
      g_menu_append_section(menu, nullptr, G_MENU_MODEL(section));
    g_object_unref(section);
    section = g_menu_new();
  };
  for (const MenuItem& item : items) {
    switch (item.kind) {
      case Kind::Separator:
        close_section();
        break;
      case Kind::Submenu: {
        // The recursive call returns a reference owned here; the parent section takes its own, so
        // this one is released.
        GMenu* submenu = build_menu(app, item.children);
        g_menu_append_submenu(section, menu_label(item.label).c_str(), G_MENU_MODEL(submenu));
        g_object_unref(submenu);
        break;
      }
      case Kind::Custom: {
        // Sinking the floating reference gives this block one to release, as printing the name
        // does not consume the target.
        GVariant* target = g_variant_ref_sink(g_variant_new_string(item.id.c_str()));
        // Custom items share a single action and differ by its target, the item's id. The printed
        // form quotes ids that could not stand as they are in a detailed name.
        char* detailed =
            g_action_print_detailed_name((std::string("app.") + gio::CUSTOM_ACTION).c_str(), target);
        GMenuItem* entry = g_menu_item_new(menu_label(item.label).c_str(), detailed);
        g_menu_append_item(section, entry);
        // The shortcut is bound to the name with its target, so the key press carries this item's
        // id. This must come before detailed is freed.
        set_accelerator(app, detailed, item);
        g_object_unref(entry);
        g_free(detailed);
        g_variant_unref(target);
        break;
      }
      default:
        // A kind without a predefined entry adds nothing to the menu.
        if (const gio::PredefinedItem* predefined = gio::predefined_item(item.kind)) {
          std::string detailed = std::string("app.") + predefined->action;
          std::string label = item.label.empty() ? predefined->label : item.label;
          g_menu_append(section, menu_label(label).c_str(), detailed.c_str());
          set_accelerator(app, detailed, item);
        }
        break;
    }
  }
  // No separator follows the last items, so their section is closed here; the empty one this opens
  // is released next.
  close_section();
  g_object_unref(section);
  return menu;
}

}  // namespace

void install_menu(GtkPlatform* platform, const std::vector<MenuItem>& menu) {
  GtkApplication* app = platform->application();
  gio::add_app_actions(
      G_ACTION_MAP(app),
      [](gpointer data, Kind kind, const std::string& id) {
        if (kind == Kind::Custom) {
          // The hook is copied before the call, so it stays alive even if the platform's hook is
          // replaced while it runs.
          if (auto hook = platform_of(data)->hooks().menu) guarded([&] { hook(id); });
          return;
        }
        for (const Action& action : ACTIONS) {
          if (action.kind == kind) action.activate(nullptr, nullptr, data);
        }
      },
      platform);
  // The actions above are registered even without a menu; only the menubar is left out.
  if (menu.empty()) return;
  GMenu* bar = build_menu(app, menu);
  gtk_application_set_menubar(app, G_MENU_MODEL(bar));
  g_object_unref(bar);
}

// Turns a parsed shortcut into GTK's notation: primary and shift with the key "=" give
// "<Primary><Shift>equal". An empty result means the text could not be parsed, which
// set_accelerator reports.
std::string to_gtk_accelerator(std::string_view accelerator) {
  const std::optional<Accelerator> parsed = parse_accelerator(accelerator);
  if (!parsed) return "";
  std::string text;
  if (parsed->primary) text += "<Primary>";
  if (parsed->shift) text += "<Shift>";
  if (parsed->alt) text += "<Alt>";
  if (parsed->super) text += "<Super>";
  static const std::pair<std::string_view, std::string_view> KEYPAD[] = {{"+", "KP_Add"},
                                                                         {"-", "KP_Subtract"}};
  // GTK looks keys up by their case-sensitive keysym names, so punctuation and named keys need
  // translating.
  static const std::pair<std::string_view, std::string_view> NAMES[] = {
      {"=", "equal"},
      {"-", "minus"},
      {"+", "plus"},
      {",", "comma"},
      {".", "period"},
      {"/", "slash"},
      {";", "semicolon"},
      {"'", "apostrophe"},
      {"[", "bracketleft"},
      {"]", "bracketright"},
      {"\\", "backslash"},
      {"`", "grave"},
      {"return", "Return"},
      {"escape", "Escape"},
      {"tab", "Tab"},
      {"space", "space"},
      {"backspace", "BackSpace"},
      {"delete", "Delete"},
      {"insert", "Insert"},
      {"home", "Home"},
      {"end", "End"},
      {"pageup", "Page_Up"},
      {"pagedown", "Page_Down"},
      {"up", "Up"},
      {"down", "Down"},
      {"left", "Left"},
      {"right", "Right"},
  };
  const std::string& key = parsed->key;
  // Checked before NAMES, which also holds "+" and "-" and would turn the keypad's keys into the
  // main ones. A keypad "5" becomes "KP_5".
  if (parsed->keypad) {
    for (const auto& [from, to] : KEYPAD) {
      if (key == from) return text + std::string(to);
    }
    return text + "KP_" + key;  // a digit
  }
  for (const auto& [from, to] : NAMES) {
    if (key == from) return text + std::string(to);
  }
  // Must stay after the NAMES lookup: any longer key left here has its first character replaced by
  // "F", so "f11" gives "F11", but "tab" would give "Fab".
  if (key.size() > 1) return text + "F" + key.substr(1);  // a function key
  return text + key;                                      // a letter or a digit
}

}  // namespace vesk::platform::gtk
