/*
 * Runs the plotter dialog against a simulated module over Modbus TCP, with the real MainWindow
 * between them. The dialog's reads go out through the window, and the answers come back to it
 * because it is registered as receiver under its panel code. The test checks both ends: the
 * request log of the simulator for what was asked, and the chart lines for what was drawn. Set-up
 * order matters: settings folder, map file, simulator and window, then the dialog.
 */
#include <QtTest>

#include <QJsonArray>
#include <QJsonObject>
#include <QLineSeries>
#include <QListWidget>
#include <QPushButton>
#include <QSpinBox>
#include <QTemporaryDir>

#include <memory>

#include "dialogfixture.h"
#include "mainwindow.h"
#include "modaldialoghelper.h"
#include "plotter.h"
#include "plotterdialog.h"
#include "simprocess.h"
#include "windowfixture.h"

using namespace QtCharts;

// The register plotter owned the way an owner wires it to the real main
// window, sampling a simulated module over Modbus TCP.
class tst_plotter_e2e : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void samplesThroughMainWindow();

private:
    QTemporaryDir m_dir;
};

static const char MapXml[] = R"(<?xml version="1.0" encoding="UTF-8"?>
<MODULS>
 <Modul Name="KX-4T">
  <RTU Name="A" Addr="0x0010" Len="1" Reg="4" RW="2" DataT="int16"/>
  <RTU Name="B" Addr="0x0011" Len="1" Reg="4" RW="2" DataT="int16"/>
  <RTU Name="C" Addr="0x0012" Len="1" Reg="4" RW="2" DataT="uint16"/>
 </Modul>
</MODULS>
)";

// Lists the logged requests as unit:function address xcount with the address in hex, so "3:3 0010
// x1" reads one holding register at 0x10 from unit 3.
static QStringList readsOf(const SimProcess &sim)
{
    QStringList list;
    for (const SimRequest &r : sim.requests())
        list << QStringLiteral("%1:%2 %3 x%4").arg(r.unit).arg(r.function).arg(r.address, 4, 16, QLatin1Char('0')).arg(r.count);
    return list;
}

void tst_plotter_e2e::initTestCase()
{
    QVERIFY(m_dir.isValid());
    useSettingsFolder(m_dir.filePath(QStringLiteral("config")));
}

void tst_plotter_e2e::samplesThroughMainWindow()
{
    const QString mapPath = m_dir.filePath(QStringLiteral("rtu.xml"));
    {
        QFile f(mapPath);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(MapXml);
    }
    SimProcess sim;
    // The array fills consecutive registers from 0x10 on: A at 0x10 is 5, B at 0x11 is 6 and C at
    // 0x12 is 7.
    const QJsonObject units{{"3", QJsonObject{{"name", "KX-4T"}, {"holding", QJsonObject{{"0x10", QJsonArray{5, 6, 7}}}}}}};
    std::unique_ptr<MainWindow> w(newTcpWindow(sim, m_dir.path(), QJsonObject{{"units", units}},
                                               {{"Port/TimeOut", 2000}, {"Port/Retries", 0}}));
    QVERIFY(w);

    auto *dialog = new PlotterDialog(w.get());
    w->connectPanel(dialog);
    w->setReceiver(PlotterDialog::PanelCode, dialog);
    dialog->openFile(mapPath);
    dialog->show();

    ModalDialogHelper dialogs;
    dialogs.ignoreWidget(dialog);
    // The address prompt is modal and opens inside the double click, so its answer has to be
    // waiting beforehand.
    dialogs.answerInputInt(3);
    auto *moduls = child<QListWidget>(dialog, QStringLiteral("listModuls"));
    emit moduls->itemDoubleClicked(moduls->item(0));
    QVERIFY(dialogs.waitAnswered());
    QCOMPARE(w->currentID(), 3);

    auto *regs = child<QListWidget>(dialog, QStringLiteral("listReg"));
    for (int row = 0; row < 3; ++row) {
        emit regs->itemClicked(regs->item(row));
        child<QPushButton>(dialog, QStringLiteral("btAdd"))->click();
    }
    child<QSpinBox>(dialog, QStringLiteral("edTime"))->setValue(100);
    sim.clearLog();
    child<QPushButton>(dialog, QStringLiteral("btStart"))->click();

    QTRY_VERIFY_WITH_TIMEOUT(sim.requests().size() >= 4, 20000);
    // The fourth request is A again, so the rotation wraps after the last channel. Later requests
    // may already be in the log, hence only the first four are compared.
    QCOMPARE(readsOf(sim).mid(0, 4), QStringList({"3:3 0010 x1", "3:3 0011 x1", "3:3 0012 x1", "3:3 0010 x1"}));

    auto *plot = child<Plotter>(dialog, QStringLiteral("wdPlot"));
    // Channel 3 is read last in each round, so once it has a point the other two have theirs as
    // well.
    QTRY_VERIFY_WITH_TIMEOUT(plot->series(3) && plot->series(3)->count() > 0, 20000);
    QCOMPARE(plot->series(1)->at(0).y(), 5.0);
    QCOMPARE(plot->series(2)->at(0).y(), 6.0);
    QCOMPARE(plot->series(3)->at(0).y(), 7.0);

    // A new value of B while sampling: B's line ends at -1 (B is int16).
    QVERIFY2(sim.setRegisters(3, QStringLiteral("holding"), 0x11, {0xFFFF}), qPrintable(sim.errorString()));
    QTRY_VERIFY_WITH_TIMEOUT(plot->series(2)->at(plot->series(2)->count() - 1).y() == -1.0, 20000);
    QCOMPARE(plot->series(3)->at(plot->series(3)->count() - 1).y(), 7.0);

    // Exit ends the sampling: the read in flight is the last.
    child<QPushButton>(dialog, QStringLiteral("btCancel"))->click();
    QVERIFY(!dialog->isSampling());
    // The log size right after the exit is the reference: once the open read has finished, no
    // further request may have been added.
    const int sent = sim.requests().size();
    QTRY_VERIFY_WITH_TIMEOUT(!dialog->isReading(), 20000);
    QCOMPARE(sim.requests().size(), sent);
    QVERIFY(dialogs.unexpected().isEmpty());

    // The window is told to forget the dialog before the dialog is deleted, so no answer can be
    // passed to a destroyed receiver.
    w->setReceiver<PlotterDialog>(PlotterDialog::PanelCode, nullptr);
    delete dialog;
}

QTEST_MAIN(tst_plotter_e2e)
#include "tst_plotter_e2e.moc"
