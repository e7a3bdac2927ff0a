#include <QApplication>

#include "kxresources.h"
#include "mainwindow.h"
#include "qttranslations.h"
#include "windowfit.h"

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    installQtTranslations(&app);
    kxInitResources();
    WindowFit::keepWindowsOnScreen();
    MainWindow window;
    window.show();
    window.showMaximized();
    return app.exec();
}
