#pragma once
#include <QString>
#include <QStringList>

class QCoreApplication;

// Every user-visible text is looked up by key at the moment it is shown. The
// keys are the source texts of the translations (context "Localizable"), so a
// key without an entry shows the key itself.
QString Localized(const char* key);
QString Localized(const QString& key);

class Localization {
public:
    // Loads the translation for the system's language choice (LANGUAGE,
    // LC_ALL, LC_MESSAGES, LANG, as the desktop sets them).
    static void install(QCoreApplication& app);
    // Tests: load the given language ("en", "de", ...); false if none exists.
    static bool installLanguage(const QString& language);
    static QString currentLanguage();
    // The folders holding the compiled tables (telmaron_<lang>.qm), first
    // match wins: the installed share/telmaron-sync/translations found from
    // the executable's folder, then the build tree's.
    static QStringList searchPaths();
    // The table of a language, or an empty string when no folder has one.
    static QString tableFile(const QString& language);
};
