// Over Modbus TCP a server may answer out of order. Through the real main
// window, its module frames and its RTU configurator, against kxsim behind
// a relay that holds back the answer of one read 350 ms and passes every
// later answer at once: a control clicked while a read of its register is
// under way writes, and the window ends showing what the module then
// holds, never what the read asked before the write brought.

#include <QtTest>

#include <QAbstractButton>
#include <QAction>
#include <QFile>
#include <QJsonObject>
#include <QLCDNumber>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QTemporaryDir>

#include <memory>

#include "dialogfixture.h"
#include "kxresources.h"
#include "mainwindow.h"
#include "modaldialoghelper.h"
#include "modulform.h"
#include "qledlabel.h"
#include "registerwalk.h"
#include "rtu_win.h"
#include "simlog.h"
#include "simprocess.h"
#include "tcprelay.h"
#include "windowfixture.h"

namespace {

const int Unit = 3;
const int HeldMs = 350;

// The read of `address` (function 3) has reached the module.
bool heardRead(SimProcess &sim, int address)
{
    const QString asked = QStringLiteral("3 %1 x").arg(address, 4, 16, QLatin1Char('0'));
    const QStringList reads = simReads(sim, Unit);
    return std::any_of(reads.cbegin(), reads.cend(), [&asked](const QString &r) { return r.startsWith(asked); });
}

} // namespace

class tst_tcporder : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init() { clearSettingsStore(); }
    void clickDuringARead_data();
    void clickDuringARead();
    void configuratorWriteDuringARead();

private:
    QTemporaryDir m_dir;
};

void tst_tcporder::initTestCase()
{
    kxInitResources();
    QVERIFY(m_dir.isValid());
    useSettingsFolder(m_dir.filePath(QStringLiteral("config")));
}

// In the frame of `opener` the user presses `first` of the panel (a read,
// or a write with its read back); the answer of its read of holding
// `held` is held back, and once the module has heard that read the user
// clicks `second`, which writes the register. The frame ends on `shown`,
// what the module then holds, with "Записано". Every register the panels
// touch holds 0 at first.
void tst_tcporder::clickDuringARead_data()
{
    QTest::addColumn<QString>("opener");
    QTest::addColumn<QString>("panelClass");
    QTest::addColumn<QString>("first");
    QTest::addColumn<int>("held");
    QTest::addColumn<QString>("second");
    QTest::addColumn<QString>("written");
    QTest::addColumn<QStringList>("shown");

    const QStringList allOn{QStringLiteral("lbTitle.text=   (Coils 16) Дискретныe выходы  (65535)  0xFFFF"),
                            QStringLiteral("led0.styleSheet=") + QLedLabel::styleGreen(),
                            QStringLiteral("led15.styleSheet=") + QLedLabel::styleGreen()};
    QTest::newRow("KXS-16DO Считать, then x1")
        << "open16DO" << "OutputBox" << "btRead" << 0 << "btOne" << simWrite(6, 0, {0xFFFF}) << allOn;
    QTest::newRow("KXS-16DO x0, then x1")
        << "open16DO" << "OutputBox" << "btZero" << 0 << "btOne" << simWrite(6, 0, {0xFFFF}) << allOn;
    // The settings walk reads 600 among its last registers and shows its
    // pass when the pass ends, after the box's write.
    QTest::newRow("KX-2C Считать, then Счетчик 0")
        << "open2C" << "CounterBox" << "bntReadParams" << 600 << "chkStatusCount0" << simWrite(6, 600, {1})
        << QStringList{"chkStatusCount0.checked=true", "chkStatusCount0.text=Счетчик включен"};
    QTest::newRow("KXS-4C Считать, then a status box")
        << "open4C" << "FourCounter" << "btReadParams" << 600 << "chkStCount2" << simWrite(6, 602, {1})
        << QStringList{"chkStCount2.checked=true", "chkStCount2.text=Вкл.", "chkStCount0.checked=false",
                       "chkStCount0.text=Выкл."};
}

void tst_tcporder::clickDuringARead()
{
    QFETCH(QString, opener);
    QFETCH(QString, panelClass);
    QFETCH(QString, first);
    QFETCH(int, held);
    QFETCH(QString, second);
    QFETCH(QString, written);
    QFETCH(QStringList, shown);

    SimProcess sim;
    QVERIFY(startTcpSim(
        sim, m_dir.path(),
        QJsonObject{{"units", QJsonObject{{QString::number(Unit),
                                           QJsonObject{{"holding", simBank({{0, {0}}, {600, {0, 0, 0, 0}}})}}}}}}));
    TcpRelay relay(sim.port());
    QVERIFY(relay.listen(QHostAddress::LocalHost));
    writeTcpStore(relay.serverPort(), {{"Port/TimeOut", 2000}, {"Port/Retries", 0}});
    std::unique_ptr<MainWindow> w(new MainWindow);
    QVERIFY(connectAndWait(*w));
    w->onSetCurrentID(Unit);
    std::unique_ptr<ModulForm> frame(w->buildFrame(opener));
    QVERIFY(frame);
    QVERIFY(!frame->readsOnOpen() || waitFrameRead(frame.get()));
    QWidget *panel = nullptr;
    for (QWidget *c : frame->findChildren<QWidget *>()) {
        if (QLatin1String(c->metaObject()->className()) == panelClass)
            panel = c;
    }
    QVERIFY(panel);
    const QList<RegisterWalk *> walks = frame->findChildren<RegisterWalk *>();
    const auto idle = [&w, &walks, &relay] {
        return roadIdle(*w) && relay.held() == 1
               && std::none_of(walks.cbegin(), walks.cend(), [](RegisterWalk *k) { return k->isRunning(); });
    };
    QVERIFY(QTest::qWaitFor([&w] { return roadIdle(*w); }, 20000));
    sim.clearLog();

    relay.holdNext(Unit, 3, held, HeldMs);
    child<QAbstractButton>(panel, first)->click();
    QTRY_VERIFY_WITH_TIMEOUT(heardRead(sim, held), 10000);
    child<QAbstractButton>(panel, second)->click();

    QTRY_VERIFY_WITH_TIMEOUT(simWrites(sim, Unit).contains(written), 10000);
    QVERIFY2(QTest::qWaitFor(idle, 20000), qPrintable(simLines(sim, {3, 5, 6}).join('\n')));
    QVERIFY2(simWrites(sim, Unit).contains(written), qPrintable(simWrites(sim, Unit).join('\n')));
    QVERIFY2(failedCheck(panel, shown).isEmpty(),
             qPrintable(failedCheck(panel, shown) + '\n' + simLines(sim, {3, 5, 6}).join('\n')));
    QVERIFY2(frameStatus(frame.get()).contains(QStringLiteral("Записано: ID:%1").arg(Unit)),
             qPrintable(frameStatus(frame.get())));
}

