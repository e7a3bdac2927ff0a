/*
 * Registers the resources before building the window that loads them, then runs events.
 */
#include <QApplication>

#include "kxresources.h"
#include "mainwindow.h"

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    kxInitResources();
    MainWindow window;
    window.show();
    window.showMaximized();
    return app.exec();
}
