// A minimal Qt Widgets program: one empty main window, shown the same way.
#include <QApplication>
#include <QMainWindow>

#include "startupprobe.h"

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QMainWindow window;
    ShownProbe probe(&window);
    window.show();
    window.showMaximized();
    return app.exec();
}
