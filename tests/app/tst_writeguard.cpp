// The request road's guards, which every panel gets without asking: a
// write carries only registers the module answered in the writer's window
// at that address (or what the user set), a request goes only to a slave
// address, and Enter presses no button.

#include <QDialog>
#include <QJsonArray>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QModbusDataUnit>
#include <QPushButton>
#include <QRegularExpression>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

#include "dialogfixture.h"
#include "enterguard.h"
#include "faultpeer.h"
#include "mainwindow.h"
#include "modaldialoghelper.h"
#include "modulform.h"
#include "registerwalk.h"
#include "simlog.h"
#include "simprocess.h"
#include "kxresources.h"
#include "userwrite.h"
#include "windowfixture.h"

using Units = QList<QModbusDataUnit>;
Q_DECLARE_METATYPE(Units)

namespace {

const int PanelCode = 77;

QModbusDataUnit holdingUnit(int address, int count)
{
    return QModbusDataUnit(QModbusDataUnit::HoldingRegisters, address, quint16(count));
}

QModbusDataUnit holdingValues(int address, const QVector<quint16> &values)
{
    return QModbusDataUnit(QModbusDataUnit::HoldingRegisters, address, values);
}

} // namespace

// The least a panel is: it reads and writes through the road, under its
// code, and keeps what it is told.
class GuardPanel : public QWidget
{
    Q_OBJECT

public:
    explicit GuardPanel(QWidget *parent = nullptr)
        : QWidget(parent)
    {
    }
    QList<QModbusDataUnit> replies;
    QList<QModbusDataUnit> failures;

    void read(const QModbusDataUnit &unit)
    {
        emit setCurrentModul(PanelCode);
        emit readDataUnit(unit);
    }
    void write(const QModbusDataUnit &unit)
    {
        emit setCurrentModul(PanelCode);
        emit writeDataUnit(unit);
    }
    void writeList(const QList<QModbusDataUnit> &list)
    {
        emit setCurrentModul(PanelCode);
        emit writePackets(list);
    }

    // A walk the panel hands its answers to first, as a panel does; what
    // it takes (its own, or a late one it swallows) the panel never shows.
    RegisterWalk *walk = nullptr;
    int taken = 0;

public slots:
    void setDataUnit(QModbusDataUnit unit)
    {
        if (walk && walk->takeReply(unit)) {
            ++taken;
            return;
        }
        replies << unit;
    }
    void readFailed(QModbusDataUnit request)
    {
        if (walk && walk->takeFailure(request)) {
            ++taken;
            return;
        }
        failures << request;
    }

signals:
    void readDataUnit(QModbusDataUnit unit);
    void writeDataUnit(QModbusDataUnit unit);
    void writePackets(QList<QModbusDataUnit> list);
    void setCurrentModul(int code);
};

class tst_writeguard : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void writesCarryOnlyWhatWasRead_data();
    void writesCarryOnlyWhatWasRead();
    void stoppedWalkLeavesNothingRead();
    void lateAnswerOfStoppedWalkIsNotRead();
    void destroyedWalkHoldsNothing();
    void longerAnswerMakesNothingMoreWritable();
    void writerOutsideAnyWindowWritesOnlyWhatTheUserSet();
    void noSlaveAddressNoRequest_data();
    void noSlaveAddressNoRequest();
    void enterPressesNoButton();

private:
    // Reads `unit` through the panel and waits for its answer or failure.
    bool readBack(const QModbusDataUnit &unit);
    QString frameStatusText() const { return m_frame->findChild<QLabel *>("lbStatus")->text(); }

    QTemporaryDir m_dir;
    std::unique_ptr<SimProcess> m_sim;
    std::unique_ptr<MainWindow> m_win;
    std::unique_ptr<ModalDialogHelper> m_dialogs;
    ModulForm *m_frame = nullptr;
    GuardPanel *m_panel = nullptr;
};

void tst_writeguard::initTestCase()
{
    kxInitResources();
    QVERIFY(m_dir.isValid());
    useSettingsFolder(m_dir.filePath(QStringLiteral("config")));
}