// The RTU configurator's value panel: "Считать" on a register that holds
// 44, whose answer is held back, and "Записать" 90 once the module has
// heard the read. The panel ends on 90, "Записано", and the module holds 90.
void tst_tcporder::configuratorWriteDuringARead()
{
    const QString mapPath = m_dir.filePath(QStringLiteral("rtu.xml"));
    const QString listPath = m_dir.filePath(QStringLiteral("list.txt"));
    const QByteArray map = R"(<?xml version="1.0" encoding="UTF-8"?>
<MODULS>
 <Modul Name="KXS-16DI">
  <RTU Name="Уставка" Addr="0x0600" Len="1" Reg="4" RW="0" DataT="uint16"/>
 </Modul>
</MODULS>
)";
    const QByteArray list = QStringLiteral("KXS-16DI ID:%1\n").arg(Unit).toUtf8();
    QFile mapFile(mapPath);
    QFile listFile(listPath);
    QVERIFY(mapFile.open(QIODevice::WriteOnly) && mapFile.write(map) == map.size());
    QVERIFY(listFile.open(QIODevice::WriteOnly) && listFile.write(list) == list.size());
    mapFile.close();
    listFile.close();

    SimProcess sim;
    QVERIFY(startTcpSim(sim, m_dir.path(),
                        QJsonObject{{"units", QJsonObject{{QString::number(Unit),
                                                           QJsonObject{{"name", "KXS-16DI"},
                                                                       {"holding", simBank({{0x600, {44}}})}}}}}}));
    TcpRelay relay(sim.port());
    QVERIFY(relay.listen(QHostAddress::LocalHost));
    writeTcpStore(relay.serverPort(), {{"Port/TimeOut", 2000},
                                       {"Port/Retries", 0},
                                       {"Main/PathRtuFile", mapPath},
                                       {"Main/PathListModul", listPath}});
    std::unique_ptr<MainWindow> w(new MainWindow);
    QVERIFY(connectAndWait(*w));

    // "Значение" (DEC), "Отклик чтения" and the status line.
    const auto shows = [](RTU_Win *win) {
        auto *lines = child<QListWidget>(win, "listWidget");
        return QStringList{QString::number(child<QLCDNumber>(win, "lcdDec")->value()),
                           lines->count() ? lines->item(0)->text() : QString(),
                           child<QLabel>(win, "lbStatus")->text()};
    };
    ModalDialogHelper dialogs;
    bool seen = false;
    dialogs.answerWith([&](QWidget *widget) {
        auto *win = qobject_cast<RTU_Win *>(widget);
        QVERIFY(win);
        seen = true;
        auto *lines = child<QListWidget>(win, "listConnect");
        QVERIFY(lines->count() > 0);
        emit lines->itemClicked(lines->item(0));
        auto *regs = child<QListWidget>(win, "listReg");
        const QList<QListWidgetItem *> found =
            regs->findItems(QStringLiteral("0x0600; Уставка;1;4;0;uint16"), Qt::MatchExactly);
        QVERIFY(!found.isEmpty());
        emit regs->itemClicked(found.first());
        QTRY_COMPARE_WITH_TIMEOUT(win->currentValue(), quint32(44), 10000);
        QVERIFY(QTest::qWaitFor([&w] { return roadIdle(*w); }, 20000));
        sim.clearLog();

        relay.holdNext(Unit, 3, 0x600, HeldMs);
        child<QAbstractButton>(win, "btReadReg")->click();
        QTRY_VERIFY_WITH_TIMEOUT(heardRead(sim, 0x600), 10000);
        child<QLineEdit>(win, "edDataWR")->setText(QStringLiteral("90"));
        child<QAbstractButton>(win, "btWriteReg")->click();

        QTRY_VERIFY_WITH_TIMEOUT(simWrites(sim, Unit).contains(simWrite(6, 0x600, {90})), 10000);
        QVERIFY2(QTest::qWaitFor([&w, &relay] { return roadIdle(*w) && relay.held() == 1; }, 20000),
                 qPrintable(simLines(sim, {3, 6}).join('\n')));
        const QStringList expected{QStringLiteral("90"), QStringLiteral("ADDR: 0x600  DATA: 0x5A HL-reg"),
                                   QStringLiteral("Записано: ID:%1 регистр 0x0600").arg(Unit)};
        QCOMPARE(shows(win), expected);
        win->hide();
    });
    action(*w, QStringLiteral("RTU Конфигуратор"))->trigger();
    QVERIFY(seen);
    QVERIFY(dialogs.unexpected().isEmpty());
}

QTEST_MAIN(tst_tcporder)
#include "tst_tcporder.moc"
