#include <QtTest>

#include <QJsonArray>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QModbusClient>
#include <QPushButton>
#include <QStatusBar>
#include <QTemporaryDir>

#include <memory>

#include "dialogfixture.h"
#include "faultpeer.h"
#include "kxresources.h"
#include "linegate.h"
#include "mainwindow.h"
#include "userwrite.h"
#include "modaldialoghelper.h"
#include "modulform.h"
#include "packetoutcome.h"
#include "registerwalk.h"
#include "scanermodulname.h"
#include "serialports.h"
#include "simprocess.h"
#include "windowfixture.h"

Q_DECLARE_METATYPE(QModbusDataUnit)


// Stands in for a module panel: it talks to the main window only through
// the request signals, takes its replies in setDataUnit and its failed
// reads in readFailed.
class StandInPanel : public QObject
{
    Q_OBJECT
public:
    QList<QModbusDataUnit> units;
    QList<QModbusDataUnit> failures;
    // How each write ended: "<start address> <error>".
    QStringList outcomes;
    QList<PacketOutcome::End> ends;
    // How each packet list ended: its error, empty when all was confirmed.
    QStringList listEnds;

    explicit StandInPanel(QObject *parent = nullptr)
        : QObject(parent)
    {
    }

    void wire(MainWindow *w)
    {
        connect(this, SIGNAL(readDataUnit(QModbusDataUnit)), w, SLOT(onReadDataUnit(QModbusDataUnit)));
        connect(this, SIGNAL(writeDataUnit(QModbusDataUnit)), w, SLOT(onWriteDataUnit(QModbusDataUnit)));
        connect(this, SIGNAL(writePackets(QList<QModbusDataUnit>)), w,
                SLOT(onWritePackets(QList<QModbusDataUnit>)));
        connect(this, SIGNAL(setCurrentModul(int)), w, SLOT(onSetCurrentModul(int)));
        connect(this, SIGNAL(setCurrentID(int)), w, SLOT(onSetCurrentID(int)));
        connect(this, SIGNAL(sendStatus(QString)), w, SLOT(onStatusShow(QString)));
    }

    void read(int code, int id, const QModbusDataUnit &unit)
    {
        emit setCurrentID(id);
        emit setCurrentModul(code);
        emit readDataUnit(unit);
    }

    QList<int> starts(const QList<QModbusDataUnit> &list) const
    {
        QList<int> addresses;
        for (const QModbusDataUnit &u : list)
            addresses << u.startAddress();
        return addresses;
    }

public slots:
    void setDataUnit(QModbusDataUnit unit) { units << unit; }
    void readFailed(QModbusDataUnit request) { failures << request; }
    void writeFinished(QModbusDataUnit unit, QString error, PacketOutcome::End end)
    {
        outcomes << QString::number(unit.startAddress()) + QLatin1Char(' ') + error;
        ends << end;
    }
    void packetsWritten(QString error) { listEnds << error; }

signals:
    void readDataUnit(QModbusDataUnit unit);
    void writeDataUnit(QModbusDataUnit unit);
    void writePackets(QList<QModbusDataUnit> list);
    void setCurrentModul(int c_modul);
    void setCurrentID(int id);
    void sendStatus(QString str);
};

// The road of reads, writes and packet lists through the main window to
// the simulator, and the dispatch of read replies by panel code.
class tst_requestroad : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void readReachesReceiverOfItsCode_data();
    void readReachesReceiverOfItsCode();
    void replyGoesToItsSender_data();
    void replyGoesToItsSender();
    void readsInterleavedInOneFrame();
    void receiverOfSeveralCodesNamesItsOwn();
    void frameReceivesItsReplies();
    void readErrors_data();
    void readErrors();
    void readOutlivesAHeldUpThread();
    void withoutClient();
    void writeIsSentAndShown();
    void writeErrors_data();
    void writeErrors();
    void writeOutcomeToItsWriter_data();
    void writeOutcomeToItsWriter();
    void requestRefusedBeforeSending_data();
    void requestRefusedBeforeSending();
    void packetListWrittenOnePerTick();
    void packetListsQueued_data();
    void packetListsQueued();
    void packetListEndsAsTheModuleAnswered_data();
    void packetListEndsAsTheModuleAnswered();
    void writeEchoMustNameTheWrite_data();
    void writeEchoMustNameTheWrite();
    void noReadOvertakesAWriteToItsModule();
    void lentClientKeepsTheModuleOrder_data();
    void lentClientKeepsTheModuleOrder();
    void lentRequestsGoInTheirOrder();
    void waitingRequestHearsTheLinkClose();
    void scanWaitsForAWriteToItsAddress();
    void broadcastHoldsNobody();

private:
    // The log entry that starts with prefix, or an empty text.
    static QString logEntry(MainWindow &w, const QString &prefix);
    static QList<SimRequest> writes(const SimProcess &sim);
    // A window connected over TCP with 3 retries to module 3, whose
    // holding 0x0500 holds 5 and loses the first try of the next write
    // to it.
    bool connectFirstWriteLost(const QJsonObject &more = QJsonObject());
    // The window's write of 9 to module 3's holding 0x0500, whose first
    // try is lost.
    void writeNine(StandInPanel &panel);
    // Module 3's requests as "fn<function> <outcome>".
    QStringList requestOrder() const;

    QTemporaryDir m_dir;
    std::unique_ptr<ModalDialogHelper> m_dialogs;
    std::unique_ptr<SimProcess> m_sim;
    std::unique_ptr<MainWindow> m_win;
};

void tst_requestroad::initTestCase()
{
    kxInitResources();
    QVERIFY(m_dir.isValid());
    useSettingsFolder(m_dir.filePath(QStringLiteral("config")));
}

void tst_requestroad::init()
{
    const QJsonObject unit{
        {"name", "KX-8AI"},
        {"holding", QJsonObject{{"512", 3}, {"513", QJsonArray{6, 0, 0}}}},
        {"input", QJsonObject{{"0", QJsonArray{100, 200}}}},
        {"coils", QJsonObject{{"0", QJsonArray{1, 0, 1}}}},
        {"discrete", QJsonObject{{"0", QJsonArray{1, 1}}}},
        {"faults", QJsonArray{QJsonObject{{"function", 3}, {"address", 300}, {"exception", 2}},
                              QJsonObject{{"address", 400}, {"silent", true}},
                              QJsonObject{{"address", 600}, {"exception", 2}},
                              QJsonObject{{"address", 700}, {"silent", true}}}},
    };
    m_sim.reset(new SimProcess);
    // Unit 4 takes the lists written to another module.
    const QJsonObject other{{"holding", QJsonObject{{"1000", QJsonArray{0, 0}}}}};
    QVERIFY(startTcpSim(*m_sim, m_dir.path(), QJsonObject{{"units", QJsonObject{{"3", unit}, {"4", other}}}}));

    clearSettingsStore();
    // Long enough that the simulator answers every read it answers on a
    // loaded machine too; the silent registers cost it once each.
    writeTcpStore(m_sim->port(), {{"Port/TimeOut", 2000}, {"Port/Retries", 0}, {"Port/TimeWrite", 50}});

    m_dialogs.reset(new ModalDialogHelper);
    m_win.reset(new MainWindow);
    QVERIFY(connectAndWait(*m_win));
}

void tst_requestroad::cleanup()
{
    m_win.reset();
    m_sim.reset();
    useSystemSerialPorts();
    if (m_dialogs)
        QCOMPARE(m_dialogs->unexpected(), QStringList());
    m_dialogs.reset();
}

QString tst_requestroad::logEntry(MainWindow &w, const QString &prefix)
{
    const QStringList log = w.runLog();
    for (const QString &line : log) {
        if (line.startsWith(prefix))
            return line;
    }
    return QString();
}