void tst_writeguard::init()
{
    // 0x105 answers 300 ms late, inside the time-out.
    const QJsonObject unit{{"holding", QJsonObject{{"256", QJsonArray{11, 12, 13, 14, 15, 16}}}},
                           {"faults", QJsonArray{QJsonObject{{"function", 3}, {"address", 0x110}, {"exception", 2}},
                                                 QJsonObject{{"function", 3}, {"address", 0x105}, {"delay_ms", 300}}}}};
    m_sim.reset(new SimProcess);
    clearSettingsStore();
    m_win.reset(newTcpWindow(*m_sim, m_dir.path(), QJsonObject{{"units", QJsonObject{{"3", unit}, {"4", unit}}}},
                             {{"Port/TimeOut", 500}, {"Port/Retries", 0}, {"Port/TimeWrite", 20}}));
    QVERIFY(m_win);
    m_dialogs.reset(new ModalDialogHelper);
    m_frame = newWiredFrame(m_win.get(), QStringLiteral("KX16DI"));
    m_panel = new GuardPanel;
    m_win->setReceiver(PanelCode, m_panel);
    m_win->connectPanel(m_panel);
    m_frame->addPanel(m_panel, QStringLiteral("[Тест]"));
    m_win->onSetCurrentID(3);
}

void tst_writeguard::cleanup()
{
    delete m_frame;
    m_frame = nullptr;
    m_win.reset();
    m_sim.reset();
    if (m_dialogs)
        QCOMPARE(m_dialogs->unexpected(), QStringList());
    m_dialogs.reset();
}

bool tst_writeguard::readBack(const QModbusDataUnit &unit)
{
    const int before = m_panel->replies.size() + m_panel->failures.size();
    m_panel->read(unit);
    return QTest::qWaitFor([&] { return m_panel->replies.size() + m_panel->failures.size() > before; }, 10000);
}

void tst_writeguard::writesCarryOnlyWhatWasRead_data()
{
    QTest::addColumn<Units>("reads");   // at unit 3, in order
    QTest::addColumn<int>("writeId");                    // the address the write goes to
    QTest::addColumn<bool>("asList");
    QTest::addColumn<bool>("typed");                     // a UserWrite
    QTest::addColumn<bool>("sent");

    const Units both{holdingUnit(0x100, 2)};
    QTest::newRow("nothing read") << Units{} << 3 << false << false << false;
    QTest::newRow("nothing read, list") << Units{} << 3 << true << false << false;
    QTest::newRow("read") << both << 3 << false << false << true;
    QTest::newRow("read, list") << both << 3 << true << false << true;
    QTest::newRow("half read") << Units{holdingUnit(0x100, 1)} << 3 << false << false << false;
    // The list's second unit was never read: the whole list stays.
    QTest::newRow("half read, list") << Units{holdingUnit(0x100, 1)} << 3 << true << false << false;
    QTest::newRow("read at another address") << both << 4 << false << false << false;
    QTest::newRow("read as input registers")
        << Units{QModbusDataUnit(QModbusDataUnit::InputRegisters, 0x100, 2)} << 3 << false << false << false;
    QTest::newRow("typed by the user") << Units{} << 3 << false << true << true;
    QTest::newRow("typed by the user, list") << Units{} << 3 << true << true << true;
}

void tst_writeguard::writesCarryOnlyWhatWasRead()
{
    QFETCH(Units, reads);
    QFETCH(int, writeId);
    QFETCH(bool, asList);
    QFETCH(bool, typed);
    QFETCH(bool, sent);

    for (const QModbusDataUnit &unit : reads)
        QVERIFY(readBack(unit));
    m_win->onSetCurrentID(writeId);
    m_sim->clearLog();

    const QList<QModbusDataUnit> list{holdingValues(0x100, {21}), holdingValues(0x101, {22})};
    {
        std::unique_ptr<UserWrite> user(typed ? new UserWrite : nullptr);
        if (asList)
            m_panel->writeList(list);
        else
            m_panel->write(holdingValues(0x100, {21, 22}));
    }
    if (sent) {
        QStringList writes;
        QVERIFY(waitSimWrites(*m_sim, writeId, asList ? 2 : 1, &writes));
        QCOMPARE(writes.first().left(7), asList ? QStringLiteral("6 0100=") : QStringLiteral("16 0100"));
        return;
    }
    QCOMPARE(frameStatusText(), QStringLiteral("Статус: : Сначала считайте параметры модуля"));
    QVERIFY(m_win->runLog().contains(QStringLiteral("Сначала считайте параметры модуля (ID: %1)").arg(writeId)));
    // A read sent after the refused write is answered: had the write gone
    // out, the module would have logged it first.
    QVERIFY(readBack(holdingUnit(0x102, 1)));
    QCOMPARE(simWrites(*m_sim, writeId), QStringList());
    QCOMPARE(simWrites(*m_sim, 3) + simWrites(*m_sim, 4), QStringList());
}

