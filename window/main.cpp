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
    // Maximized by the window manager; a kiosk desktop without one gets it
    // no larger than its screen.
    WindowFit::showMaximized(&window);
    return app.exec();
}
