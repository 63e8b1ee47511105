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
#include "platform/qt/qt_platform.h"

namespace vesk::platform::qt {

namespace {

using Kind = MenuItem::Kind;

struct Predefined {
  Kind kind;
  const char* label;
};

const Predefined LABELS[] = {
    {Kind::About, "À propos"},
    {Kind::Quit, "Quitter"},
    {Kind::Undo, "Annuler"},
    {Kind::Redo, "Rétablir"},
    {Kind::Cut, "Couper"},
    {Kind::Copy, "Copier"},
    {Kind::Paste, "Coller"},
    {Kind::SelectAll, "Tout sélectionner"},
    {Kind::Fullscreen, "Plein écran"},
    {Kind::Minimize, "Réduire"},
    {Kind::Maximize, "Agrandir"},
    {Kind::CloseWindow, "Fermer la fenêtre"},
};

const char* default_label(Kind kind) {
  for (const auto& entry : LABELS) {
    if (entry.kind == kind) return entry.label;
  }
  return nullptr;
}

// Qt labels treat "&" as a mnemonic mark.
QString menu_label(const std::string& label) { return QString::fromStdString(label).replace("&", "&&"); }

void show_about(QtPlatform* platform, QWidget* parent) {
  const AppIdentity& identity = platform->identity();
  QMessageBox::about(parent, QString::fromStdString("À propos de " + identity.name),
                     QString::fromStdString("<b>" + identity.name + "</b> " + identity.version + "<br>" +
                                            identity.description + "<br><br>" + identity.license));
}

void run(QtPlatform* platform, Window* window, const MenuItem& item) {
  QMainWindow* frame = window->window;
  QWebEnginePage* page = window->page;
  switch (item.kind) {
    case Kind::Custom:
      if (auto hook = platform->hooks().menu) guarded([&] { hook(item.id); });
      break;
    case Kind::About:
      show_about(platform, frame);
      break;
    case Kind::Quit:
      platform->quit();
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

void set_shortcuts(QAction* action, const MenuItem& item) {
  QList<QKeySequence> keys;
  std::vector<std::string> wanted{item.accelerator};
  wanted.insert(wanted.end(), item.more_accelerators.begin(), item.more_accelerators.end());
  for (const std::string& accelerator : wanted) {
    if (accelerator.empty()) continue;
    const std::string text = to_qt_accelerator(accelerator);
    const QKeySequence key =
        QKeySequence::fromString(QString::fromStdString(text), QKeySequence::PortableText);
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

void build_menu(QtPlatform* platform, Window* window, QWidget* menu, const std::vector<MenuItem>& items) {
  for (const MenuItem& item : items) {
    switch (item.kind) {
      case Kind::Separator:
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
      case Kind::Hide:
      case Kind::HideOthers:
        break;  // macOS only
      default: {
        const char* fallback = default_label(item.kind);
        if (item.kind != Kind::Custom && !fallback) break;
        const std::string label = item.label.empty() && fallback ? fallback : item.label;
        auto* action = new QAction(menu_label(label), menu);
        set_shortcuts(action, item);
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
  if (platform->menu().empty()) return;
  QMenuBar* bar = window->window->menuBar();
  build_menu(platform, window, bar, platform->menu());
  // F10 opens the first menu, as in GTK applications.
  auto* f10 = new QShortcut(QKeySequence(Qt::Key_F10), window->window);
  QObject::connect(f10, &QShortcut::activated, [bar] {
    if (!bar->actions().isEmpty()) bar->setActiveAction(bar->actions().first());
  });
}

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
  if (key.size() > 1) return text + "F" + key.substr(1);  // a function key
  // A letter (Qt names it in capitals), a digit or a symbol.
  return text + static_cast<char>(std::toupper(static_cast<unsigned char>(key[0])));
}

}  // namespace vesk::platform::qt