QList<SimRequest> tst_requestroad::writes(const SimProcess &sim)
{
    return sim.requests({5, 6, 15, 16});
}

bool tst_requestroad::connectFirstWriteLost(const QJsonObject &more)
{
    m_win.reset();
    m_sim.reset(new SimProcess);
    const QJsonObject unit{{"holding", QJsonObject{{"1280", 5}}},
                           {"faults", QJsonArray{QJsonObject{{"function", 6}, {"address", 1280}, {"silent", true}, {"times", 1}}}}};
    QJsonObject profile = more;
    profile.insert("units", QJsonObject{{"3", unit}});
    if (!startTcpSim(*m_sim, m_dir.path(), profile))
        return false;
    writeTcpStore(m_sim->port(), {{"Port/TimeOut", 300}, {"Port/Retries", 3}});
    m_win.reset(new MainWindow);
    return connectAndWait(*m_win);
}

void tst_requestroad::writeNine(StandInPanel &panel)
{
    panel.wire(m_win.get());
    emit panel.setCurrentID(3);
    emit panel.setCurrentModul(20);
    QModbusDataUnit unit(QModbusDataUnit::HoldingRegisters, 1280, 1);
    unit.setValue(0, 9);
    UserWrite typed;
    emit panel.writeDataUnit(unit);
}

QStringList tst_requestroad::requestOrder() const
{
    QStringList order;
    for (const SimRequest &r : m_sim->requests())
        order << QStringLiteral("fn%1 %2").arg(r.function).arg(r.outcome);
    return order;
}

void tst_requestroad::readReachesReceiverOfItsCode_data()
{
    QTest::addColumn<QModbusDataUnit::RegisterType>("type");
    QTest::addColumn<int>("address");
    QTest::addColumn<int>("count");
    QTest::addColumn<QString>("typeName");
    QTest::addColumn<QVector<quint16>>("values");

    QTest::newRow("holding") << QModbusDataUnit::HoldingRegisters << 200 << 4 << "HL_REG"
                             << QVector<quint16>{0x4B58, 0x2D38, 0x4149, 0};
    QTest::newRow("input") << QModbusDataUnit::InputRegisters << 0 << 2 << "INP_REG" << QVector<quint16>{100, 200};
    QTest::newRow("coils") << QModbusDataUnit::Coils << 0 << 3 << "Coils" << QVector<quint16>{1, 0, 1};
    QTest::newRow("discrete") << QModbusDataUnit::DiscreteInputs << 0 << 2 << "DI_INP" << QVector<quint16>{1, 1};
}

void tst_requestroad::readReachesReceiverOfItsCode()
{
    QFETCH(QModbusDataUnit::RegisterType, type);
    QFETCH(int, address);
    QFETCH(int, count);
    QFETCH(QString, typeName);
    QFETCH(QVector<quint16>, values);

    MainWindow &w = *m_win;
    StandInPanel panel, other;
    panel.wire(&w);
    other.wire(&w);
    w.setReceiver(120, &panel);
    w.setReceiver(50, &other);
    QCOMPARE(w.receiverFor(120), static_cast<QObject *>(&panel));

    panel.read(120, 3, QModbusDataUnit(type, address, quint16(count)));
    QTRY_COMPARE_WITH_TIMEOUT(panel.units.size(), 1, 10000);

    const QModbusDataUnit unit = panel.units.first();
    QCOMPARE(unit.registerType(), type);
    QCOMPARE(unit.startAddress(), address);
    QCOMPARE(unit.values(), values);
    QCOMPARE(other.units.size(), 0);

    const QStringList log = w.runLog();
    QVERIFY(log.contains(QStringLiteral("Текущий ID: 3")));
    QVERIFY(log.contains(QStringLiteral("Модуль ID: 3 читаем данные")));
    QCOMPARE(log.last(), QStringLiteral("Ответ модуля MID: 120 SlaveID: 3 REG: %1 ADDR: 0x%2 LEN: %3")
                             .arg(typeName)
                             .arg(QString::number(address, 16).rightJustified(4, QLatin1Char('0')).toUpper())
                             .arg(count));
    QCOMPARE(m_sim->requests().size(), 1);
    QCOMPARE(m_sim->requests().first().unit, 3);
}

void tst_requestroad::replyGoesToItsSender_data()
{
    QTest::addColumn<QString>("change");
    QTest::addColumn<int>("toAsker");

    // Whatever happens to the current code while the read is under way,
    // its reply goes to the panel that sent it, and its line names the
    // asker's code and slave address.
    QTest::newRow("unchanged") << "none" << 1;
    QTest::newRow("another panel set its code and address") << "code 50" << 1;
    QTest::newRow("action-only code") << "code 104" << 1;
    QTest::newRow("entry removed, asker still there") << "unregister" << 1;
    QTest::newRow("asker closed") << "delete" << 0;
}

void tst_requestroad::replyGoesToItsSender()
{
    QFETCH(QString, change);
    QFETCH(int, toAsker);

    MainWindow &w = *m_win;
    auto *asker = new StandInPanel;
    StandInPanel other;
    asker->wire(&w);
    other.wire(&w);
    w.setReceiver(120, asker);
    w.setReceiver(50, &other);

    asker->read(120, 3, QModbusDataUnit(QModbusDataUnit::HoldingRegisters, 512, 2));
    // The reply is still under way while the state changes.
    if (change == QLatin1String("code 50")) {
        emit other.setCurrentID(7);
        emit other.setCurrentModul(50);
    } else if (change == QLatin1String("code 104")) {
        w.onSetCurrentModul(104);
    } else if (change == QLatin1String("unregister")) {
        w.setReceiver<StandInPanel>(120, nullptr);
    }

    QPointer<StandInPanel> guard(asker);
    if (change == QLatin1String("delete")) {
        delete asker;
        QCOMPARE(w.receiverFor(120), static_cast<QObject *>(nullptr));
    }

    const QString reply = QStringLiteral("Ответ модуля MID: 120 SlaveID: 3 REG: HL_REG ADDR: 0x0200 LEN: 2");
    QTRY_VERIFY_WITH_TIMEOUT(w.runLog().contains(reply), 10000);
    if (guard) {
        QCOMPARE(guard->units.size(), toAsker);
        QCOMPARE(guard->units.first().values(), (QVector<quint16>{3, 6}));
    } else {
        QCOMPARE(toAsker, 0);
    }
    QCOMPARE(other.units.size(), 0);
    QCOMPARE(m_sim->requests().size(), 1);
    QCOMPARE(m_sim->requests().first().unit, 3);
    delete guard.data();
}

