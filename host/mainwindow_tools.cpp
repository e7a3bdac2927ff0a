// The main window's tool openers: the windows of the "Инструменты" and
// help menus (see mainwindow.cpp). Each tool action gets its slot in the
// action table of mainwindow_actions.cpp and its opener here; an action
// without a slot stays disabled.

#include "mainwindow.h"

#include "calibrator.h"
#include "dconform.h"

// The DCON tools open the serial port themselves, so the Modbus link is
// closed first; the user connects again afterwards.
void MainWindow::onScaneDCON()
{
    if (modbusClient)
        on_Disconnect();
    auto *dialog = new DconForm;
    dialog->setPortSettings(connectSettings);
    dialog->setModal(true);
    dialog->exec();
    dialog->deleteLater();
}

void MainWindow::onCalibration()
{
    on_Disconnect();
    auto *dialog = new Calibrator(this);
    dialog->setPortSettings(connectSettings);
    dialog->exec();
    dialog->deleteLater();
}