// A read that fails, or a walk that stops short, leaves its registers
// unread even where an earlier read had answered them: the panel may show
// nothing for them now. While a pass runs, what it reads is not shown yet.
void tst_writeguard::stoppedWalkLeavesNothingRead()
{
    QVERIFY(readBack(holdingUnit(0x110, 1)));   // an exception
    QCOMPARE(m_panel->failures.size(), 1);

    auto *walk = new RegisterWalk(PanelCode, m_panel);
    connect(walk, &RegisterWalk::setCurrentModul, m_panel, &GuardPanel::setCurrentModul);
    connect(walk, &RegisterWalk::readDataUnit, m_panel, &GuardPanel::readDataUnit);
    QSignalSpy finished(walk, &RegisterWalk::finished);
    walk->start({holdingUnit(0x100, 2)});
    QTRY_VERIFY(!m_panel->replies.isEmpty());
    walk->takeReply(m_panel->replies.last());
    QTRY_COMPARE(finished.size(), 1);

    walk->start({holdingUnit(0x100, 2), holdingUnit(0x110, 1)});
    QTRY_COMPARE(m_panel->replies.size(), 2);
    m_panel->write(holdingValues(0x100, {1, 2}));   // the pass has not ended
    QCOMPARE(frameStatusText(), QStringLiteral("Статус: : Идет чтение параметров модуля, повторите запись после чтения"));
    walk->takeReply(m_panel->replies.last());
    QTRY_COMPARE(m_panel->failures.size(), 2);
    walk->takeFailure(m_panel->failures.last());   // stops the walk
    QVERIFY(!walk->isRunning());

    m_sim->clearLog();
    m_panel->write(holdingValues(0x100, {1, 2}));
    QCOMPARE(frameStatusText(), QStringLiteral("Статус: : Сначала считайте параметры модуля"));
    QVERIFY(readBack(holdingUnit(0x102, 1)));
    QCOMPARE(simWrites(*m_sim, 3), QStringList());
}

// A pass stopped while a read is out swallows that read's answer when it
// comes: the panel never showed it, so it counts as unread and its write
// is refused.
void tst_writeguard::lateAnswerOfStoppedWalkIsNotRead()
{
    auto *walk = new RegisterWalk(PanelCode, m_panel);
    connect(walk, &RegisterWalk::setCurrentModul, m_panel, &GuardPanel::setCurrentModul);
    connect(walk, &RegisterWalk::readDataUnit, m_panel, &GuardPanel::readDataUnit);
    m_panel->walk = walk;
    walk->start({holdingUnit(0x104, 1), holdingUnit(0x105, 1)});
    QTRY_VERIFY(simReads(*m_sim, 3).contains(simRead(3, 0x105, 1)));
    walk->stop();
    // Answered after the late one: the module answers in turn.
    QVERIFY(readBack(holdingUnit(0x102, 1)));
    QCOMPARE(m_panel->replies.size(), 1);   // the late answer never reached the panel

    m_sim->clearLog();
    m_panel->write(holdingValues(0x105, {16}));
    QCOMPARE(frameStatusText(), QStringLiteral("Статус: : Сначала считайте параметры модуля"));
    // Nor does the pass's first read, answered before the stop, count.
    m_panel->write(holdingValues(0x104, {15}));
    QVERIFY(readBack(holdingUnit(0x102, 1)));
    QCOMPARE(simWrites(*m_sim, 3), QStringList());
}

