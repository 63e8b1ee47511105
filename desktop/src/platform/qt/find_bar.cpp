// Find in page and print: a bar above the web view over the engine's find, which counts the matches
// and says which one is shown, and the system's print dialog.
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QPrintDialog>
#include <QPrinter>
#include <QShortcut>
#include <QToolBar>
#include <QWebEngineFindTextResult>

#include "platform/find_bar.h"
#include "platform/qt/qt_platform.h"

namespace vesk::platform::qt {

namespace {

// Starts a search and returns; the engine reports later, through the callback. The text is
// captured with it, so the status describes the search that was made, even if the field has
// changed since.
void find(Window* window, bool forward) {
  const QString text = window->find_field->text();
  // The window may close before the result comes: the guarded pointer is then null and the result
  // is dropped.
  const QPointer<QLabel> status = window->find_status;
  window->page->findText(text, forward ? QWebEnginePage::FindFlags() : QWebEnginePage::FindBackward,
                         [status, text](const QWebEngineFindTextResult& result) {
                           if (!status) return;
                           // Matches are numbered from 1, and 0 means that none is active, which
                           // is passed on as no value: the third of twelve gives 3 and 12.
                           const int active = result.activeMatch();
                           status->setText(QString::fromStdString(
                               find_status(text.toStdString(), result.numberOfMatches(),
                                           active > 0 ? std::optional<int>(active) : std::nullopt)));
                         });
}

// Escape or its close button: the page gets the keyboard back.
void close_find_bar(Window* window) {
  window->find_bar->hide();
  window->find_field->clear();  // as GTK's bar: a closed bar keeps nothing
  // An empty search removes the engine's highlighting. Clearing the field already does this
  // through textChanged, but a field that was empty emits nothing.
  window->page->findText(QString());
  window->view->setFocus();
}

// Called once per window, at the first request. The connections hold the window's pointer and have
// the bar as context, so they end when the bar is deleted.
void build_find_bar(Window* window) {
  auto* bar = new QToolBar(window->window);
  bar->setMovable(false);
  bar->setFloatable(false);
  bar->toggleViewAction()->setVisible(false);  // not in the window's context menu
  window->find_field = new QLineEdit(bar);
  window->find_field->setPlaceholderText(QString::fromUtf8(FIND_PLACEHOLDER.data(), FIND_PLACEHOLDER.size()));
  window->find_field->setAccessibleName(window->find_field->placeholderText());
  window->find_field->setClearButtonEnabled(true);
  window->find_field->setMinimumWidth(240);
  bar->addWidget(window->find_field);
  // Adds an action with a theme icon; the name serves as text where the theme has no such icon.
  const auto button = [&](const char* icon, std::string_view name, auto clicked) {
    QAction* action = bar->addAction(QIcon::fromTheme(icon), QString::fromUtf8(name.data(), name.size()));
    QObject::connect(action, &QAction::triggered, bar, clicked);
  };
  button("go-up", FIND_PREVIOUS, [window] { find(window, false); });
  button("go-down", FIND_NEXT, [window] { find(window, true); });
  window->find_status = new QLabel(bar);
  window->find_status->setMinimumWidth(120);
  bar->addWidget(window->find_status);
  button("window-close", FIND_CLOSE, [window] { close_find_bar(window); });
  window->window->addToolBar(Qt::TopToolBarArea, bar);
  window->find_bar = bar;

  // Searches at each change of the text. The empty case is handled apart: it ends the search and
  // wipes the count, which would otherwise stay from the last text.
  QObject::connect(window->find_field, &QLineEdit::textChanged, bar, [window](const QString& text) {
    if (text.isEmpty()) {
      window->page->findText(QString());
      window->find_status->clear();
      return;
    }
    find(window, true);
  });
  QObject::connect(window->find_field, &QLineEdit::returnPressed, bar, [window] { find(window, true); });
  // Shift+Enter goes backwards, Enter alone forwards. The shortcut is limited to the field, so the
  // page keeps this key for itself.
  auto* previous = new QShortcut(QKeySequence(Qt::SHIFT | Qt::Key_Return), window->find_field);
  previous->setContext(Qt::WidgetShortcut);
  QObject::connect(previous, &QShortcut::activated, bar, [window] { find(window, false); });
  auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), bar);
  // Works while the field or another widget of the bar has the focus. Escape typed in the page
  // still goes to the page.
  escape->setContext(Qt::WidgetWithChildrenShortcut);
  QObject::connect(escape, &QShortcut::activated, bar, [window] { close_find_bar(window); });
}

}  // namespace

// Builds the bar if needed, then shows it before giving the field the focus, as a hidden widget
// can't take it at once.
Result<void> QtPlatform::show_find_bar(std::string_view label) {
  Window* window = find(label);
  if (!window) return fail(NO_WINDOW);
  if (!window->find_bar) build_find_bar(window);
  window->find_bar->show();
  window->find_field->setFocus();
  window->find_field->selectAll();  // asked again: ready to be replaced
  return {};
}

// Success means that the dialog was opened, not that anything was printed: the user's choice and
// the printing come after the return.
Result<void> QtPlatform::print(std::string_view label) {
  Window* window = find(label);
  if (!window) return fail(NO_WINDOW);
  // Without a loop of its own; the printer lives until the engine has printed.
  auto* printer = new QPrinter(QPrinter::HighResolution);
  auto* dialog = new QPrintDialog(printer, window->window);
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  // The window can close while the dialog is open; the callback then finds a null view and only
  // frees the printer.
  const QPointer<QWebEngineView> view = window->view;
  QObject::connect(dialog, &QDialog::finished, [printer, view](int result) {
    if (result != QDialog::Accepted || !view) {
      delete printer;
      return;
    }
    // Connected before print starts, so the end can't be missed. It must fire once only: left in
    // place, the view's next printing would delete this printer a second time.
    QObject::connect(
        view, &QWebEngineView::printFinished, view, [printer](bool) { delete printer; },
        Qt::SingleShotConnection);
    view->print(printer);
  });
  // open shows the dialog as modal to its window and returns at once, where exec would run a
  // nested event loop.
  dialog->open();
  return {};
}

}  // namespace vesk::platform::qt
