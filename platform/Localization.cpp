/*
 * Picks a translation table for the system's languages and answers text lookups from it. install()
 * walks the preferred languages and hands each candidate to installLanguage(), which finds the
 * file through tableFile() and swaps the translator. The translator and the language name are
 * shared by the whole process and change together, only after a table has loaded.
 */
#include "Localization.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLocale>
#include <QRegularExpression>
#include <QTranslator>

namespace {
QTranslator* g_translator = nullptr;
// Holds "en" even before a table is loaded, or when none can be.
QString g_language = QStringLiteral("en");
}

QString Localized(const char* key) { return QCoreApplication::translate("Localizable", key); }

QString Localized(const QString& key) { return Localized(key.toUtf8().constData()); }

QStringList Localization::searchPaths()
{
    QStringList paths;
    const QString appDir = QCoreApplication::applicationDirPath();
    if (!appDir.isEmpty())
        paths << QDir::cleanPath(appDir + QLatin1Char('/') + QStringLiteral(TM_TRANSLATIONS_FROM_BINDIR));
    paths << QStringLiteral(TM_TRANSLATIONS_BUILD_DIR);
    return paths;
}

QString Localization::tableFile(const QString& language)
{
    // A language name is a plain tag ("de", "pt_BR"): it never names a path.
    static const QRegularExpression tag(QStringLiteral("^[A-Za-z]{2,3}(_[A-Za-z0-9]{2,4})?$"));
    if (!tag.match(language).hasMatch())
        return {};
    for (const QString& dir : searchPaths()) {
        const QFileInfo file(dir + QStringLiteral("/telmaron_%1.qm").arg(language));
        if (file.isFile())
            return file.filePath();
    }
    return {};
}

bool Localization::installLanguage(const QString& language)
{
    const QString file = tableFile(language);
    if (file.isEmpty())
        return false;
    auto* translator = new QTranslator;
    // The new table is loaded before the old one is touched, so a failure leaves the current
    // language working.
    if (!translator->load(file)) {
        delete translator;
        return false;
    }
    if (g_translator) {
        QCoreApplication::removeTranslator(g_translator);
        delete g_translator;
    }
    g_translator = translator;
    QCoreApplication::installTranslator(g_translator);
    g_language = language;
    return true;
}

void Localization::install(QCoreApplication&)
{
    // QLocale::system() already follows LANGUAGE / LC_* / LANG on Linux; try
    // each preferred language in order, then its base language.
    for (const QString& name : QLocale::system().uiLanguages()) {
        QString lang = name;
        lang.replace('-', '_');
        // "pt-BR" is tried as "pt_BR", then as "pt". "zh-Hans-CN" becomes "zh_Hans_CN", which
        // tableFile() turns down for its second underscore, so only "zh" can match.
        if (installLanguage(lang) || installLanguage(lang.section('_', 0, 0)))
            return;
    }
    installLanguage(QStringLiteral("en"));
}

QString Localization::currentLanguage() { return g_language; }
