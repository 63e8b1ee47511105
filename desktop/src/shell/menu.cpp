/*
 * Describes the menu bar as a tree of items and carries out the custom ones when they are chosen.
 * The two halves meet only in the id strings: an id given to custom in build_app_menu needs its
 * branch in handle_menu_event, or choosing the item does nothing. Page entries share one branch
 * through the prefix "page:" followed by the id from the module's page table. Several commands
 * fall back to the settings window when they have no server page to open.
 */
#include "shell/menu.h"

#include <algorithm>
#include <cmath>

#include "module/module.h"
#include "shell/deep_links.h"
#include "shell/external.h"
#include "shell/module_window.h"
#include "shell/page_scripts.h"
#include "shell/windows.h"
#include "shell/zoom.h"
#include "update/update.h"

namespace vesk::shell {
namespace {

using Item = platform::MenuItem;
using Kind = Item::Kind;

Item custom(std::string id, std::string label, std::string accelerator = "",
            std::vector<std::string> more = {}) {
  // The braces fill the item by position: kind, id, label, accelerator, children, further
  // accelerators. A change in the order of the fields of platform::MenuItem must be repeated in
  // the helpers below too.
  return {Kind::Custom, std::move(id), std::move(label), std::move(accelerator), {}, std::move(more)};
}
// Predefined items have an empty id, which matches no branch of handle_menu_event.
Item predefined(Kind kind, std::string accelerator = "") {
  return {kind, "", "", std::move(accelerator), {}, {}};
}
Item separator() { return predefined(Kind::Separator); }
Item submenu(std::string label, std::vector<Item> children) {
  return {Kind::Submenu, "", std::move(label), "", std::move(children), {}};
}

std::vector<Item> page_items(std::initializer_list<std::string_view> ids) {
  std::vector<Item> items;
  for (std::string_view id : ids) {
    // value() demands an entry, so each id listed in build_app_menu must exist in the page table;
    // a missing one fails while the menu is being built, not when it is used.
    const module::MenuPage page = module::find_menu_page(id).value();
    items.push_back(
        custom("page:" + std::string(page.id), std::string(page.label), std::string(page.accelerator)));
  }
  return items;
}

// The module window the user is in, else the platform window: the settings page is not a page to
// search or print.
std::optional<std::string> page_window(platform::Platform& platform) {
  // A failed focus query counts as not focused; the result is tested before its value is read.
  for (const std::string& label : platform.window_labels()) {
    const Result<bool> focused = platform.is_focused(label);
    if (is_module_window(label) && focused && focused.value()) return label;
  }
  // Reached when no module window has the focus, for instance while the settings window is in
  // front.
  if (platform.window_exists(PLATFORM_WINDOW)) return std::string(PLATFORM_WINDOW);
  return std::nullopt;
}

}  // namespace

std::vector<platform::MenuItem> build_app_menu() {
  // Built apart from the other menus because fixed commands follow the entries taken from the page
  // table.
  std::vector<Item> spaces = page_items({"home", "chats", "activity", "exchanges"});
  spaces.push_back(separator());
  spaces.push_back(custom("full", "Ouvrir la plateforme OMBE complète"));
  spaces.push_back(custom("reload", "Recharger la page", "CmdOrCtrl+R"));
  return {
      submenu(
          std::string(module::MODULE_NAME),
          {predefined(Kind::About), custom("update", "Rechercher une mise à jour…"), separator(),
           custom("server", "Connexion serveur…", "CmdOrCtrl+,"), custom("print", "Imprimer…", "CmdOrCtrl+P"),
           separator(), predefined(Kind::Quit, "CmdOrCtrl+Q")}),
      submenu("Édition", {predefined(Kind::Undo), predefined(Kind::Redo), separator(), predefined(Kind::Cut),
                          predefined(Kind::Copy), predefined(Kind::Paste), predefined(Kind::SelectAll),
                          separator(), custom("find", "Rechercher dans la page…", "CmdOrCtrl+F")}),
      submenu("Espaces", std::move(spaces)),
      submenu("Réunions", page_items({"meetings", "rooms", "join_code", "meeting_rules"})),
      submenu("Cloud", page_items({"files", "recent", "shared", "recordings", "trash"})),
      submenu("Affichage",
              {custom("zoom-in", "Agrandir", "CmdOrCtrl+=", {"CmdOrCtrl+Plus", "CmdOrCtrl+numadd"}),
               custom("zoom-out", "Réduire", "CmdOrCtrl+-", {"CmdOrCtrl+numsub"}),
               custom("zoom-reset", "Taille réelle", "CmdOrCtrl+0", {"CmdOrCtrl+num0"}), separator(),
               predefined(Kind::Fullscreen)}),
      submenu("Fenêtre", {predefined(Kind::Minimize), predefined(Kind::Maximize), separator(),
                          predefined(Kind::CloseWindow, "CmdOrCtrl+W")}),
  };
}

void handle_menu_event(AppState& state, std::string_view id) {
  if (id.starts_with("page:")) {
    // Drops the five characters of the prefix: "page:chats" looks up "chats".
    const std::optional<module::MenuPage> page = module::find_menu_page(id.substr(5));
    // An id absent from the table is ignored, while a known page that cannot be opened leads to
    // the settings window.
    if (page && !open_module_page(state, page->path)) show_settings_window(state, false);
  } else if (id == "full") {
    Result<url::Url> server = settings::active_server_url(settings::settings_snapshot(state.settings));
    const std::optional<url::Url> dashboard =
        server ? url::parse("/dashboard/", &server.value()) : std::optional<url::Url>();
    if (dashboard) {
      // Goes through external_action like any other address, so it opens outside the program and
      // not in a module window.
      open_externally(state, dashboard->href());
    } else {
      show_settings_window(state, false);
    }
  } else if (id == "server") {
    show_settings_window(state, true);
  } else if (id == "update") {
    // The check runs as a task so that the menu handler returns at once. The task holds a
    // reference to state, which must therefore outlive it.
    state.platform.run_task(
        [&state] { update::run_update_check(state.platform, state.settings, state.pending, true); });
  } else if (id == "reload") {
    // Acts on the platform window even when another module window has the focus, unlike find and
    // print below.
    if (state.platform.window_exists(PLATFORM_WINDOW))
      (void)state.platform.evaluate_script(PLATFORM_WINDOW, RELOAD_SCRIPT);
  } else if (id == "find" || id == "print") {
    // Empty when there is no page window at all; both commands then do nothing.
    const std::optional<std::string> window = page_window(state.platform);
    if (window && id == "find") (void)state.platform.show_find_bar(*window);
    if (window && id == "print") (void)state.platform.print(*window);
  } else if (id == "zoom-in") {
    apply_zoom(state, true, ZOOM_STEP);
  } else if (id == "zoom-out") {
    apply_zoom(state, true, -ZOOM_STEP);
  } else if (id == "zoom-reset") {
    apply_zoom(state, false, 0);
  }
}

}  // namespace vesk::shell
