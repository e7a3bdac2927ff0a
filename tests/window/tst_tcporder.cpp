// Over Modbus TCP a server may answer out of order. Through the real main
// window and module frames, against kxsim behind a relay that holds back
// the answer of one read 350 ms and passes every later answer at once: a
// control clicked while a read of its register is under way writes, reads
// back, and ends showing what the module then holds, never what the read
// asked before the write brought.

#include <QtTest>

#include <QAbstractButton>
#include <QJsonObject>
#include <QTemporaryDir>

#include <memory>

#include "dialogfixture.h"
#include "mainwindow.h"
#include "modulform.h"
#include "qledlabel.h"
#include "registerwalk.h"
#include "simlog.h"
#include "simprocess.h"
#include "tcprelay.h"
#include "windowfixture.h"

namespace {

const int Unit = 3;
const int HeldMs = 350;

} // namespace

class tst_tcporder : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init() { clearSettingsStore(); }
    void clickDuringARead_data();
    void clickDuringARead();

private:
    QTemporaryDir m_dir;
};

void tst_tcporder::initTestCase()
{
    QVERIFY(m_dir.isValid());
    useSettingsFolder(m_dir.filePath(QStringLiteral("config")));
}

// The user presses `first` (a read, or a write with its read back) of the
// panel; the answer of the read of `held` (function 3) is held back, and
// once the module has heard that read the user clicks `second`, which
// writes the register. The panel ends on `shown`, what the module holds.
void tst_tcporder::clickDuringARead_data()
{
    QTest::addColumn<QString>("opener");
    QTest::addColumn<QString>("panelClass");
    QTest::addColumn<QString>("first");
    QTest::addColumn<int>("held");
    QTest::addColumn<QString>("second");
    QTest::addColumn<QString>("written");
    QTest::addColumn<QStringList>("shown");

    const QString all = QStringLiteral("lbTitle.text=   (Coils 16) Дискретныe выходы  (65535)  0xFFFF");
    const QString led = QStringLiteral("led0.styleSheet=") + QLedLabel::styleGreen();
    QTest::newRow("KXS-16DO Считать, then x1")
        << "open16DO" << "OutputBox" << "btRead" << 0 << "btOne" << simWrite(6, 0, {0xFFFF}) << QStringList{all, led};
    QTest::newRow("KXS-16DO x0, then x1")
        << "open16DO" << "OutputBox" << "btZero" << 0 << "btOne" << simWrite(6, 0, {0xFFFF}) << QStringList{all, led};
    QTest::newRow("KX-2C parameters read, then Счетчик 0")
        << "open2C" << "CounterBox" << "bntReadParams" << 600 << "chkStatusCount0" << simWrite(6, 600, {1})
        << QStringList{"chkStatusCount0.checked=true", "chkStatusCount0.text=Счетчик включен"};
    QTest::newRow("KXS-4C parameters read, then a status box")
        << "open4C" << "FourCounter" << "btReadParams" << 600 << "chkStCount2" << simWrite(6, 602, {1})
        << QStringList{"chkStCount2.checked=true", "chkStCount2.text=Вкл."};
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

    // Every register the panels touch holds 0.
    SimProcess sim;
    QVERIFY(startTcpSim(sim, m_dir.path(),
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
    const QString heldRead = QStringLiteral("3 %1 x").arg(held, 4, 16, QLatin1Char('0'));
    QTRY_VERIFY_WITH_TIMEOUT(
        std::any_of(simReads(sim, Unit).cbegin(), simReads(sim, Unit).cend(),
                    [&heldRead](const QString &r) { return r.startsWith(heldRead); }),
        10000);
    child<QAbstractButton>(panel, second)->click();

    QTRY_VERIFY_WITH_TIMEOUT(simWrites(sim, Unit).contains(written), 10000);
    QVERIFY2(QTest::qWaitFor(idle, 20000), qPrintable(simLines(sim, {3, 5, 6}).join('\n')));
    QVERIFY2(simWrites(sim, Unit).contains(written), qPrintable(simWrites(sim, Unit).join('\n')));
    QVERIFY2(failedCheck(panel, shown).isEmpty(),
             qPrintable(failedCheck(panel, shown) + '\n' + simLines(sim, {3, 5, 6}).join('\n')));
    QVERIFY2(frameStatus(frame.get()).contains(QStringLiteral("Записано: ID:%1").arg(Unit)),
             qPrintable(frameStatus(frame.get())));
}

QTEST_MAIN(tst_tcporder)
#include "tst_tcporder.moc"
