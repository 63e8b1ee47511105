// The program's language for Qt's own texts (dialogs, standard buttons) and the engine's (its
// internal pages, form messages, Accept-Language), whatever the system's locale. Debian ships the
// catalogues in qt6-translations-l10n and the engine's in libqt6webengine6-data.
#include <QApplication>
#include <QDir>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>
#include <QWebEngineProfile>

#include "platform/qt/qt_platform.h"

namespace vesk::platform::qt {

namespace {

// The engine's spelling dictionaries are its own format, converted from Hunspell's when the program
// is built: beside the program in the build folder, under share/ once installed.
QString dictionaries_folder() {
  const QDir program(QCoreApplication::applicationDirPath());
  for (const QString& folder : {program.filePath(QStringLiteral("qtwebengine_dictionaries")),
                                program.filePath(QStringLiteral("../share/vesk/qtwebengine_dictionaries"))}) {
    if (QDir(folder).exists()) return QDir::cleanPath(folder);
  }
  return {};
}

}  // namespace

void prepare_engine_language(const AppIdentity& identity) {
  // The engine takes QLocale's default when its command line names no language.
  const QLocale locale(QString::fromStdString(identity.language));
  QLocale::setDefault(locale);
  append_engine_flags("--lang=" + identity.language);
}

void point_engine_at_dictionaries() {
  // Read when the first profile is made; the user's own setting wins.
  if (qEnvironmentVariableIsSet("QTWEBENGINE_DICTIONARIES_PATH")) return;
  const QString folder = dictionaries_folder();
  if (!folder.isEmpty()) qputenv("QTWEBENGINE_DICTIONARIES_PATH", folder.toLocal8Bit());
}

void prepare_spelling(const AppIdentity& identity, QWebEngineProfile* profile) {
  const QString folder = dictionaries_folder();
  if (folder.isEmpty() || identity.spelling_languages.empty()) return;
  QStringList languages;  // "fr_FR" is the dictionary fr-FR.bdic
  for (const std::string& name : identity.spelling_languages) {
    const QString language = QString::fromStdString(name).replace(u'_', u'-');
    if (QDir(folder).exists(language + QStringLiteral(".bdic"))) languages << language;
  }
  if (languages.isEmpty()) return;
  profile->setSpellCheckLanguages(languages);
  profile->setSpellCheckEnabled(true);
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
