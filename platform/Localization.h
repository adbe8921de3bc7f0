#pragma once
#include <QString>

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
};
