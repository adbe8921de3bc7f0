#include "Localization.h"

#include <QCoreApplication>
#include <QLocale>
#include <QTranslator>

namespace {
QTranslator* g_translator = nullptr;
QString g_language = QStringLiteral("en");
}

QString Localized(const char* key) { return QCoreApplication::translate("Localizable", key); }

QString Localized(const QString& key) { return Localized(key.toUtf8().constData()); }

bool Localization::installLanguage(const QString& language)
{
    auto* translator = new QTranslator;
    if (!translator->load(QStringLiteral(":/translations/telmaron_%1.qm").arg(language))) {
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
        if (installLanguage(lang) || installLanguage(lang.section('_', 0, 0)))
            return;
    }
    installLanguage(QStringLiteral("en"));
}

QString Localization::currentLanguage() { return g_language; }