// Two tabs of one frame and the frame itself read at the same time, each
// having named its code only once, or through the frame: every reply and
// every failure reaches the one that asked.
void tst_requestroad::readsInterleavedInOneFrame()
{
    MainWindow &w = *m_win;
    w.onSetCurrentID(3);
    auto *frame = new ModulForm(QStringLiteral("KX8AI"), false, &w);
    w.setModulForm(frame);
    w.connectPanel(frame);
    auto *first = new StandInPanel(frame);
    auto *second = new StandInPanel(frame);
    auto *relayed = new StandInPanel(frame);
    first->wire(&w);
    second->wire(&w);
    w.setReceiver(120, first);
    w.setReceiver(50, second);
    w.setReceiver(70, relayed);
    // This tab reaches the bus through the frame's own signals.
    connect(relayed, SIGNAL(readDataUnit(QModbusDataUnit)), frame, SIGNAL(readDataUnit(QModbusDataUnit)));
    connect(relayed, SIGNAL(setCurrentModul(int)), &w, SLOT(onSetCurrentModul(int)));

    auto holding = [](int address, int count) {
        return QModbusDataUnit(QModbusDataUnit::HoldingRegisters, address, quint16(count));
    };
    emit first->setCurrentModul(120);
    emit first->readDataUnit(holding(200, 4));
    emit second->setCurrentModul(50);
    emit second->readDataUnit(QModbusDataUnit(QModbusDataUnit::InputRegisters, 0, 2));
    emit first->readDataUnit(holding(300, 1));    // Modbus exception
    child<QPushButton>(frame, "btRead")->click();  // the frame's block, code 20
    emit second->readDataUnit(holding(400, 1));   // no answer
    emit first->readDataUnit(holding(513, 1));
    emit relayed->setCurrentModul(70);
    emit relayed->readDataUnit(holding(512, 1));

    // The frame's block read goes through (the other tabs' read errors
    // keep its status line a while).
    auto *frameWalk = frame->findChild<RegisterWalk *>();
    QVERIFY(frameWalk);
    QTRY_VERIFY_WITH_TIMEOUT(!frameWalk->isRunning(), 20000);
    QCOMPARE(child<QLineEdit>(frame, "edModulName")->text(), QStringLiteral("KX-8AI"));
    QTRY_COMPARE_WITH_TIMEOUT(second->failures.size(), 1, 10000);
    QTRY_COMPARE_WITH_TIMEOUT(first->units.size() + first->failures.size(), 3, 10000);
    QTRY_COMPARE_WITH_TIMEOUT(relayed->units.size(), 1, 10000);

    QCOMPARE(first->starts(first->units), (QList<int>{200, 513}));
    QCOMPARE(first->units.first().values(), (QVector<quint16>{0x4B58, 0x2D38, 0x4149, 0}));
    QCOMPARE(first->starts(first->failures), QList<int>{300});
    QCOMPARE(second->starts(second->units), QList<int>{0});
    QCOMPARE(second->units.first().registerType(), QModbusDataUnit::InputRegisters);
    QCOMPARE(second->starts(second->failures), QList<int>{400});
    QCOMPARE(relayed->starts(relayed->units), QList<int>{512});
    QCOMPARE(relayed->failures.size(), 0);
    QCOMPARE(child<QLineEdit>(frame, "edModulName")->text(), QStringLiteral("KX-8AI"));

    // The lines name the code each read was sent under.
    const QStringList log = w.runLog();
    QVERIFY(log.contains(QStringLiteral("Ответ модуля MID: 120 SlaveID: 3 REG: HL_REG ADDR: 0x00C8 LEN: 4")));
    QVERIFY(log.contains(QStringLiteral("Ответ модуля MID: 50 SlaveID: 3 REG: INP_REG ADDR: 0x0000 LEN: 2")));
    QVERIFY(log.contains(QStringLiteral("Ответ модуля MID: 20 SlaveID: 3 REG: HL_REG ADDR: 0x00C8 LEN: 4")));
    QVERIFY(log.contains(QStringLiteral("Ответ модуля MID: 70 SlaveID: 3 REG: HL_REG ADDR: 0x0200 LEN: 1")));
    QVERIFY(!logEntry(w, QStringLiteral("Ошибка чтения рагистра: модуль ID:3 регистр 0x012C - ")).isEmpty());
    QVERIFY(!logEntry(w, QStringLiteral("Ошибка чтения рагистра: модуль ID:3 регистр 0x0190 - ")).isEmpty());
    delete frame;
}

void tst_requestroad::frameReceivesItsReplies()
{
    MainWindow &w = *m_win;
    auto *frame = new ModulForm(QStringLiteral("KX8AI"), false, &w);
    w.setModulForm(frame);
    QCOMPARE(w.receiverFor(20), static_cast<QObject *>(frame));
    QCOMPARE(w.currentModulForm(), frame);

    w.connectPanel(frame);
    w.onSetCurrentID(3);
    frame->findChild<QPushButton *>(QStringLiteral("btRead"))->click();
    auto *name = frame->findChild<QLineEdit *>(QStringLiteral("edModulName"));
    QVERIFY(name);
    QTRY_COMPARE_WITH_TIMEOUT(name->text(), QStringLiteral("KX-8AI"), 10000);
    QVERIFY(w.runLog().contains(QStringLiteral("Ответ модуля MID: 20 SlaveID: 3 REG: HL_REG ADDR: 0x00C8 LEN: 4")));

    // The frame closes while its next read is under way: the reply is still
    // reported, and reaches nothing.
    w.onReadDataUnit(QModbusDataUnit(QModbusDataUnit::HoldingRegisters, 512, 1));
    delete frame;
    QCOMPARE(w.currentModulForm(), static_cast<ModulForm *>(nullptr));
    QCOMPARE(w.receiverFor(20), static_cast<QObject *>(nullptr));
    QTRY_VERIFY_WITH_TIMEOUT(
        w.runLog().contains(QStringLiteral("Ответ модуля MID: 20 SlaveID: 3 REG: HL_REG ADDR: 0x0200 LEN: 1")), 10000);

    // A read error after the frame has gone is reported in the status bar only.
    w.onReadDataUnit(QModbusDataUnit(QModbusDataUnit::HoldingRegisters, 300, 1));
    QTRY_VERIFY_WITH_TIMEOUT(!logEntry(w, QStringLiteral("Ошибка чтения рагистра: модуль ID:3 регистр 0x012C")).isEmpty(), 10000);
}

// A receiver registered under several codes, whose read is routed by its
// sender (another panel named its code since), is named by the code it
// named itself, every time.
void tst_requestroad::receiverOfSeveralCodesNamesItsOwn()
{
    MainWindow &w = *m_win;
    StandInPanel box, other;
    box.wire(&w);
    other.wire(&w);
    for (int code : {110, 111, 112})
        w.setReceiver(code, &box);
    w.setReceiver(50, &other);

    for (int round = 0; round < 3; ++round) {
        emit box.setCurrentModul(111);
        emit other.setCurrentModul(50);
        const int before = w.runLog().size();
        box.read(111, 3, QModbusDataUnit(QModbusDataUnit::HoldingRegisters, 512, 1));
        emit other.setCurrentModul(50);
        emit box.readDataUnit(QModbusDataUnit(QModbusDataUnit::HoldingRegisters, 513, 1));
        QTRY_COMPARE_WITH_TIMEOUT(box.units.size(), 2 * (round + 1), 10000);
        const QStringList lines = w.runLog().mid(before).filter(QStringLiteral("Ответ модуля"));
        QCOMPARE(lines, (QStringList{"Ответ модуля MID: 111 SlaveID: 3 REG: HL_REG ADDR: 0x0200 LEN: 1",
                                     "Ответ модуля MID: 111 SlaveID: 3 REG: HL_REG ADDR: 0x0201 LEN: 1"}));
    }
    QVERIFY(other.units.isEmpty());
}

void tst_requestroad::readErrors_data()
{
    QTest::addColumn<int>("address");
    QTest::addColumn<bool>("disconnectFirst");
    QTest::addColumn<QString>("shown");    // on the status line and the frame
    QTest::addColumn<QString>("qtText");   // Qt's own text, after it in the run log only

    // A Modbus exception names its code, as a failed write does.
    QTest::newRow("exception")
        << 300 << false
        << "Ошибка чтения рагистра: модуль ID:3 регистр 0x012C - Modbus-Ошибка протокола (Mobus exception: 0x2)"
        << "Modbus Exception Response.";
    QTest::newRow("time-out") << 400 << false
                              << "Ошибка чтения рагистра: модуль ID:3 регистр 0x0190 - Modbus-Ошибка таймаута: "
                                 "Модуль ID:3 не отвечает"
                              << "Request timeout.";
    // Named by the module the frame is for, never by the panel code.
    QTest::newRow("not connected") << 512 << true << "Ошибка запроса! KX8AI ID:3 - Modbus-Ошибка соединения"
                                   << "Device not connected.";
}

