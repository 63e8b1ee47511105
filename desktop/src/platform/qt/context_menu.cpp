// The page's context menu: spelling suggestions, editing, link and image items, named in the program's
// language (Debian has no French catalogue of the engine's own labels). The engine's full menu would also
// offer navigation, saving the page as MHTML, inspection and opening links in windows the core never decides
// on.
#include <QMenu>
#include <QWebEngineContextMenuRequest>

#include "platform/qt/qt_platform.h"

namespace vesk::platform::qt {

namespace {

using Action = QWebEnginePage::WebAction;
using Flag = QWebEngineContextMenuRequest::EditFlag;

struct Item {
  Action action;
  const char* label;
  Flag needs;  // editing items: what the field allows now
};

// The page is the connection's context: if it is deleted while the menu is open, the item does
// nothing. Labels go through fromUtf8 because they hold accents and typographic apostrophes.
void add(QMenu* menu, QWebEnginePage* page, Action action, const char* label, bool enabled = true) {
  QAction* item = menu->addAction(QString::fromUtf8(label));
  item->setEnabled(enabled);
  QObject::connect(item, &QAction::triggered, page, [page, action] { page->triggerAction(action); });
}

// Builds a new menu for each request, in groups that depend on what lies under the pointer:
// spelling, editing or copying, link, image. Several can apply at once, as for an image inside a
// link.
void show_menu(QWebEngineView* view, const QPoint& position) {
  const QWebEngineContextMenuRequest* request = view->lastContextMenuRequest();
  if (!request) return;
  QWebEnginePage* page = view->page();
  auto* menu = new QMenu(view);
  menu->setAttribute(Qt::WA_DeleteOnClose);
  const auto flags = request->editFlags();
  if (request->isContentEditable() && !request->misspelledWord().isEmpty()) {
    const QStringList suggestions = request->spellCheckerSuggestions();
    for (const QString& suggestion : suggestions) {
      QAction* item = menu->addAction(suggestion);
      QObject::connect(item, &QAction::triggered, page,
                       [page, suggestion] { page->replaceMisspelledWord(suggestion); });
    }
    // A disabled line tells the user that the word is marked as misspelled but has no replacement.
    if (suggestions.isEmpty()) menu->addAction(QStringLiteral("Aucune suggestion"))->setEnabled(false);
    menu->addSeparator();
  }
  if (request->isContentEditable()) {
    static constexpr Item EDITING[] = {
        {Action::Undo, "Annuler", Flag::CanUndo},
        {Action::Redo, "Rétablir", Flag::CanRedo},
        {Action::Cut, "Couper", Flag::CanCut},
        {Action::Copy, "Copier", Flag::CanCopy},
        {Action::Paste, "Coller", Flag::CanPaste},
        {Action::SelectAll, "Tout sélectionner", Flag::CanSelectAll},
    };
    for (const Item& item : EDITING) {
      // Gives three groups: undo and redo, then cut, copy and paste, then select all. What the
      // field doesn't allow now stays in place, greyed out, so the items keep their positions.
      if (item.action == Action::Cut || item.action == Action::SelectAll) menu->addSeparator();
      add(menu, page, item.action, item.label, flags.testFlag(item.needs));
    }
  } else if (!request->selectedText().isEmpty()) {
    // Outside a field, selected text can only be copied. It needs no flag: the selection is known
    // not to be empty.
    add(menu, page, Action::Copy, "Copier");
  }
  if (!request->linkUrl().isEmpty()) {
    // When no group came before, this separator is the menu's first entry, and QMenu doesn't draw
    // it.
    menu->addSeparator();
    add(menu, page, Action::CopyLinkToClipboard, "Copier l’adresse du lien");
    add(menu, page, Action::DownloadLinkToDisk, "Télécharger le lien");
  }
  if (request->mediaType() == QWebEngineContextMenuRequest::MediaTypeImage) {
    menu->addSeparator();
    add(menu, page, Action::CopyImageToClipboard, "Copier l’image");
    add(menu, page, Action::CopyImageUrlToClipboard, "Copier l’adresse de l’image");
    add(menu, page, Action::DownloadImageToDisk, "Télécharger l’image");
  }
  // A menu that is never shown never closes, so WA_DeleteOnClose wouldn't free it: it is deleted
  // by hand. This happens on plain page content, with no selection, link or image.
  if (menu->isEmpty()) {
    delete menu;
    return;
  }
  // popup returns at once and the menu outlives this call, hence its allocation on the heap. The
  // position is relative to the view, while popup wants screen coordinates.
  menu->popup(view->mapToGlobal(position));
}

}  // namespace

// The custom policy makes Qt emit customContextMenuRequested instead of opening the view's own
// menu.
void install_context_menu(Window* window) {
  QWebEngineView* view = window->view;
  view->setContextMenuPolicy(Qt::CustomContextMenu);
  QObject::connect(view, &QWidget::customContextMenuRequested, view,
                   [view](const QPoint& position) { show_menu(view, position); });
}

}  // namespace vesk::platform::qt
