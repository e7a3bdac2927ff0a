// The program's start-up as app/main.cpp does it, with the probe.
#include <QApplication>

#include "kxresources.h"
#include "mainwindow.h"
#include "startupprobe.h"

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    kxInitResources();
    MainWindow window;
    ShownProbe probe(&window);
    window.show();
    window.showMaximized();
    return app.exec();
}
