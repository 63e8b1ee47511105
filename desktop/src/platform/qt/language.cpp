// The program's language for Qt's own texts (dialogs, standard buttons) and the engine's (its
// internal pages, form messages, Accept-Language), whatever the system's locale. Debian ships the
// catalogues in qt6-translations-l10n and the engine's in libqt6webengine6-data.
#include <QApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

#include "platform/qt/qt_platform.h"

namespace vesk::platform::qt {

void prepare_engine_language(const AppIdentity& identity) {
  // The engine takes QLocale's default when its command line names no language.
  const QLocale locale(QString::fromStdString(identity.language));
  QLocale::setDefault(locale);
  append_engine_flags("--lang=" + identity.language);
}

void install_translations(const AppIdentity& identity) {
  const QLocale locale(QString::fromStdString(identity.language));
  const QString folder = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
  // Kept for the whole run, like the application they translate.
  auto* base = new QTranslator(qApp);
  if (base->load(locale, QStringLiteral("qtbase"), QStringLiteral("_"), folder)) {
    QCoreApplication::installTranslator(base);
  } else {
    delete base;
  }
}

}  // namespace vesk::platform::qt
