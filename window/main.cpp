#include <QApplication>

#include "kxresources.h"
#include "mainwindow.h"
#include "qttranslations.h"

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    installQtTranslations(&app);
    kxInitResources();
    MainWindow window;
    window.show();
    window.showMaximized();
    return app.exec();
}
