// Each window's menu bar, from the description handed over at start-up.
#include <QAction>
#include <QApplication>
#include <QKeySequence>
#include <QMenuBar>
#include <QMessageBox>
#include <QShortcut>

#include <algorithm>
#include <cctype>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "platform/accelerator.h"
#include "platform/gio/app_actions.h"
#include "platform/qt/qt_platform.h"

namespace vesk::platform::qt {

namespace {

using Kind = MenuItem::Kind;

// Qt labels treat "&" as a mnemonic mark.
QString menu_label(const std::string& label) { return QString::fromStdString(label).replace("&", "&&"); }

// Opened without a nested event loop: the caller (a menu, an action over the session bus that
// waits for its reply) returns at once.
void show_about(QtPlatform* platform, QWidget* parent) {
  const AppIdentity& identity = platform->identity();
  // The box shows rich text, so every identity string is escaped first: a "<" or "&" in a name or
  // license would otherwise be read as markup.
  const auto html = [](const std::string& text) { return QString::fromStdString(text).toHtmlEscaped(); };
  auto* box = new QMessageBox(parent);
  // The box outlives this function, since open() returns at once. It frees itself on closing,
  // which matters most when parent is null and no window would delete it.
  box->setAttribute(Qt::WA_DeleteOnClose);
  box->setWindowTitle(QString::fromStdString("À propos de " + identity.name));
  box->setTextFormat(Qt::RichText);
  box->setText("<b>" + html(identity.name) + "</b> " + html(identity.version) + "<br>" +
               html(identity.description) + "<br><br>" + html(identity.license));
  const QIcon icon = QApplication::windowIcon();
  if (!icon.isNull()) box->setIconPixmap(icon.pixmap(64, 64));
  box->setStandardButtons(QMessageBox::Ok);
  box->open();
}

// The window is the one the item acts on: null when the item came over the session bus with no
// window active, which only the items of the application itself can do without.
void run(QtPlatform* platform, Window* window, const MenuItem& item) {
  // This return is what lets the cases below use page and frame unchecked. A new kind that can
  // work without a window has to be listed here, and its case must then cope with both being null.
  if (!window && item.kind != Kind::Custom && item.kind != Kind::About && item.kind != Kind::Quit) return;
  QMainWindow* frame = window ? window->window : nullptr;
  QWebEnginePage* page = window ? window->page : nullptr;
  switch (item.kind) {
    case Kind::Custom:
      if (auto hook = platform->hooks().menu) guarded([&] { hook(item.id); });
      break;
    case Kind::About:
      show_about(platform, frame);
      break;
    case Kind::Quit:
      platform->quit_as_asked();
      break;
    case Kind::Undo:
      page->triggerAction(QWebEnginePage::Undo);
      break;
    case Kind::Redo:
      page->triggerAction(QWebEnginePage::Redo);
      break;
    case Kind::Cut:
      page->triggerAction(QWebEnginePage::Cut);
      break;
    case Kind::Copy:
      page->triggerAction(QWebEnginePage::Copy);
      break;
    case Kind::Paste:
      page->triggerAction(QWebEnginePage::Paste);
      break;
    case Kind::SelectAll:
      page->triggerAction(QWebEnginePage::SelectAll);
      break;
    case Kind::Fullscreen:
      // Flips the full-screen bit alone, so the other states survive the round trip: a maximized
      // window goes from 2 to 2 ^ 4 = 6, and the next time from 6 back to 2.
      frame->setWindowState(frame->windowState() ^ Qt::WindowFullScreen);
      break;
    case Kind::Minimize:
      frame->showMinimized();
      break;
    case Kind::Maximize:
      if (frame->isMaximized()) {
        frame->showNormal();
      } else {
        frame->showMaximized();
      }
      break;
    case Kind::CloseWindow:
      frame->close();  // a user's close request: the close hook may refuse it
      break;
    default:
      break;
  }
}

// Gathers the main accelerator, then the extra ones, in that order. One that cannot be used is
// dropped with a warning and the others still apply; without a usable main one, the first usable
// extra takes its place in the menu.
void set_shortcuts(QAction* action, const MenuItem& item) {
  QList<QKeySequence> keys;
  std::vector<std::string> wanted{item.accelerator};
  wanted.insert(wanted.end(), item.more_accelerators.begin(), item.more_accelerators.end());
  for (const std::string& accelerator : wanted) {
    if (accelerator.empty()) continue;
    const std::string text = to_qt_accelerator(accelerator);
    const QKeySequence key =
        QKeySequence::fromString(QString::fromStdString(text), QKeySequence::PortableText);
    // Two separate failures end here: the text is empty when parse_accelerator refused the
    // accelerator, and the key is empty when Qt cannot read the text made from it.
    if (text.empty() || key.isEmpty()) {
      g_warning("vesk: raccourci ignoré : %s", accelerator.c_str());
      continue;
    }
    keys.push_back(key);
  }
  // The first is shown in the menu; all work while the window is active.
  action->setShortcuts(keys);
  action->setShortcutContext(Qt::WindowShortcut);
}

// Calls itself for each submenu, so menu is the window's bar at the top level and a QMenu below
// it. The casts tell the two apart.
void build_menu(QtPlatform* platform, Window* window, QWidget* menu, const std::vector<MenuItem>& items) {
  for (const MenuItem& item : items) {
    switch (item.kind) {
      case Kind::Separator:
        // At the top level the cast gives null, so a separator placed directly in the bar is
        // skipped.
        if (auto* list = qobject_cast<QMenu*>(menu)) list->addSeparator();
        break;
      case Kind::Submenu: {
        auto* submenu = new QMenu(menu_label(item.label), menu);
        build_menu(platform, window, submenu, item.children);
        if (auto* bar = qobject_cast<QMenuBar*>(menu)) {
          bar->addMenu(submenu);
        } else {
          qobject_cast<QMenu*>(menu)->addMenu(submenu);
        }
        break;
      }
      default: {
        const gio::PredefinedItem* predefined = gio::predefined_item(item.kind);
        // Leaves the switch, not the loop: a kind that is neither custom nor known to
        // gio::predefined_item gets no entry, and the next item follows.
        if (item.kind != Kind::Custom && !predefined) break;
        const std::string label = item.label.empty() && predefined ? predefined->label : item.label;
        auto* action = new QAction(menu_label(label), menu);
        set_shortcuts(action, item);
        // The item is captured by value, so the action keeps its own kind and id whatever becomes
        // of the vector being walked.
        QObject::connect(action, &QAction::triggered,
                         [platform, window, item] { run(platform, window, item); });
        menu->addAction(action);
        break;
      }
    }
  }
}

}  // namespace

void install_menu(QtPlatform* platform, Window* window) {
  // Has to come before menuBar(), which creates a bar when the window has none.
  if (platform->menu().empty()) return;
  QMenuBar* bar = window->window->menuBar();
  build_menu(platform, window, bar, platform->menu());
  // F10 opens the first menu, as in GTK applications.
  auto* f10 = new QShortcut(QKeySequence(Qt::Key_F10), window->window);
  QObject::connect(f10, &QShortcut::activated, [bar] {
    // The bar can be empty even though the description is not, for example when it holds only
    // separators, and first() needs a non-empty list.
    if (!bar->actions().isEmpty()) bar->setActiveAction(bar->actions().first());
  });
}

void export_app_actions(QtPlatform* platform, GApplication* app) {
  gio::add_app_actions(
      G_ACTION_MAP(app),
      [](gpointer data, Kind kind, const std::string& id) {
        // The lambda captures nothing; the platform comes back through the data pointer given as
        // the last argument.
        auto* platform = static_cast<QtPlatform*>(data);
        MenuItem item;
        item.kind = kind;
        item.id = id;
        // run() reads only the kind and the id, so a bare item is enough. The window is looked up
        // at each activation, not at export, and may be null, which run() handles.
        run(platform, platform->active_window(), item);
      },
      platform);
}

// Writes the modifiers in a fixed order, then the key under Qt's name for it: primary and alt with
// "pageup" give "Ctrl+Alt+PgUp".
std::string to_qt_accelerator(std::string_view accelerator) {
  const std::optional<Accelerator> parsed = parse_accelerator(accelerator);
  if (!parsed) return "";
  std::string text;
  if (parsed->primary) text += "Ctrl+";
  if (parsed->shift) text += "Shift+";
  if (parsed->alt) text += "Alt+";
  if (parsed->super) text += "Meta+";
  if (parsed->keypad) text += "Num+";
  static const std::pair<std::string_view, std::string_view> NAMES[] = {
      {"return", "Return"}, {"escape", "Esc"},          {"tab", "Tab"},
      {"space", "Space"},   {"backspace", "Backspace"}, {"delete", "Del"},
      {"insert", "Ins"},    {"home", "Home"},           {"end", "End"},
      {"pageup", "PgUp"},   {"pagedown", "PgDown"},     {"up", "Up"},
      {"down", "Down"},     {"left", "Left"},           {"right", "Right"},
  };
  const std::string& key = parsed->key;
  for (const auto& [from, to] : NAMES) {
    if (key == from) return text + std::string(to);
  }
  // Any longer key not matched in NAMES lands here and has its first character replaced by "F", so
  // "f11" gives "F11". A new named key must therefore be added to the table, or it would come out
  // as a wrong function key.
  if (key.size() > 1) return text + "F" + key.substr(1);  // a function key
  // A letter (Qt names it in capitals), a digit or a symbol.
  return text + static_cast<char>(std::toupper(static_cast<unsigned char>(key[0])));
}

}  // namespace vesk::platform::qt