void tst_requestroad::readErrors()
{
    QFETCH(int, address);
    QFETCH(bool, disconnectFirst);
    QFETCH(QString, shown);
    QFETCH(QString, qtText);

    MainWindow &w = *m_win;
    if (disconnectFirst)
        QVERIFY(disconnectAndWait(w));
    auto *frame = new ModulForm(QStringLiteral("KX8AI"), false, &w);
    frame->setID(3);
    w.setModulForm(frame);
    StandInPanel panel;
    panel.wire(&w);
    w.setReceiver(120, &panel);
    QSignalSpy errors(&w, &MainWindow::sendErrorRead);
    QSignalSpy statusLine(w.statusBar(), &QStatusBar::messageChanged);

    panel.read(120, 3, QModbusDataUnit(QModbusDataUnit::HoldingRegisters, address, 1));
    QTRY_VERIFY_WITH_TIMEOUT(!logEntry(w, shown).isEmpty(), 10000);
    QVERIFY(statusLine.contains({shown}));
    for (const QList<QVariant> &message : qAsConst(statusLine))
        QVERIFY2(!message.at(0).toString().contains(qtText), qPrintable(message.at(0).toString()));

    QCOMPARE(logEntry(w, shown), shown + QStringLiteral(" (Qt: ") + qtText + QLatin1Char(')'));
    QCOMPARE(frame->findChild<QLabel *>(QStringLiteral("lbStatus"))->text(), QStringLiteral("Ошибка: ") + shown);
    QCOMPARE(errors.count(), 1);
    QCOMPARE(panel.units.size(), 0);
    // The panel hears of it, with the request it sent.
    QTRY_COMPARE_WITH_TIMEOUT(panel.failures.size(), 1, 10000);
    QCOMPARE(panel.failures.first().registerType(), QModbusDataUnit::HoldingRegisters);
    QCOMPARE(panel.failures.first().startAddress(), address);
    QCOMPARE(int(panel.failures.first().valueCount()), 1);
    delete frame;
}

// The window's thread held up past a read's deadline (a loaded machine, a
// long build of a window) while the module answered at once: the client
// still has tries left, the answer is taken, and the connection stays.
void tst_requestroad::readOutlivesAHeldUpThread()
{
    m_win.reset();
    // Three tries of 1 s: the deadline is 4 s, and the simulator has two
    // of them left to answer once the thread goes on.
    writeTcpStore(m_sim->port(), {{"Port/TimeOut", 1000}, {"Port/Retries", 2}});
    m_win.reset(new MainWindow);
    QVERIFY(connectAndWait(*m_win));
    MainWindow &w = *m_win;
    StandInPanel panel;
    panel.wire(&w);
    w.setReceiver(120, &panel);
    int states = 0;
    connect(w.modbusDevice(), &QModbusDevice::stateChanged, &panel, [&states] { ++states; });

    panel.read(120, 3, QModbusDataUnit(QModbusDataUnit::HoldingRegisters, 512, 1));
    QVERIFY(!roadIdle(w));
    QThread::msleep(4500);

    QTRY_COMPARE_WITH_TIMEOUT(panel.units.size() + panel.failures.size(), 1, 20000);
    QCOMPARE(panel.failures.size(), 0);
    QCOMPARE(panel.units.first().startAddress(), 512);
    QCOMPARE(panel.units.first().value(0), quint16(3));
    QCOMPARE(states, 0);
    QCOMPARE(w.modbusDevice()->state(), QModbusDevice::ConnectedState);
}

void tst_requestroad::withoutClient()
{
    // A window that never connected.
    m_win.reset();
    clearSettingsStore();
    MainWindow w;
    QSignalSpy readErrors(&w, &MainWindow::sendErrorRead);

    // Reads warn once per run.
    m_dialogs->answerMessageBox(QMessageBox::Ok);
    for (int i = 0; i < 10; ++i)
        w.onReadDataUnit(QModbusDataUnit(QModbusDataUnit::HoldingRegisters, 512, 1));
    QVERIFY(m_dialogs->waitAnswered());
    QCOMPARE(m_dialogs->titles(), QStringList{QStringLiteral("Modbus устройство")});
    QCOMPARE(m_dialogs->texts(), QStringList{QStringLiteral("Порт не активен!")});

    // Writes warn at every click, once: the rest of the click's writes
    // are given up with the first. They carry what the user set: a write
    // from outside any window goes out only so.
    UserWrite typed;
    m_dialogs->answerMessageBox(QMessageBox::Ok);
    w.onWriteDataUnit(QModbusDataUnit(QModbusDataUnit::HoldingRegisters, 512, 1));
    w.onWriteDataUnit(QModbusDataUnit(QModbusDataUnit::HoldingRegisters, 513, 1));
    QVERIFY(m_dialogs->waitAnswered(1));
    m_dialogs->answerMessageBox(QMessageBox::Ok);
    w.onWriteDataUnit(QModbusDataUnit(QModbusDataUnit::HoldingRegisters, 512, 1));
    QVERIFY(m_dialogs->waitAnswered(1));
    QCOMPARE(m_dialogs->texts().mid(1),
             (QStringList{QStringLiteral("Порт не активен!!!"), QStringLiteral("Порт не активен!!!")}));

    const QString notSent = QStringLiteral("Не записано: ID:%1 ").arg(w.currentID());
    QTRY_COMPARE(w.runLog(), (QStringList{notSent + QStringLiteral("регистры 0x0200, 0x0201 - Порт не активен!!!"),
                                          notSent + QStringLiteral("регистр 0x0200 - Порт не активен!!!")}));
    QCOMPARE(readErrors.count(), 0);

    // A packet list warns once, at its first unit, and is given up: the
    // rest is not tried and the list is never reported as written, but as
    // not written. A later list starts afresh and warns once too.
    m_dialogs->answerMessageBox(QMessageBox::Ok);
    w.onWritePackets({QModbusDataUnit(QModbusDataUnit::HoldingRegisters, 512, 1),
                      QModbusDataUnit(QModbusDataUnit::HoldingRegisters, 513, 1),
                      QModbusDataUnit(QModbusDataUnit::HoldingRegisters, 514, 1)});
    QVERIFY(m_dialogs->waitAnswered(1));
    m_dialogs->answerMessageBox(QMessageBox::Ok);
    w.onWritePackets({QModbusDataUnit(QModbusDataUnit::HoldingRegisters, 515, 1)});
    QVERIFY(m_dialogs->waitAnswered(1));
    QCOMPARE(m_dialogs->texts().mid(3),
             (QStringList{QStringLiteral("Порт не активен!!!"), QStringLiteral("Порт не активен!!!")}));
    QCOMPARE(m_dialogs->unexpected(), QStringList());
    const QString notWritten = QStringLiteral("Обработка регистров закончена с ошибкой. Не записано: ID:%1 ").arg(w.currentID());
    QCOMPARE(w.runLog().mid(2), (QStringList{notWritten + QStringLiteral("регистры 0x0200, 0x0201, 0x0202 - Порт не активен!!!"),
                                             notWritten + QStringLiteral("регистр 0x0203 - Порт не активен!!!")}));
    QCOMPARE(m_sim->requests().size(), 0);
}

