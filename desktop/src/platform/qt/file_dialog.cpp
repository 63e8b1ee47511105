// The file chooser of a page's <input type="file">: Qt's dialog, in the program's language, opening
// in the user's Downloads folder (else the home folder) rather than the process's working folder.
#include <QDir>
#include <QFileDialog>

#include "platform/qt/qt_platform.h"
#include "platform/system.h"
#include "util/utf8.h"

namespace vesk::platform::qt {

namespace {

QString start_folder() {
  if (const std::optional<std::filesystem::path> downloads = downloads_dir()) {
    std::error_code error;
    if (std::filesystem::is_directory(*downloads, error))
      return QString::fromStdString(utf8::of_path(*downloads));
  }
  return QDir::homePath();
}

}  // namespace

QStringList Page::chooseFiles(FileSelectionMode mode, const QStringList&, const QStringList&) {
  QWidget* parent = window_->window;
  const QString folder = start_folder();
  switch (mode) {
    case FileSelectOpenMultiple:
      return QFileDialog::getOpenFileNames(parent, QStringLiteral("Choisir des fichiers"), folder);
    case FileSelectUploadFolder: {
      const QString chosen =
          QFileDialog::getExistingDirectory(parent, QStringLiteral("Choisir un dossier"), folder);
      return chosen.isEmpty() ? QStringList() : QStringList{chosen};
    }
    default: {
      const QString chosen =
          QFileDialog::getOpenFileName(parent, QStringLiteral("Choisir un fichier"), folder);
      return chosen.isEmpty() ? QStringList() : QStringList{chosen};
    }
  }
}

}  // namespace vesk::platform::qt
