/*
 * Sets up the Qt application and localization before CliApp, whose run() result becomes the exit
 * code.
 */
#include "CliApp.h"

#include <Localization.h>

#include <QCoreApplication>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("telmaron-cli"));
    Localization::install(app);
    CliApp cli;
    return cli.run(QCoreApplication::arguments());
}