// A pass destroyed in the middle (its panel closed) holds nothing: once
// the registers are read again, their write goes out.
void tst_writeguard::destroyedWalkHoldsNothing()
{
    auto *walk = new RegisterWalk(PanelCode, m_panel);
    connect(walk, &RegisterWalk::setCurrentModul, m_panel, &GuardPanel::setCurrentModul);
    connect(walk, &RegisterWalk::readDataUnit, m_panel, &GuardPanel::readDataUnit);
    walk->start({holdingUnit(0x100, 2), holdingUnit(0x105, 1)});
    QTRY_COMPARE(m_panel->replies.size(), 1);
    delete walk;

    QVERIFY(readBack(holdingUnit(0x100, 2)));
    m_sim->clearLog();
    m_panel->write(holdingValues(0x100, {11, 12}));
    QTRY_COMPARE(simWrites(*m_sim, 3), QStringList{simWrite(16, 0x100, {11, 12})});
}

// A peer that answers a read of one register with four: the three more
// are not read. The read fails, or counts for what was asked only; a
// write of the others goes nowhere.
void tst_writeguard::longerAnswerMakesNothingMoreWritable()
{
    FaultPeer peer;
    QVERIFY(peer.listen(QHostAddress::LocalHost, 0));
    peer.mode = FaultPeer::MoreValues;
    writeTcpStore(peer.serverPort(), {{"Port/TimeOut", 500}, {"Port/Retries", 0}, {"Port/TimeWrite", 20}});
    MainWindow w;
    QVERIFY(connectAndWait(w));
    std::unique_ptr<ModulForm> frame(newWiredFrame(&w, QStringLiteral("KX16DI")));
    auto *panel = new GuardPanel;
    w.setReceiver(PanelCode, panel);
    w.connectPanel(panel);
    frame->addPanel(panel, QStringLiteral("[Тест]"));
    w.onSetCurrentID(3);

    panel->read(holdingUnit(0x100, 1));
    QTRY_COMPARE(panel->replies.size() + panel->failures.size(), 1);
    // What a panel is handed is what it asked for, if anything.
    for (const QModbusDataUnit &unit : qAsConst(panel->replies))
        QCOMPARE(int(unit.valueCount()), 1);
    panel->write(holdingValues(0x101, {1}));
    panel->write(holdingValues(0x103, {1}));
    panel->write(holdingValues(0x100, {1, 2, 3, 4}));
    panel->writeList({holdingValues(0x100, {1}), holdingValues(0x102, {3})});
    // A good read after them: had a write gone out, the peer got it first.
    peer.mode = FaultPeer::Good;
    const int seen = panel->replies.size() + panel->failures.size();
    panel->read(holdingUnit(0x100, 1));
    QTRY_COMPARE(panel->replies.size() + panel->failures.size(), seen + 1);
    QCOMPARE(peer.received.filter(QRegularExpression(QStringLiteral("^fn(6|16) "))), QStringList());
}

// A writer in no window (no frame, no dialog of its own) has no ledger
// of what was read: what it writes goes out only as the user's own.
void tst_writeguard::writerOutsideAnyWindowWritesOnlyWhatTheUserSet()
{
    // Inside the main window itself: no frame, no dialog of its own.
    GuardPanel outside(m_win.get());
    m_win->setReceiver(PanelCode + 1, &outside);
    m_win->connectPanel(&outside);
    auto readOutside = [&](const QModbusDataUnit &unit) {
        const int before = outside.replies.size() + outside.failures.size();
        emit outside.setCurrentModul(PanelCode + 1);
        emit outside.readDataUnit(unit);
        return QTest::qWaitFor([&] { return outside.replies.size() + outside.failures.size() > before; }, 10000);
    };
    QVERIFY(readOutside(holdingUnit(0x100, 2)));
    QCOMPARE(outside.replies.size(), 1);

    m_sim->clearLog();
    emit outside.writeDataUnit(holdingValues(0x100, {11, 12}));
    emit outside.writePackets({holdingValues(0x101, {12})});
    QVERIFY(readOutside(holdingUnit(0x102, 1)));
    QCOMPARE(simWrites(*m_sim, 3), QStringList());

    {
        UserWrite typed;
        emit outside.writeDataUnit(holdingValues(0x100, {21}));
    }
    QStringList writes;
    QVERIFY(waitSimWrites(*m_sim, 3, 1, &writes));
    QCOMPARE(writes.size(), 1);
    QVERIFY2(writes.first().endsWith(QStringLiteral(" 0100=0015")), qPrintable(writes.first()));
    // How the refusal was told is the road's; it is no question here.
    m_dialogs->clear();
}