void tst_requestroad::writeIsSentAndShown()
{
    MainWindow &w = *m_win;
    StandInPanel panel;
    panel.wire(&w);
    emit panel.setCurrentID(3);
    emit panel.setCurrentModul(20);
    QModbusDataUnit unit(QModbusDataUnit::HoldingRegisters, 0x205, 2);
    unit.setValues({7, 8});
    {
        UserWrite typed;
        emit panel.writeDataUnit(unit);
    }

    QTRY_VERIFY_WITH_TIMEOUT(w.runLog().contains(QStringLiteral("Запись в модуль 20 ID:3 REG:0x4 ADDR:0205 LEN:2")),
                             10000);
    QTRY_COMPARE_WITH_TIMEOUT(writes(*m_sim).size(), 1, 10000);
    const SimRequest request = writes(*m_sim).first();
    QCOMPARE(request.unit, 3);
    QCOMPARE(request.address, 0x205);
    QCOMPARE(request.values, (QVector<quint16>{7, 8}));

    // A good write reply adds nothing: once a later read is answered, the
    // write's reply has been handled too.
    w.onReadDataUnit(QModbusDataUnit(QModbusDataUnit::HoldingRegisters, 512, 1));
    QTRY_VERIFY_WITH_TIMEOUT(w.runLog().last().startsWith(QStringLiteral("Ответ модуля")), 10000);
    QVERIFY(logEntry(w, QStringLiteral("Write")).isEmpty());
    QCOMPARE(panel.units.size(), 0);
}

void tst_requestroad::writeErrors_data()
{
    QTest::addColumn<int>("address");
    QTest::addColumn<bool>("disconnectFirst");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<QString>("qtText");

    QTest::newRow("exception") << 600 << false
                               << "Write response error: Modbus-Ошибка протокола (Mobus exception: 0x2)"
                               << "Modbus Exception Response.";
    QTest::newRow("time-out") << 700 << false
                              << "Write response error: запись не подтверждена, ответ не пришел за таймаут (Modbus-Ошибка таймаута)"
                              << "Request timeout.";
    QTest::newRow("not connected") << 600 << true << "Write error: Modbus-Ошибка соединения"
                                   << "Device not connected.";
}

void tst_requestroad::writeErrors()
{
    QFETCH(int, address);
    QFETCH(bool, disconnectFirst);
    QFETCH(QString, shown);
    QFETCH(QString, qtText);

    MainWindow &w = *m_win;
    if (disconnectFirst)
        QVERIFY(disconnectAndWait(w));
    QSignalSpy writeErrors(&w, &MainWindow::sendErrorWrite);
    QSignalSpy readErrors(&w, &MainWindow::sendErrorRead);
    QSignalSpy statusLine(w.statusBar(), &QStatusBar::messageChanged);
    w.onSetCurrentID(3);
    QModbusDataUnit unit(QModbusDataUnit::HoldingRegisters, address, 1);
    unit.setValue(0, 1);
    {
        UserWrite typed;
        w.onWriteDataUnit(unit);
    }

    QTRY_VERIFY_WITH_TIMEOUT(!logEntry(w, shown).isEmpty(), 10000);
    QVERIFY(statusLine.contains({shown}));
    for (const QList<QVariant> &message : qAsConst(statusLine))
        QVERIFY2(!message.at(0).toString().contains(qtText), qPrintable(message.at(0).toString()));
    QCOMPARE(logEntry(w, shown), shown + QStringLiteral(" (Qt: ") + qtText + QLatin1Char(')'));
    QCOMPARE(writeErrors.count(), disconnectFirst ? 1 : 0);
    QCOMPARE(readErrors.count(), 0);
}

// The object that handed a write over hears how it ended, when it
// declares writeFinished: how the reply ended it, and an empty error for
// a write the module confirmed.
void tst_requestroad::writeOutcomeToItsWriter_data()
{
    QTest::addColumn<int>("address");
    QTest::addColumn<bool>("disconnectFirst");
    QTest::addColumn<QString>("error");   // the start of it; empty: confirmed
    QTest::addColumn<PacketOutcome::End>("end");

    using End = PacketOutcome::End;
    QTest::newRow("confirmed") << 512 << false << "" << End::Confirmed;
    QTest::newRow("exception") << 600 << false << "Write response error: " << End::Refused;
    QTest::newRow("time-out") << 700 << false << "Write response error: " << End::Unconfirmed;
    QTest::newRow("not connected") << 600 << true << "Write error: " << End::NotSent;
}

void tst_requestroad::writeOutcomeToItsWriter()
{
    QFETCH(int, address);
    QFETCH(bool, disconnectFirst);
    QFETCH(QString, error);
    QFETCH(PacketOutcome::End, end);

    MainWindow &w = *m_win;
    if (disconnectFirst)
        QVERIFY(disconnectAndWait(w));
    StandInPanel panel;
    panel.wire(&w);
    emit panel.setCurrentID(3);
    emit panel.setCurrentModul(20);
    QModbusDataUnit unit(QModbusDataUnit::HoldingRegisters, address, 1);
    unit.setValue(0, 1);
    {
        UserWrite typed;
        emit panel.writeDataUnit(unit);
    }
    QTRY_COMPARE_WITH_TIMEOUT(panel.outcomes.size(), 1, 10000);
    const QString prefix = QString::number(address) + QLatin1Char(' ') + error;
    QVERIFY2(panel.outcomes.first().startsWith(prefix), qPrintable(panel.outcomes.first()));
    if (!error.isEmpty())
        QVERIFY(panel.outcomes.first().size() > prefix.size());
    else
        QCOMPARE(panel.outcomes.first(), prefix);
    QCOMPARE(panel.ends, QList<PacketOutcome::End>{end});
}

// A request the Modbus client would refuse (which closes the link) or the
// protocol does not allow never reaches the client: the status and the run
// log say why, a read's receiver hears of its failure, a writer of its
// write's, and the link stays up.
void tst_requestroad::requestRefusedBeforeSending_data()
{
    QTest::addColumn<bool>("write");
    QTest::addColumn<QModbusDataUnit>("unit");
    QTest::addColumn<QString>("reason");

    using U = QModbusDataUnit;
    QTest::newRow("read, no type") << false << U(U::Invalid, 512, 1) << "неверный тип регистра";
    QTest::newRow("read, no registers") << false << U(U::HoldingRegisters, 512, 0) << "число регистров 0";
    QTest::newRow("read, 126 registers") << false << U(U::InputRegisters, 0, 126)
                                         << "число регистров 126 больше 125";
    QTest::newRow("read, 2001 bits") << false << U(U::Coils, 0, 2001) << "число регистров 2001 больше 2000";
    QTest::newRow("read, past 0xFFFF") << false << U(U::HoldingRegisters, 0xFFFF, 2) << "адрес вне 0x0000..0xFFFF";
    QTest::newRow("read, address 0x10000") << false << U(U::HoldingRegisters, 0x10000, 1)
                                           << "адрес вне 0x0000..0xFFFF";
    QTest::newRow("write, input registers") << true << U(U::InputRegisters, 0, 1)
                                            << "регистры этого типа только для чтения";
    QTest::newRow("write, 124 registers") << true << U(U::HoldingRegisters, 0, 124)
                                          << "число регистров 124 больше 123";
    U mismatch(U::HoldingRegisters, 512, QVector<quint16>{1, 2});
    mismatch.setValueCount(3);
    QTest::newRow("write, fewer values") << true << mismatch << "число значений не равно числу регистров";
}

