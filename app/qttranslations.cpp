/*
 * Loads Qt's Russian catalogue and installs it in the application, reporting a missing one to the
 * debug output.
 */
#include "qttranslations.h"

#include <QCoreApplication>
#include <QDebug>
#include <QLibraryInfo>
#include <QTranslator>

bool installQtTranslations(QCoreApplication *app)
{
    // The application owns the translator, which has to outlive this call because installing it
    // does not copy the texts.
    auto *translator = new QTranslator(app);
    // qtbase holds the texts of the widgets, dialogs and print support.
    if (!translator->load(QStringLiteral("qtbase_ru"), QLibraryInfo::location(QLibraryInfo::TranslationsPath))) {
        qDebug().noquote() << QStringLiteral("Qt translations not found in")
                           << QLibraryInfo::location(QLibraryInfo::TranslationsPath);
        delete translator;
        return false;
    }
    app->installTranslator(translator);
    return true;
}