void tst_writeguard::noSlaveAddressNoRequest_data()
{
    QTest::addColumn<int>("id");
    QTest::newRow("broadcast") << 0;
    QTest::newRow("reserved 248") << 248;
    QTest::newRow("gateway 255") << 255;
    QTest::newRow("cancelled prompt") << -1;
}

void tst_writeguard::noSlaveAddressNoRequest()
{
    QFETCH(int, id);
    m_win->onSetCurrentID(id);
    m_sim->clearLog();
    const QString refused = QStringLiteral("Неверный адрес модуля: %1, запрос не отправлен").arg(id);

    m_panel->read(holdingUnit(0x100, 1));
    // Told at once where the user looks, and to the reader from the event loop.
    QCOMPARE(frameStatusText(), QStringLiteral("Ошибка: ") + refused);
    QTRY_COMPARE(m_panel->failures.size(), 1);
    {
        UserWrite typed;   // even what the user typed goes nowhere
        m_panel->write(holdingValues(0x100, {1}));
        m_panel->writeList({holdingValues(0x100, {1})});
    }
    QCOMPARE(m_win->runLog().filter(refused).size(), 3);

    m_win->onSetCurrentID(3);
    QVERIFY(readBack(holdingUnit(0x100, 1)));
    QCOMPARE(simLines(*m_sim, {1, 2, 3, 4, 5, 6, 15, 16}), QStringList{"3 fn3 0100 x1"});
}

// No button of a frame is a default or auto-default one, not even those of
// a tab shown later or made after the frame was shown; Enter in a field
// clicks nothing. Qt's message boxes keep their default button.
void tst_writeguard::enterPressesNoButton()
{
    auto *second = new QWidget;
    auto *hidden = new QPushButton(QStringLiteral("Записать"), second);
    auto *visible = new QPushButton(QStringLiteral("Записать"), m_panel);
    auto *field = new QLineEdit(m_panel);
    m_frame->addPanel(second, QStringLiteral("[Второй]"));
    int clicks = 0;
    for (QPushButton *button : {hidden, visible})
        connect(button, &QPushButton::clicked, this, [&clicks] { ++clicks; });

    m_frame->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_frame));
    auto *later = new QPushButton(QStringLiteral("Записать"), m_panel);
    later->show();
    connect(later, &QPushButton::clicked, this, [&clicks] { ++clicks; });
    const QList<QPushButton *> buttons = m_frame->findChildren<QPushButton *>();
    QVERIFY(buttons.size() > 3);
    for (QPushButton *button : buttons) {
        QVERIFY2(!button->isDefault() && !button->autoDefault(), qPrintable(button->text()));
    }

    field->setFocus();
    QTest::keyClick(field, Qt::Key_Return);
    visible->setFocus();
    QTest::keyClick(visible, Qt::Key_Enter);
    m_frame->findChild<QTabWidget *>("tabWidget")->setCurrentWidget(second);
    hidden->setFocus();
    QTest::keyClick(hidden, Qt::Key_Return);
    QTest::keyClick(m_frame, Qt::Key_Return);
    QCOMPARE(clicks, 0);
    QVERIFY(!hidden->autoDefault());

    m_dialogs->answerWith([](QWidget *w) {
        auto *box = qobject_cast<QMessageBox *>(w);
        QVERIFY(box && box->defaultButton());
        QTest::keyClick(box, Qt::Key_Return);
    });
    QCOMPARE(QMessageBox::question(m_frame, QStringLiteral("Вопрос"), QStringLiteral("Да?"),
                                   QMessageBox::Yes | QMessageBox::No, QMessageBox::Yes),
             QMessageBox::Yes);
    m_frame->hide();
}

QTEST_MAIN(tst_writeguard)
#include "tst_writeguard.moc"