void tst_requestroad::requestRefusedBeforeSending()
{
    QFETCH(bool, write);
    QFETCH(QModbusDataUnit, unit);
    QFETCH(QString, reason);

    MainWindow &w = *m_win;
    StandInPanel panel;
    panel.wire(&w);
    w.setReceiver(20, &panel);
    m_sim->clearLog();
    const QString text = QStringLiteral("Запрос не отправлен: ID:3 - ") + reason;
    if (write) {
        emit panel.setCurrentID(3);
        emit panel.setCurrentModul(20);
        emit panel.writeDataUnit(unit);
        QCOMPARE(panel.outcomes, QStringList{QString::number(unit.startAddress()) + " Запрос не отправлен: " + reason});
        // A packet list carrying it is refused whole.
        emit panel.writePackets({QModbusDataUnit(QModbusDataUnit::HoldingRegisters, 512, QVector<quint16>{1}), unit});
    } else {
        panel.read(20, 3, unit);
        QTRY_COMPARE(panel.failures.size(), 1);
        QCOMPARE(panel.failures.first().startAddress(), unit.startAddress());
    }
    QCOMPARE(w.statusBar()->currentMessage(), text);
    QCOMPARE(w.runLog().filter(text).size(), write ? 2 : 1);

    // The link is up and takes the next request.
    panel.read(20, 3, QModbusDataUnit(QModbusDataUnit::HoldingRegisters, 512, 1));
    QTRY_COMPARE_WITH_TIMEOUT(panel.units.size(), 1, 10000);
    QCOMPARE(w.modbusDevice()->state(), QModbusDevice::ConnectedState);
    QCOMPARE(m_sim->requests().size(), 1);
    w.setReceiver<StandInPanel>(20, nullptr);
}

void tst_requestroad::packetListWrittenOnePerTick()
{
    MainWindow &w = *m_win;
    w.onSetCurrentID(3);
    w.onSetCurrentModul(20);
    QList<QModbusDataUnit> list;
    for (int i = 0; i < 3; ++i) {
        QModbusDataUnit unit(QModbusDataUnit::HoldingRegisters, 512 + i, 1);
        unit.setValue(0, quint16(10 + i));
        list << unit;
    }
    const int logged = w.runLog().size();
    UserWrite typed;
    w.onWritePackets(list);
    QCOMPARE(w.statusBar()->currentMessage(), QStringLiteral("Запись 3 регистра(ов)"));
    QCOMPARE(w.runLog().size(), logged);   // that message is not logged

    QTRY_VERIFY_WITH_TIMEOUT(w.runLog().last() == QStringLiteral("Обработка регистров закончена, ОК!"), 10000);
    QCOMPARE(w.runLog().mid(logged),
             (QStringList{QStringLiteral("Запись в модуль 20 ID:3 REG:0x4 ADDR:0200 LEN:1"),
                          QStringLiteral("Запись в модуль 20 ID:3 REG:0x4 ADDR:0201 LEN:1"),
                          QStringLiteral("Запись в модуль 20 ID:3 REG:0x4 ADDR:0202 LEN:1"),
                          QStringLiteral("Обработка регистров закончена, ОК!")}));
    QTRY_COMPARE_WITH_TIMEOUT(writes(*m_sim).size(), 3, 10000);
    for (int i = 0; i < 3; ++i) {
        QCOMPARE(writes(*m_sim).at(i).address, 512 + i);
        QCOMPARE(writes(*m_sim).at(i).values, QVector<quint16>{quint16(10 + i)});
    }
}

void tst_requestroad::packetListsQueued_data()
{
    QTest::addColumn<int>("newCount");
    QTest::newRow("a second list") << 2;
    QTest::newRow("an empty list") << 0;
}

// A list handed over while another is being written waits for it: both
// are written whole and in order, each to its own slave address, and each
// ends with its closing message; an empty list changes nothing.
void tst_requestroad::packetListsQueued()
{
    QFETCH(int, newCount);

    MainWindow &w = *m_win;
    w.onSetCurrentID(3);
    auto units = [](int base, int count) {
        QList<QModbusDataUnit> list;
        for (int i = 0; i < count; ++i) {
            QModbusDataUnit unit(QModbusDataUnit::HoldingRegisters, base + i, 1);
            unit.setValue(0, quint16(base + i));
            list << unit;
        }
        return list;
    };

    // The new list, for another module, arrives right after the first unit
    // of the old one went out.
    bool sent = false;
    connect(w.statusBar(), &QStatusBar::messageChanged, &w, [&](const QString &message) {
        if (!sent && message.startsWith(QStringLiteral("Запись в модуль"))) {
            sent = true;
            w.onSetCurrentID(4);
            UserWrite typed;
            w.onWritePackets(units(1000, newCount));
        }
    });
    UserWrite typed;
    w.onWritePackets(units(512, 5));

    const int lists = newCount > 0 ? 2 : 1;
    const QString done = QStringLiteral("Обработка регистров закончена, ОК!");
    QTRY_COMPARE_WITH_TIMEOUT(w.runLog().filter(done).size(), lists, 10000);
    QCOMPARE(w.runLog().last(), done);
    QList<QPair<int, int>> expected;
    for (int i = 0; i < 5; ++i)
        expected << qMakePair(3, 512 + i);
    for (int i = 0; i < newCount; ++i)
        expected << qMakePair(4, 1000 + i);
    QTRY_COMPARE_WITH_TIMEOUT(writes(*m_sim).size(), expected.size(), 10000);
    QList<QPair<int, int>> written;
    for (const SimRequest &r : writes(*m_sim)) {
        written << qMakePair(r.unit, r.address);
        QCOMPARE(r.values, QVector<quint16>{quint16(r.address)});
    }
    QCOMPARE(written, expected);
}

namespace {

QModbusDataUnit holdingWrite(int address, const QVector<quint16> &values)
{
    return QModbusDataUnit(QModbusDataUnit::HoldingRegisters, address, values);
}

const QString ListEndPrefix = QStringLiteral("Обработка регистров закончена");
const QString ListOk = QStringLiteral("Обработка регистров закончена, ОК!");
const QString ListFailed = QStringLiteral("Обработка регистров закончена с ошибкой. ");

} // namespace

void tst_requestroad::packetListEndsAsTheModuleAnswered_data()
{
    QTest::addColumn<QList<int>>("addresses");
    QTest::addColumn<bool>("cut");               // the simulator stops once the first unit went out
    QTest::addColumn<QStringList>("notWritten");  // named in the end message; empty: "ОК"
    QTest::addColumn<QString>("headline");        // after the list's end line
    QTest::addColumn<QString>("reason");
    QTest::addColumn<int>("sent");                // writes on the line; -1: as far as the line went

    const QString refused = QStringLiteral("Write response error: Modbus-Ошибка протокола");
    const QString timedOut = QStringLiteral("Write response error: запись не подтверждена, ответ не пришел за таймаут");
    const QString silent = QStringLiteral(". Не записано: ID:3 регистр 0x0202 - Модуль ID:3 не отвечает");
    const QString notWritten = QStringLiteral("Не записано: ID:3 ");
    // The module may have written a write whose answer did not come.
    const QString unconfirmed = QStringLiteral("Не подтверждено: ID:3 регистр ");
    QTest::newRow("all confirmed") << QList<int>{512, 513, 514} << false << QStringList() << QString() << QString()
                                   << 3;
    // An exception is an answer: the rest goes.
    QTest::newRow("refused in the middle") << QList<int>{512, 600, 514} << false << QStringList{"0x0258"} << notWritten
                                           << refused << 3;
    // A module that answered no try gets none of the rest.
    QTest::newRow("silent in the middle") << QList<int>{512, 700, 514} << false << QStringList{"0x02BC", "0x0202"}
                                          << unconfirmed
                                          << timedOut + QStringLiteral(" (Modbus-Ошибка таймаута)") + silent << 2;
    QTest::newRow("silent module") << QList<int>{400, 700} << false << QStringList{"0x0190", "0x02BC"} << unconfirmed
                                   << timedOut << 1;
    // The units held behind the one the cut caught never went out; that
    // one may have been written (tst_writeoutcome::linkClosedBeforeAnswer).
    QTest::newRow("line cut") << QList<int>{512, 513, 514, 515} << true << QStringList{"0x0201", "0x0202", "0x0203"}
                              << QString() << notWritten + QStringLiteral("регистры 0x0201, 0x0202, 0x0203 - Write error")
                              << -1;
}

