#include <QApplication>
#include <QMainWindow>

#include "kxresources.h"

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    kxInitResources();
    QMainWindow window;
    window.show();
    window.showMaximized();
    return app.exec();
}
