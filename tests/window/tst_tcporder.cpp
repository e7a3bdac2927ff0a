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

// On the KXS-16DO frame the user presses `first` ("Считать", or "x0"
// with its read back); the answer of its read of holding 0 is held back,
// and once the module has heard that read the user presses "x1". The
// frame ends on what the module then holds, 0xFFFF, all lamps on, with
// "Записано".
void tst_tcporder::clickDuringARead_data()
{
    QTest::addColumn<QString>("first");
    QTest::newRow("Считать, then x1") << "btRead";
    QTest::newRow("x0, then x1") << "btZero";
}

void tst_tcporder::clickDuringARead()
{
    QFETCH(QString, first);
    const QString opener = QStringLiteral("open16DO");
    const int held = 0;
    const QString written = simWrite(6, held, {0xFFFF});
    const QStringList shown{QStringLiteral("lbTitle.text=   (Coils 16) Дискретныe выходы  (65535)  0xFFFF"),
                            QStringLiteral("led0.styleSheet=") + QLedLabel::styleGreen(),
                            QStringLiteral("led15.styleSheet=") + QLedLabel::styleGreen()};

    SimProcess sim;
    QVERIFY(startTcpSim(sim, m_dir.path(),
                        QJsonObject{{"units", QJsonObject{{QString::number(Unit), QJsonObject{{"holding", simBank({{0, {0}}})}}}}}}));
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
        if (QLatin1String(c->metaObject()->className()) == QLatin1String("OutputBox"))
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
    const auto heard = [&sim, &heldRead] {
        const QStringList reads = simReads(sim, Unit);
        return std::any_of(reads.cbegin(), reads.cend(), [&heldRead](const QString &r) { return r.startsWith(heldRead); });
    };
    QTRY_VERIFY_WITH_TIMEOUT(heard(), 10000);
    child<QAbstractButton>(panel, QStringLiteral("btOne"))->click();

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