// A packet list ends once every unit has been confirmed or has failed:
// "ОК" only when the module confirmed them all, else the registers not
// written and why, after the failures themselves, to the writer too.
void tst_requestroad::packetListEndsAsTheModuleAnswered()
{
    QFETCH(QList<int>, addresses);
    QFETCH(bool, cut);
    QFETCH(QStringList, notWritten);
    QFETCH(QString, headline);
    QFETCH(QString, reason);
    QFETCH(int, sent);

    MainWindow &w = *m_win;
    StandInPanel panel;
    panel.wire(&w);
    emit panel.setCurrentID(3);
    emit panel.setCurrentModul(20);
    // The connection goes with `cutter`, before what it reads.
    bool stopped = false;
    QObject cutter;
    if (cut) {
        connect(w.statusBar(), &QStatusBar::messageChanged, &cutter, [&](const QString &message) {
            if (!stopped && message.startsWith(QStringLiteral("Запись в модуль"))) {
                stopped = true;
                m_sim->stop();
            }
        });
    }
    QList<QModbusDataUnit> list;
    for (int address : qAsConst(addresses))
        list << holdingWrite(address, {7});
    const int logged = w.runLog().size();
    {
        UserWrite typed;
        emit panel.writePackets(list);
    }
    QTRY_COMPARE_WITH_TIMEOUT(panel.listEnds.size(), 1, 20000);

    const QStringList log = w.runLog().mid(logged);
    const QStringList ends = log.filter(ListEndPrefix);
    QCOMPARE(ends.size(), 1);
    const QString end = ends.first();
    const QString shown = log.join(QLatin1Char('\n'));
    // Told after the last unit's outcome, never before.
    for (int i = log.indexOf(end) + 1; i < log.size(); ++i)
        QVERIFY2(!log.at(i).startsWith(QStringLiteral("Write")), qPrintable(shown));
    if (notWritten.isEmpty()) {
        QCOMPARE(end, ListOk);
        QCOMPARE(panel.listEnds.first(), QString());
        QCOMPARE(writes(*m_sim).size(), addresses.size());
        return;
    }
    QVERIFY2(!log.contains(ListOk), qPrintable(shown));
    QVERIFY2(end.startsWith(ListFailed + headline), qPrintable(end));
    for (const QString &address : qAsConst(notWritten))
        QVERIFY2(end.contains(address), qPrintable(end));
    QVERIFY2(end.contains(reason), qPrintable(end));
    QCOMPARE(panel.listEnds.first(), end);
    if (sent >= 0)
        QCOMPARE(writes(*m_sim).size(), sent);
    // The registers confirmed are not among those named.
    if (!cut) {
        for (int address : qAsConst(addresses)) {
            const QString hex = QStringLiteral("0x") + QString::number(address, 16).toUpper().rightJustified(4, '0');
            QCOMPARE(end.contains(hex), notWritten.contains(hex));
        }
    }
}

void tst_requestroad::writeEchoMustNameTheWrite_data()
{
    QTest::addColumn<int>("echo");
    QTest::addColumn<QVector<quint16>>("values");
    QTest::addColumn<QString>("error");   // empty: confirmed

    const QString differs = QStringLiteral("Write response error: ответ не подтверждает запись ");
    QTest::newRow("one register, as written") << int(FaultPeer::AsWritten) << QVector<quint16>{5} << QString();
    QTest::newRow("one register, another value")
        << int(FaultPeer::OtherValue) << QVector<quint16>{5} << differs + "0x0101 = 5 (в ответе 0x0101 = 6)";
    QTest::newRow("one register, another register")
        << int(FaultPeer::OtherRegister) << QVector<quint16>{5} << differs + "0x0101 = 5 (в ответе 0x0102 = 5)";
    QTest::newRow("three registers, as written") << int(FaultPeer::AsWritten) << QVector<quint16>{5, 6, 7} << QString();
    QTest::newRow("three registers, another count")
        << int(FaultPeer::OtherValue) << QVector<quint16>{5, 6, 7} << differs + "0x0101 x3 (в ответе 0x0101 x4)";
    QTest::newRow("three registers, another start")
        << int(FaultPeer::OtherRegister) << QVector<quint16>{5, 6, 7} << differs + "0x0101 x3 (в ответе 0x0102 x3)";
}

// An echo that does not name the register and value written (or the start
// and count) confirms nothing: the writer, and the writer of a list, hear
// that the write failed.
void tst_requestroad::writeEchoMustNameTheWrite()
{
    QFETCH(int, echo);
    QFETCH(QVector<quint16>, values);
    QFETCH(QString, error);

    FaultPeer peer;
    QVERIFY(peer.listen(QHostAddress::LocalHost, 0));
    peer.writeEcho = FaultPeer::WriteEcho(echo);
    writeTcpStore(peer.serverPort(), {{"Port/TimeOut", 500}, {"Port/Retries", 0}, {"Port/TimeWrite", 20}});
    MainWindow w;
    QVERIFY(connectAndWait(w));
    StandInPanel panel;
    panel.wire(&w);
    emit panel.setCurrentID(3);
    emit panel.setCurrentModul(20);
    {
        UserWrite typed;
        emit panel.writeDataUnit(holdingWrite(0x101, values));
        emit panel.writePackets({holdingWrite(0x101, values)});
    }
    QTRY_COMPARE_WITH_TIMEOUT(panel.outcomes.size(), 1, 10000);
    QCOMPARE(panel.outcomes.first(), QStringLiteral("257 ") + error);
    QTRY_COMPARE_WITH_TIMEOUT(panel.listEnds.size(), 1, 10000);
    if (error.isEmpty()) {
        QCOMPARE(panel.listEnds.first(), QString());
    } else {
        QCOMPARE(panel.listEnds.first(), ListFailed + QStringLiteral("Не записано: ID:3 ")
                                             + (values.size() > 1 ? "регистры 0x0101-0x0103" : "регистр 0x0101")
                                             + QStringLiteral(" - ") + error);
        QVERIFY(!w.runLog().contains(ListOk));
        QVERIFY(w.runLog().contains(error));
    }
    QCOMPARE(peer.received.size(), 2);
}

// Over TCP the client retries a write by itself: a read of the written
// register, asked after the write by another window, goes only once the
// write has ended, and brings what the write put there, however many
// tries the write took.
void tst_requestroad::noReadOvertakesAWriteToItsModule()
{
    QVERIFY(connectFirstWriteLost());
    MainWindow &w = *m_win;

    StandInPanel reader;
    reader.wire(&w);
    w.setReceiver(120, &reader);
    StandInPanel writer;
    writeNine(writer);
    QTest::qWait(10);
    reader.read(120, 3, QModbusDataUnit(QModbusDataUnit::HoldingRegisters, 1280, 1));

    QTRY_COMPARE_WITH_TIMEOUT(reader.units.size(), 1, 10000);
    QCOMPARE(reader.units.first().value(0), quint16(9));
    QCOMPARE(writer.outcomes, QStringList{QStringLiteral("1280 ")});
    QCOMPARE(requestOrder(), (QStringList{"fn6 silent", "fn6 ", "fn3 "}));
    // The write's own outcome stays on the status bar against the reply
    // line of the read after it, which goes to the run log.
    QCOMPARE(w.statusBar()->currentMessage(), QStringLiteral("Записано: ID:3 регистр 0x0500"));
    QVERIFY(w.runLog().last().startsWith(QStringLiteral("Ответ модуля MID: 120 SlaveID: 3")));
}

