#pragma once

#include <QJsonObject>
#include <QScopedPointer>
#include <QString>

#include "mainwindow.h"
#include "modulform.h"
#include "simprocess.h"
#include "windowfixture.h"

// One panel against the simulator without the other tabs of its opener:
// a main window connected to a simulated unit, and the panel in a module
// frame that the window's own createFrame made and wired. The panel gets
// the replies of its code and sends its requests through the window, as
// in the frame its opener builds.
template <class Panel>
struct FramedPanel
{
    SimProcess sim;
    QScopedPointer<MainWindow> window;
    ModulForm *frame = nullptr;
    Panel *panel = nullptr;

    // Starts the simulator with `unit` at `address`, connects a window to
    // it (2 s for a reply, no retries) and talks to that address; makes the
    // frame of `type` with the panel `make(frame)` as its tab `tab`, under
    // Panel::PanelCode. The simulator's log starts empty after that. False
    // when the window did not connect.
    template <class Make>
    bool start(const QString &folder, int address, const QJsonObject &unit, const QString &type,
               const QString &tab, Make make)
    {
        const QJsonObject profile{{"units", QJsonObject{{QString::number(address), unit}}}};
        window.reset(newTcpWindow(sim, folder, profile, {{"Port/TimeOut", 2000}, {"Port/Retries", 0}}));
        if (!window || !window->modbusDevice())
            return false;
        window->onSetCurrentID(address);
        frame = newWiredFrame(window.data(), type);
        panel = make(frame);
        window->setReceiver(Panel::PanelCode, panel);
        window->connectPanel(panel);
        frame->addPanel(panel, tab);
        sim.clearLog();
        return true;
    }
};
