// The downloads under way, below a window's web view: a line of text, a progress bar and « Arrêter »
// for each.
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QToolBar>
#include <QVBoxLayout>

#include "platform/qt/qt_platform.h"

namespace vesk::platform::qt {

namespace {

// QProgressBar counts in whole numbers: a fraction of 0.25 is shown as 250 out of 1000.
constexpr int STEPS = 1000;

// The first download of a window also makes the toolbar, which is then kept, hidden when it has no
// rows, and used again by later ones.
Window::DownloadRow build_row(Window* window, const DownloadShown& download) {
  if (!window->download_bar) {
    window->download_bar = new QToolBar(window->window);
    window->download_bar->setMovable(false);
    window->download_bar->setFloatable(false);
    window->download_bar->toggleViewAction()->setVisible(false);
    // One widget with a vertical layout holds the rows, so that downloads stack up instead of
    // lining up side by side as toolbar items would.
    auto* rows = new QWidget(window->download_bar);
    rows->setLayout(new QVBoxLayout);
    rows->layout()->setContentsMargins(6, 6, 6, 6);
    window->download_bar->addWidget(rows);
    window->window->addToolBar(Qt::BottomToolBarArea, window->download_bar);
  }
  // The window keeps only the toolbar: its first action is the one addWidget made for the rows'
  // container, and leads back to it.
  QWidget* rows = window->download_bar->widgetForAction(window->download_bar->actions().value(0));
  Window::DownloadRow row;
  row.row = new QWidget(rows);
  auto* line = new QHBoxLayout(row.row);
  line->setContentsMargins(0, 0, 0, 0);
  row.text = new QLabel(row.row);
  // With its width ignored, a long file name can't force the window wider. The label takes what
  // the bar and the button leave, by its stretch of 1.
  row.text->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  row.progress = new QProgressBar(row.row);
  row.progress->setTextVisible(false);
  row.progress->setFixedWidth(160);
  auto* stop = new QPushButton(QString::fromStdString(download.stop_label), row.row);
  // The path is copied because the click comes long after this call. With the row as context,
  // deleting the row also ends the connection.
  QObject::connect(stop, &QPushButton::clicked, row.row, [window, path = download.path] {
    if (window->hooks.download_stop) guarded([&] { window->hooks.download_stop(path); });
  });
  line->addWidget(row.text, 1);
  line->addWidget(row.progress);
  line->addWidget(stop);
  rows->layout()->addWidget(row.row);
  // Needed for a bar that hide_download hid after its last row.
  window->download_bar->show();
  return row;
}

}  // namespace

Result<void> QtPlatform::show_download(std::string_view label, const DownloadShown& download) {
  return gio::on_window(find(label), [&](Window& window) {
    const Window::DownloadRow& row =
        gio::row_for(window.download_rows, download.path, [&] { return build_row(&window, download); });
    row.text->setText(QString::fromStdString(download.text));
    if (download.fraction) {
      // The range is set again each time, as the bar may have been in its busy state before. The
      // value is cut, not rounded: 0.4256 gives 425.
      row.progress->setRange(0, STEPS);
      row.progress->setValue(static_cast<int>(*download.fraction * STEPS));
    } else {
      row.progress->setRange(0, 0);  // busy: the size is unknown
    }
  });
}

// An unknown window or path is ignored, so hiding a download twice does no harm.
void QtPlatform::hide_download(std::string_view label, std::string_view path) {
  Window* window = find(label);
  if (!window) return;
  const auto found = window->download_rows.find(path);
  if (found == window->download_rows.end()) return;
  // Deletes the label, the progress bar and the button with it, and takes the row out of the
  // layout. The entry must then be erased, as its pointers no longer lead anywhere.
  delete found->second.row;
  window->download_rows.erase(found);
  if (window->download_rows.empty()) window->download_bar->hide();
}

void QtPlatform::set_launcher_progress(std::optional<double> fraction) {
  gio::set_launcher_progress(app_, identity_.id, fraction);
}

}  // namespace vesk::platform::qt