// A tab or dialog lent the client (the watchdog tab, the 1-Wire dialog)
// sends through LineGate::send beside the main window's requests. Over TCP
// with retries, where the write's first try is lost and its retry taken,
// neither overtakes a write of the other to the same module: the read
// brings what the write put there.
void tst_requestroad::lentClientKeepsTheModuleOrder_data()
{
    QTest::addColumn<bool>("lentWrites");
    QTest::newRow("lent read behind the window's write") << false;
    QTest::newRow("window's read behind a lent write") << true;
}

void tst_requestroad::lentClientKeepsTheModuleOrder()
{
    QFETCH(bool, lentWrites);
    QVERIFY(connectFirstWriteLost());
    MainWindow &w = *m_win;

    StandInPanel panel;
    panel.wire(&w);
    w.setReceiver(120, &panel);
    emit panel.setCurrentID(3);
    emit panel.setCurrentModul(20);
    QModbusDataUnit written(QModbusDataUnit::HoldingRegisters, 1280, 1);
    written.setValue(0, 9);
    const QModbusDataUnit asked(QModbusDataUnit::HoldingRegisters, 1280, 1);

    QObject lent;
    QModbusDataUnit lentRead;
    bool lentWritten = false;
    if (lentWrites) {
        QVERIFY(LineGate::send(w.modbusDevice(), &lent, {written, 3, true}, [&](QModbusReply *reply) {
            QVERIFY(reply);
            lentWritten = reply->error() == QModbusDevice::NoError;
            reply->deleteLater();
        }));
        QTest::qWait(10);
        panel.read(120, 3, asked);
        QTRY_COMPARE_WITH_TIMEOUT(panel.units.size(), 1, 10000);
        QVERIFY(lentWritten);
        QCOMPARE(panel.units.first().value(0), quint16(9));
    } else {
        {
            UserWrite typed;
            emit panel.writeDataUnit(written);
        }
        QTest::qWait(10);
        bool read = false;
        QVERIFY(LineGate::send(w.modbusDevice(), &lent, {asked, 3, false}, [&](QModbusReply *reply) {
            QVERIFY(reply);
            read = true;
            if (reply->error() == QModbusDevice::NoError)
                lentRead = reply->result();
            reply->deleteLater();
        }));
        QTRY_VERIFY_WITH_TIMEOUT(read, 10000);
        QCOMPARE(lentRead.valueCount(), 1u);
        QCOMPARE(lentRead.value(0), quint16(9));
        QTRY_COMPARE_WITH_TIMEOUT(panel.outcomes, QStringList{QStringLiteral("1280 ")}, 5000);
    }
    QCOMPARE(requestOrder(), (QStringList{"fn6 silent", "fn6 ", "fn3 "}));
}

// Requests a tab lent the client hands over while the window's write is
// being tried wait for it, and then go one at a time in the order they
// came: the first read brings what the window wrote, the last what the
// lent write put there after it.
void tst_requestroad::lentRequestsGoInTheirOrder()
{
    QVERIFY(connectFirstWriteLost());
    StandInPanel panel;
    writeNine(panel);
    QTRY_COMPARE_WITH_TIMEOUT(m_sim->requests().size(), 1, 5000);

    QObject lent;
    QStringList ended;
    const auto note = [&ended](const QString &what) {
        return [&ended, what](QModbusReply *reply) {
            QVERIFY(reply);
            const QModbusDataUnit result = reply->result();
            ended << (reply->error() != QModbusDevice::NoError ? what + QStringLiteral(" failed")
                      : !what.startsWith(QLatin1String("read")) ? what
                      : result.valueCount() == 1 ? what + QStringLiteral(": %1").arg(result.value(0))
                                                 : what + QStringLiteral(": %1 values").arg(result.valueCount()));
            reply->deleteLater();
        };
    };
    const QModbusDataUnit asked(QModbusDataUnit::HoldingRegisters, 1280, 1);
    QModbusDataUnit seven(QModbusDataUnit::HoldingRegisters, 1280, 1);
    seven.setValue(0, 7);
    QVERIFY(LineGate::send(m_win->modbusDevice(), &lent, {asked, 3, false}, note("read 1")));
    QVERIFY(LineGate::send(m_win->modbusDevice(), &lent, {seven, 3, true}, note("write")));
    QVERIFY(LineGate::send(m_win->modbusDevice(), &lent, {asked, 3, false}, note("read 2")));

    QTRY_COMPARE_WITH_TIMEOUT(ended.size(), 3, 10000);
    QCOMPARE(ended, (QStringList{"read 1: 9", "write", "read 2: 7"}));
    QCOMPARE(panel.outcomes, QStringList{QStringLiteral("1280 ")});
    QCOMPARE(requestOrder(), (QStringList{"fn6 silent", "fn6 ", "fn3 ", "fn6 ", "fn3 "}));
}

// A lent read waiting for the window's write when the connection closes
// was never sent, and hears so.
void tst_requestroad::waitingRequestHearsTheLinkClose()
{
    QVERIFY(connectFirstWriteLost());
    StandInPanel panel;
    writeNine(panel);
    QTRY_COMPARE_WITH_TIMEOUT(m_sim->requests().size(), 1, 5000);

    QObject lent;
    int told = 0;
    bool notSent = false;
    QVERIFY(LineGate::send(m_win->modbusDevice(), &lent, {QModbusDataUnit(QModbusDataUnit::HoldingRegisters, 1280, 1), 3, false},
                           [&](QModbusReply *reply) {
                               ++told;
                               notSent = !reply;
                               if (reply)
                                   reply->deleteLater();
                           }));
    QVERIFY(disconnectAndWait(*m_win));
    QTRY_COMPARE_WITH_TIMEOUT(told, 1, 5000);
    QVERIFY(notSent);
    QCOMPARE(m_sim->requests({3}).size(), 0);
}

// The bus scan asks its addresses through the client's keeper too: its
// read of module 3 waits for the window's write to 3 to end.
void tst_requestroad::scanWaitsForAWriteToItsAddress()
{
    QVERIFY(connectFirstWriteLost());
    StandInPanel panel;
    writeNine(panel);
    QTRY_COMPARE_WITH_TIMEOUT(m_sim->requests().size(), 1, 5000);

    ScanerModulName scan(m_win->modbusDevice());
    QCOMPARE(scan.setRange(3, 1, 10, false), 1);
    scan.onStartScaner();
    QTRY_VERIFY_WITH_TIMEOUT(scan.isComplete(), 10000);
    QCOMPARE(requestOrder(), (QStringList{"fn6 silent", "fn6 ", "fn3 "}));
}

// Nobody answers a broadcast: one still being tried holds no module, and
// the next broadcast goes at once, beside its retry.
void tst_requestroad::broadcastHoldsNobody()
{
    QVERIFY(connectFirstWriteLost(QJsonObject{{"unknown_unit", "silent"}}));
    QObject lent;
    int ended = 0;
    const auto done = [&ended](QModbusReply *reply) {
        ++ended;
        if (reply)
            reply->deleteLater();
    };
    for (quint16 value : {1, 2}) {
        QModbusDataUnit unit(QModbusDataUnit::HoldingRegisters, 0xA02, 1);
        unit.setValue(0, value);
        QVERIFY(LineGate::send(m_win->modbusDevice(), &lent, {unit, 0, true}, done));
    }
    QTRY_COMPARE_WITH_TIMEOUT(ended, 2, 20000);
    QStringList order;
    for (const SimRequest &r : m_sim->requests())
        order << QStringLiteral("%1 %2").arg(r.unit).arg(r.values.value(0));
    QVERIFY2(order.mid(0, 2) == (QStringList{"0 1", "0 2"}), qPrintable(order.join(QStringLiteral(", "))));
}

QTEST_MAIN(tst_requestroad)
#include "tst_requestroad.moc"
