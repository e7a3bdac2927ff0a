#include <QtTest>

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QGridLayout>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLCDNumber>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollArea>
#include <QScreen>
#include <QScrollBar>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTimer>

#include <cmath>

#include "convert.h"
#include "dialogfixture.h"
#include "modaldialoghelper.h"
#include "multitester.h"
#include "panelrecorder.h"
#include "registerpoll.h"
#include "testerdialog.h"
#include "testfiles.h"
#include "testfonts.h"
#include "windowfit.h"

Q_DECLARE_METATYPE(QVector<quint16>)

// The register multimeter and the register tester at signal level: their
// reads, how they show replies, their polling and the multimeter's file.
class tst_multitester : public QObject
{
    Q_OBJECT

private slots:
    void replyRules_data();
    void replyRules();
    void foreignRepliesChangeNothing_data();
    void foreignRepliesChangeNothing();
    void errorSignalWhileSending_data();
    void errorSignalWhileSending();

    void multiPollsRowsInTurn();
    void multiEmptyListSendsNothing();
    void multiStartChecksAddresses_data();
    void multiStartChecksAddresses();
    void multiRowRenamedWhilePolling_data();
    void multiRowRenamedWhilePolling();
    void multiReadsOtherModuleWhileOneWaits();

    void testerReadsOneAtATime();
    void testerFullScaleAndFloat();

    void fileRoundTrip();
    void fileDefaultsAndClamps_data();
    void fileDefaultsAndClamps();
    void malformedFileKeptAsBackup_data();
    void malformedFileKeptAsBackup();
    void missingFile();
    void noRowsLeaveTheFile();
    void unwritableTarget();
    void loadAsksBeforeLosingRows_data();
    void loadAsksBeforeLosingRows();
    void rowsScrollInsideTheScreen_data();
    void rowsScrollInsideTheScreen();
    void listFileShownAndWrittenBack();
    void failedSaveOnClose_data();
    void failedSaveOnClose();
    void rowsShowTheirTextsWhole_data();
    void rowsShowTheirTextsWhole();
};

namespace {

RegisterPoll *pollOf(QObject *tool)
{
    return tool->findChild<RegisterPoll *>();
}

QTimer *timerOf(QObject *tool)
{
    return pollOf(tool)->findChild<QTimer *>();
}

TestRegister *addRow(MultiTester &dialog)
{
    child<QPushButton>(&dialog, "btAdd")->click();
    return dialog.row(dialog.rowCount());
}

// A row reading `type` at the hexadecimal `address` of module `id`.
TestRegister *addRow(MultiTester &dialog, int id, QModbusDataUnit::RegisterType type, const QString &address,
                     bool on = true)
{
    TestRegister *row = addRow(dialog);
    row->spRowId->setValue(id);
    row->cbRowReg->setCurrentIndex(type == QModbusDataUnit::InputRegisters ? 0 : 1);
    row->edRowAddr->setText(address);
    row->chkRowOn->setChecked(on);
    return row;
}

// A holding register of module `id` shown in hexadecimal.
TestRegister *addHexRow(MultiTester &dialog, int id, const QString &address)
{
    TestRegister *row = addRow(dialog, id, QModbusDataUnit::HoldingRegisters, address);
    row->cbRowUnit->setCurrentIndex(TestRegister::Hex16);
    return row;
}

// Starts the poll at an interval no test waits out: the test ticks it.
RegisterPoll *startByHand(MultiTester &dialog)
{
    child<QSpinBox>(&dialog, "edTime")->setValue(10000);
    child<QPushButton>(&dialog, "btStart")->click();
    return pollOf(&dialog);
}

QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QJsonArray testsOf(const QByteArray &bytes)
{
    return QJsonDocument::fromJson(bytes).object().value("Tests").toArray();
}

} // namespace

// One table for both tools. `setting` is the multimeter's data-type index
// or, for the tester, 0 (scaled) or 1 (float); `len` the register count
// asked for (-1: what the data type sets); `count` the reply's value count
// (-1: as many as `words`). A NaN `shows` means the display shows unread:
// a reply that does not fit the row is no reading of it.
void tst_multitester::replyRules_data()
{
    QTest::addColumn<QString>("tool");
    QTest::addColumn<int>("setting");
    QTest::addColumn<int>("len");
    QTest::addColumn<QVector<quint16>>("words");
    QTest::addColumn<int>("count");
    QTest::addColumn<double>("shows");
    QTest::addColumn<QString>("hex");

    const double same = qQNaN();
    using W = QVector<quint16>;
    QTest::newRow("multi int16 7FFF") << "multi" << 0 << -1 << W{0x7FFF} << -1 << 10.0 << "";
    QTest::newRow("multi int16 8000") << "multi" << 0 << -1 << W{0x8000} << -1
                                      << double(float(-32768.0 * 10 / 32767)) << "";
    QTest::newRow("multi int16 FFFF") << "multi" << 0 << -1 << W{0xFFFF} << -1 << double(float(-10.0 / 32767))
                                      << "";
    QTest::newRow("multi uint16 FFFF") << "multi" << 1 << -1 << W{0xFFFF} << -1 << 10.0 << "";
    QTest::newRow("multi float 1") << "multi" << 2 << -1 << W{0x0000, 0x3F80} << -1 << 1.0 << "";
    QTest::newRow("multi int32 -1") << "multi" << 4 << -1 << W{0xFFFF, 0xFFFF} << -1 << -1.0 << "";
    QTest::newRow("multi uint32 as int32") << "multi" << 5 << -1 << W{0xFFFF, 0xFFFF} << -1 << -1.0 << "";
    QTest::newRow("multi uint32 low first") << "multi" << 5 << -1 << W{0x0002, 0x0001} << -1 << 65538.0 << "";
    QTest::newRow("multi 16HEX") << "multi" << 3 << -1 << W{0xABCD} << -1 << same << "ABCD";
    QTest::newRow("multi 32HEX top bit") << "multi" << 6 << -1 << W{0xFFFF, 0xFFFF} << -1 << same << "FFFFFFFF";
    QTest::newRow("multi 32HEX low first") << "multi" << 6 << -1 << W{0x5678, 0x1234} << -1 << same << "12345678";
    QTest::newRow("multi float given one word") << "multi" << 2 << 1 << W{0x3F80} << -1 << same << "";
    QTest::newRow("multi int16 given two words") << "multi" << 0 << 2 << W{1, 2} << -1 << same << "";
    QTest::newRow("multi float short of values") << "multi" << 2 << -1 << W{0x0000} << 2 << 0.0 << "";

    QTest::newRow("tester 7FFF") << "tester" << 0 << 1 << W{0x7FFF} << -1 << 10.0 << "";
    QTest::newRow("tester 8000") << "tester" << 0 << 1 << W{0x8000} << -1 << double(float(-32768.0 * 10 / 32767))
                                 << "";
    QTest::newRow("tester FFFF") << "tester" << 0 << 1 << W{0xFFFF} << -1 << double(float(-10.0 / 32767)) << "";
    QTest::newRow("tester pair full scale") << "tester" << 0 << 2 << W{0xFFFF, 0x07FF} << -1 << 10.0 << "";
    QTest::newRow("tester pair unsigned") << "tester" << 0 << 2 << W{0xFFFF, 0xFFFF} << -1 << 320.0 << "";
    QTest::newRow("tester pair short of values") << "tester" << 0 << 2 << W{0xFFFF} << 2
                                                 << double(float(10.0 * 65535 / 134217727)) << "";
    QTest::newRow("tester float") << "tester" << 1 << 2 << W{0x0000, 0x3F80} << -1 << 1.0 << "";
    QTest::newRow("tester float one word") << "tester" << 1 << 1 << W{0x3F80} << -1
                                           << double(wordsToFloat(0x3F80, 0)) << "";
    QTest::newRow("tester no values") << "tester" << 0 << 1 << W{} << 0 << same << "";
}

void tst_multitester::replyRules()
{
    QFETCH(QString, tool);
    QFETCH(int, setting);
    QFETCH(int, len);
    QFETCH(QVector<quint16>, words);
    QFETCH(int, count);
    QFETCH(double, shows);
    QFETCH(QString, hex);

    QScopedPointer<QDialog> dialog;
    QLCDNumber *lcd = nullptr;
    TestRegister *row = nullptr;
    if (tool == "multi") {
        auto *multi = new MultiTester;
        dialog.reset(multi);
        row = addRow(*multi, 1, QModbusDataUnit::HoldingRegisters, "10");
        row->cbRowUnit->setCurrentIndex(setting);
        if (len > 0)
            row->spRowLen->setValue(len);
        lcd = row->lcdRow;
    } else {
        dialog.reset(new TesterDialog);
        child<QComboBox>(dialog.data(), "comboBox")->setCurrentIndex(1);
        child<QSpinBox>(dialog.data(), "edAddr")->setValue(0x10);
        child<QSpinBox>(dialog.data(), "edLen")->setValue(len);
        child<QCheckBox>(dialog.data(), "chkFloat")->setChecked(setting == 1);
        lcd = child<QLCDNumber>(dialog.data(), "lcdNumber");
    }
    PanelRecorder link(dialog.data());
    link.answering = false;
    pollOf(dialog.data())->tick();
    QCOMPARE(link.reads.size(), 1);
    QCOMPARE(link.readUnits.at(0).startAddress(), 0x10);

    lcd->display(12345);
    QModbusDataUnit reply(QModbusDataUnit::HoldingRegisters, 0x10, words);
    if (count >= 0)
        reply.setValueCount(uint(count));
    link.reply(reply);

    if (!hex.isEmpty()) {
        QCOMPARE(row->shownText(), hex);
        QCOMPARE(lcd->mode(), QLCDNumber::Hex);
    } else if (std::isnan(shows)) {
        QCOMPARE(lcd->value(), 0.0);
        if (row)
            QCOMPARE(row->shownText(), QString());
    } else {
        QCOMPARE(float(lcd->value()), float(shows));
        QCOMPARE(lcd->mode(), QLCDNumber::Dec);
    }
    // Whatever it showed, the read is answered: the next one may go.
    pollOf(dialog.data())->tick();
    QCOMPARE(link.reads.size(), 2);
}

// A reply of another address or type, or one that comes unasked, is no
// answer: it shows nothing and the read stays out.
void tst_multitester::foreignRepliesChangeNothing_data()
{
    QTest::addColumn<QString>("tool");
    QTest::newRow("multimeter") << "multi";
    QTest::newRow("tester") << "tester";
}

void tst_multitester::foreignRepliesChangeNothing()
{
    QFETCH(QString, tool);
    QScopedPointer<QDialog> dialog;
    QLCDNumber *lcd = nullptr;
    if (tool == "multi") {
        auto *multi = new MultiTester;
        dialog.reset(multi);
        lcd = addRow(*multi, 1, QModbusDataUnit::InputRegisters, "0")->lcdRow;
    } else {
        dialog.reset(new TesterDialog);
        lcd = child<QLCDNumber>(dialog.data(), "lcdNumber");
    }
    PanelRecorder link(dialog.data());
    link.answering = false;
    lcd->display(5);

    // Before any read.
    link.reply(QModbusDataUnit(QModbusDataUnit::InputRegisters, 0, QVector<quint16>{0x7FFF}));
    QCOMPARE(lcd->value(), 5.0);

    pollOf(dialog.data())->tick();
    QCOMPARE(link.reads, QStringList{"IR 0000 x1"});
    link.reply(QModbusDataUnit(QModbusDataUnit::InputRegisters, 1, QVector<quint16>{0x7FFF}));
    link.reply(QModbusDataUnit(QModbusDataUnit::HoldingRegisters, 0, QVector<quint16>{0x7FFF}));
    QCOMPARE(lcd->value(), 5.0);
    pollOf(dialog.data())->tick();
    QCOMPARE(link.reads.size(), 1);

    link.reply(QModbusDataUnit(QModbusDataUnit::InputRegisters, 0, QVector<quint16>{0x7FFF}));
    QCOMPARE(lcd->value(), 10.0);
}

// The main window's sendErrorRead names no read: it frees a tool's read
// only when it comes while the tool sends it (the link refused it at
// once), never for another panel's failure.
void tst_multitester::errorSignalWhileSending_data()
{
    foreignRepliesChangeNothing_data();
}

void tst_multitester::errorSignalWhileSending()
{
    QFETCH(QString, tool);
    QScopedPointer<QDialog> dialog;
    if (tool == "multi") {
        auto *multi = new MultiTester;
        dialog.reset(multi);
        addRow(*multi, 1, QModbusDataUnit::InputRegisters, "0");
    } else {
        dialog.reset(new TesterDialog);
    }
    PanelRecorder link(dialog.data());
    link.answering = false;
    auto errorRead = [&dialog] { QMetaObject::invokeMethod(dialog.data(), "onErrorRead", Qt::DirectConnection); };

    pollOf(dialog.data())->tick();
    errorRead();
    pollOf(dialog.data())->tick();
    QCOMPARE(link.reads.size(), 1);

    link.reply(QModbusDataUnit(QModbusDataUnit::InputRegisters, 0, QVector<quint16>{1}));
    QMetaObject::Connection refuse =
        connect(dialog.data(), SIGNAL(readDataUnit(QModbusDataUnit)), dialog.data(), SLOT(onErrorRead()));
    pollOf(dialog.data())->tick();
    QCOMPARE(link.reads.size(), 2);
    disconnect(refuse);
    pollOf(dialog.data())->tick();
    QCOMPARE(link.reads.size(), 3);
}

// Rows are read in number order, one read out at a time with the timer
// resting meanwhile; a disabled row costs one step; an answer or a
// failure starts the timer again; "Стоп" while a read is out stays
// stopped when its answer comes, which is still shown.
void tst_multitester::multiPollsRowsInTurn()
{
    MultiTester dialog;
    TestRegister *first = addRow(dialog, 2, QModbusDataUnit::HoldingRegisters, "10");
    addRow(dialog, 9, QModbusDataUnit::HoldingRegisters, "30", false);
    addRow(dialog, 3, QModbusDataUnit::InputRegisters, "0x20")->spRowLen->setValue(2);
    PanelRecorder link(&dialog);
    link.answering = false;
    QSignalSpy ids(&dialog, &MultiTester::setCurrentID);
    child<QSpinBox>(&dialog, "edTime")->setValue(10000);
    RegisterPoll *poll = pollOf(&dialog);
    QTimer *timer = timerOf(&dialog);

    child<QPushButton>(&dialog, "btStart")->click();
    QVERIFY(dialog.isPolling());
    QCOMPARE(timer->interval(), 10000);
    QVERIFY(timer->isActive());
    QCOMPARE(link.events, QStringList{"code 16"});

    poll->tick();
    QCOMPARE(link.reads, QStringList{"HR 0010 x1"});
    QVERIFY(!timer->isActive());
    poll->tick();
    QCOMPARE(link.reads.size(), 1);

    link.reply(QModbusDataUnit(QModbusDataUnit::HoldingRegisters, 0x10, QVector<quint16>{0x7FFF}));
    QCOMPARE(first->lcdRow->value(), 10.0);
    QVERIFY(timer->isActive());
    poll->tick();   // the disabled row
    QCOMPARE(link.reads.size(), 1);
    QVERIFY(timer->isActive());
    poll->tick();
    QCOMPARE(link.reads, QStringList({"HR 0010 x1", "IR 0020 x2"}));

    link.fail(poll->pending());
    QVERIFY(timer->isActive());
    poll->tick();
    QCOMPARE(link.reads, QStringList({"HR 0010 x1", "IR 0020 x2", "HR 0010 x1"}));
    QCOMPARE(ids.size(), 3);
    QCOMPARE(ids.at(1).at(0).toInt(), 3);
    QCOMPARE(ids.at(2).at(0).toInt(), 2);

    child<QPushButton>(&dialog, "btStop")->click();
    link.reply(QModbusDataUnit(QModbusDataUnit::HoldingRegisters, 0x10, QVector<quint16>{0}));
    QCOMPARE(first->lcdRow->value(), 0.0);
    QVERIFY(!dialog.isPolling());
    QVERIFY(!timer->isActive());

    // A start while a read is out waits for it.
    child<QPushButton>(&dialog, "btStart")->click();
    poll->tick();
    QCOMPARE(link.reads.size(), 4);
    poll->tick();
    QCOMPARE(link.reads.size(), 4);
    QCOMPARE(link.reads.last(), QString("HR 0010 x1"));
}

void tst_multitester::multiEmptyListSendsNothing()
{
    MultiTester dialog;
    PanelRecorder link(&dialog);
    child<QSpinBox>(&dialog, "edTime")->setValue(0);
    child<QPushButton>(&dialog, "btStart")->click();
    QVERIFY(dialog.isPolling());
    QSignalSpy ticks(pollOf(&dialog), &RegisterPoll::ticked);
    QVERIFY(ticks.wait(5000));
    QVERIFY(ticks.wait(5000));
    QVERIFY(link.reads.isEmpty());
}

void tst_multitester::multiStartChecksAddresses_data()
{
    QTest::addColumn<QString>("address");
    QTest::addColumn<bool>("on");
    QTest::addColumn<bool>("refused");
    QTest::newRow("empty") << "" << true << true;
    QTest::newRow("not hex") << "G1" << true << true;
    QTest::newRow("above FFFF") << "10000" << true << true;
    QTest::newRow("signed") << "-1" << true << true;
    QTest::newRow("blanks around") << " 1f " << true << false;
    QTest::newRow("0x prefix") << "0xFFFF" << true << false;
    QTest::newRow("disabled row") << "G1" << false << false;
}

void tst_multitester::multiStartChecksAddresses()
{
    QFETCH(QString, address);
    QFETCH(bool, on);
    QFETCH(bool, refused);
    MultiTester dialog;
    addRow(dialog, 1, QModbusDataUnit::HoldingRegisters, "0");
    addRow(dialog, 1, QModbusDataUnit::HoldingRegisters, address, on);
    PanelRecorder link(&dialog);
    ModalDialogHelper dialogs;
    if (refused)
        dialogs.answerMessageBox(QMessageBox::Ok);
    child<QPushButton>(&dialog, "btStart")->click();
    QCOMPARE(dialog.isPolling(), !refused);
    if (refused) {
        QCOMPARE(dialogs.titles(), QStringList{"Мультиметр"});
        QCOMPARE(dialogs.texts(), QStringList{"Неверный адрес в строке 2"});
        QVERIFY(link.events.isEmpty());
    }
    QVERIFY(dialogs.unexpected().isEmpty());
}

// A row shows only a reading of what it names. An address typed while the
// row's read is out shows it unread at once, and the answer to that read
// is not shown on it; a spoilt address is passed over, the status line
// saying why once; another address is read at the row's turn.
void tst_multitester::multiRowRenamedWhilePolling_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("next");     // the row's next read, "" for none
    QTest::addColumn<QString>("status");   // what the status line says, "" for nothing
    QTest::newRow("spoilt") << "zzz" << ""
                            << "Мультиметр: неверный адрес в строке 1, строка не читается";
    QTest::newRow("another address") << "601" << "HR 0601 x1" << "";
}

void tst_multitester::multiRowRenamedWhilePolling()
{
    QFETCH(QString, typed);
    QFETCH(QString, next);
    QFETCH(QString, status);
    MultiTester dialog;
    TestRegister *row = addHexRow(dialog, 1, "600");
    addHexRow(dialog, 1, "700");
    PanelRecorder link(&dialog);
    link.answering = false;
    QSignalSpy statuses(&dialog, &MultiTester::showStatus);
    RegisterPoll *poll = startByHand(dialog);
    auto answer = [&](quint16 value) {
        const QModbusDataUnit out = poll->pending();
        link.reply(QModbusDataUnit(out.registerType(), out.startAddress(), QVector<quint16>{value}));
    };

    poll->tick();
    answer(0x1234);
    QCOMPARE(row->shownText(), QString("1234"));
    poll->tick();
    answer(1);
    poll->tick();
    QCOMPARE(link.reads, QStringList({"HR 0600 x1", "HR 0700 x1", "HR 0600 x1"}));

    QLineEdit *address = row->edRowAddr;
    QTest::keyClick(address, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(address, typed);
    QCOMPARE(address->text(), typed);
    QCOMPARE(row->shownText(), QString());
    answer(0x5678);
    QCOMPARE(row->shownText(), QString());

    // Twice round the rows: the other row is read each time.
    for (int round = 0; round < 2; ++round) {
        poll->tick();
        QCOMPARE(link.reads.last(), QString("HR 0700 x1"));
        answer(1);
        const int before = link.reads.size();
        poll->tick();
        if (next.isEmpty()) {
            QCOMPARE(link.reads.size(), before);
            QCOMPARE(row->shownText(), QString());
        } else {
            QCOMPARE(link.reads.value(before), next);
            answer(9);
            QCOMPARE(row->shownText(), QString("9"));
        }
    }
    QStringList said;
    for (const QList<QVariant> &signal : qAsConst(statuses))
        said << signal.at(0).toString();
    QCOMPARE(said, status.isEmpty() ? QStringList() : QStringList{status});
}

// Module 1 waits while its read of 0x600 is out, then with its read of
// 0x601: module 2's row at 0x600 is read at each turn all the same, and
// each answer shows on the row of the module that gave it, whichever read
// is out.
void tst_multitester::multiReadsOtherModuleWhileOneWaits()
{
    MultiTester dialog;
    const QList<TestRegister *> rows{addHexRow(dialog, 1, "600"), addHexRow(dialog, 1, "601"),
                                     addHexRow(dialog, 2, "600")};
    PanelRecorder link(&dialog);
    link.answering = false;
    QSignalSpy ids(&dialog, &MultiTester::setCurrentID);
    RegisterPoll *poll = startByHand(dialog);
    auto shown = [&rows] {
        return QStringList{rows.at(0)->shownText(), rows.at(1)->shownText(), rows.at(2)->shownText()};
    };
    const QModbusDataUnit::RegisterType hr = QModbusDataUnit::HoldingRegisters;

    poll->tick();
    dialog.moduleWaits(1, 3, 5000);
    poll->tick();
    dialog.moduleWaits(1, 3, 5000);
    poll->tick();
    QCOMPARE(link.reads, QStringList({"HR 0600 x1", "HR 0601 x1", "HR 0600 x1"}));
    QCOMPARE(ids.last().at(0).toInt(), 2);
    link.reply(QModbusDataUnit(hr, 0x600, QVector<quint16>{0xB}), 2);
    QCOMPARE(shown(), QStringList({"", "", "B"}));

    // Module 1's rows are passed over; module 2's is read again.
    poll->tick();
    QCOMPARE(link.reads.size(), 4);
    QCOMPARE(link.reads.last(), QString("HR 0600 x1"));
    QCOMPARE(ids.last().at(0).toInt(), 2);
    // The waited answer of module 1 comes while module 2's read is out.
    link.reply(QModbusDataUnit(hr, 0x600, QVector<quint16>{0xA}), 1);
    QCOMPARE(shown(), QStringList({"A", "", "B"}));
    link.reply(QModbusDataUnit(hr, 0x600, QVector<quint16>{0xC}), 2);
    QCOMPARE(shown(), QStringList({"A", "", "C"}));
    // Module 1's other waited read fails: its row only, and module 1 at
    // 0x600 is read again.
    link.fail(QModbusDataUnit(hr, 0x601, QVector<quint16>{0}), 1);
    QCOMPARE(shown(), QStringList({"A", "", "C"}));
    poll->tick();
    QCOMPARE(link.reads.last(), QString("HR 0600 x1"));
    QCOMPARE(ids.last().at(0).toInt(), 1);
}

// The auto read skips ticks while its read is out, and so does "Читать";
// "Выход" stops the auto read.
void tst_multitester::testerReadsOneAtATime()
{
    TesterDialog dialog;
    PanelRecorder link(&dialog);
    link.answering = false;
    QSignalSpy ids(&dialog, &TesterDialog::setCurrentID);
    child<QSpinBox>(&dialog, "edID")->setValue(7);
    child<QSpinBox>(&dialog, "edTime")->setValue(50000);
    child<QCheckBox>(&dialog, "chcAuto")->setChecked(true);
    QVERIFY(dialog.isPolling());
    QCOMPARE(timerOf(&dialog)->interval(), 50000);

    child<QPushButton>(&dialog, "btRead")->click();
    QCOMPARE(link.events, QStringList({"code 14", "read IR 0000 x1"}));
    QCOMPARE(ids.size(), 1);
    QCOMPARE(ids.at(0).at(0).toInt(), 7);
    pollOf(&dialog)->tick();
    child<QPushButton>(&dialog, "btRead")->click();
    QCOMPARE(link.reads.size(), 1);

    link.fail(pollOf(&dialog)->pending());
    pollOf(&dialog)->tick();
    QCOMPARE(link.reads.size(), 2);

    child<QPushButton>(&dialog, "btExit")->click();
    QVERIFY(!child<QCheckBox>(&dialog, "chcAuto")->isChecked());
    QVERIFY(!dialog.isPolling());
}

void tst_multitester::testerFullScaleAndFloat()
{
    TesterDialog dialog;
    auto *len = child<QSpinBox>(&dialog, "edLen");
    auto *maxData = child<QSpinBox>(&dialog, "edMaxData");
    auto *maxValue = child<QDoubleSpinBox>(&dialog, "edMaxValue");
    QCOMPARE(maxData->value(), 32767);
    QCOMPARE(maxData->minimum(), 127);
    QCOMPARE(maxValue->value(), 10.0);
    len->setValue(2);
    QCOMPARE(maxData->value(), 134217727);
    maxData->setValue(5000);
    len->setValue(1);
    QCOMPARE(maxData->value(), 32767);

    child<QCheckBox>(&dialog, "chkFloat")->setChecked(true);
    QVERIFY(!maxData->isEnabled());
    QVERIFY(!maxValue->isEnabled());
    child<QCheckBox>(&dialog, "chkFloat")->setChecked(false);
    QVERIFY(maxData->isEnabled());
    QVERIFY(maxValue->isEnabled());
}

// Rows with all seven keys load as they are (without their data type's
// rules) and are written back the same; a second load replaces them all.
void tst_multitester::fileRoundTrip()
{
    QTemporaryDir dir;
    const QJsonArray rows{
        QJsonObject{{"ID", 5}, {"Reg", 1}, {"Unit", 3}, {"Addr", "1A"}, {"Len", 2}, {"Max", 2.5}, {"Enb", false}},
        QJsonObject{{"ID", 247}, {"Reg", 0}, {"Unit", 6}, {"Addr", "0x20"}, {"Len", 1}, {"Max", -500}, {"Enb", true}},
    };
    const QString path =
        writeTestFile(dir, "multi.json", QJsonDocument(QJsonObject{{"Tests", rows}, {"Other", 1}}).toJson());

    MultiTester dialog;
    addRow(dialog);
    QSignalSpy status(&dialog, &MultiTester::showStatus);
    ModalDialogHelper dialogs;
    dialogs.answerMessageBox(QMessageBox::Yes);   // the row added goes
    QVERIFY(dialog.loadFile(path));
    QCOMPARE(status.at(0).at(0).toString(), "Читаем " + path);
    QCOMPARE(dialog.rowCount(), 2);
    QCOMPARE(dialog.row(2)->chkRowOn->text(), QString("2"));
    QCOMPARE(dialog.row(1)->spRowMax->value(), 2.5);
    QVERIFY(dialog.row(1)->spRowMax->isEnabled());
    QCOMPARE(dialog.row(1)->spRowLen->value(), 2);

    const QString out = dir.filePath("out.json");
    QVERIFY(dialog.saveFile(out));
    QCOMPARE(status.last().at(0).toString(), "Запись " + out);
    QCOMPARE(testsOf(readAll(out)), rows);

    // The data type's rules apply from the next change.
    dialog.row(1)->cbRowUnit->setCurrentIndex(2);
    QCOMPARE(dialog.row(1)->spRowLen->value(), 2);
    QVERIFY(!dialog.row(1)->spRowMax->isEnabled());

    const QString one = writeTestFile(dir, "one.json", R"({"Tests": [{"ID": 4}]})");
    dialogs.answerMessageBox(QMessageBox::Yes);   // the row changed goes
    QVERIFY(dialog.loadFile(one));
    QCOMPARE(dialog.rowCount(), 1);
    QCOMPARE(dialog.row(1)->chkRowOn->text(), QString("1"));
    QCOMPARE(dialog.row(1)->spRowId->value(), 4);
    // The seven column titles and one row of eight widgets.
    QCOMPARE(child<QGridLayout>(&dialog, "gridLayout")->count(), 7 + 8);
    QVERIFY(dialog.loadFile(writeTestFile(dir, "none.json", R"({"Tests": []})")));
    QCOMPARE(dialog.rowCount(), 0);
    QCOMPARE(child<QGridLayout>(&dialog, "gridLayout")->count(), 7);
    QVERIFY(dialogs.waitAnswered(2));
    QCOMPARE(dialogs.unexpected(), QStringList());
}

// "Считать из файла" replaces rows that are in no file only when the user
// says so; Return keeps them. Rows as they were loaded go without a word.
void tst_multitester::loadAsksBeforeLosingRows_data()
{
    QTest::addColumn<QString>("rows");   // "added", "changed" or "as loaded"
    QTest::addColumn<bool>("yes");       // "Да" pressed, else Return
    QTest::newRow("added, Return") << "added" << false;
    QTest::newRow("added, Да") << "added" << true;
    QTest::newRow("changed, Return") << "changed" << false;
    QTest::newRow("as loaded") << "as loaded" << false;
}

void tst_multitester::loadAsksBeforeLosingRows()
{
    QFETCH(QString, rows);
    QFETCH(bool, yes);
    QTemporaryDir dir;
    const QString path = writeTestFile(dir, "multi.json", R"({"Tests": [{"ID": 7, "Addr": "20"}]})");
    MultiTester dialog;
    dialog.useListFile(path);
    if (rows == QLatin1String("added"))
        addRow(dialog, 3, QModbusDataUnit::HoldingRegisters, "12");
    else if (rows == QLatin1String("changed"))
        dialog.row(1)->edRowAddr->setText("21");
    const int before = dialog.rowCount();
    const bool asks = rows != QLatin1String("as loaded");

    ModalDialogHelper dialogs;
    if (asks) {
        dialogs.answerWith([yes](QWidget *w) {
            auto *box = qobject_cast<QMessageBox *>(w);
            QVERIFY(box);
            if (yes)
                box->button(QMessageBox::Yes)->click();
            else
                QTest::keyClick(box, Qt::Key_Return);
        });
    }
    child<QPushButton>(&dialog, "btLoad")->click();
    if (asks) {
        QVERIFY(dialogs.waitAnswered());
        QCOMPARE(dialogs.titles(), QStringList{"Мультиметр"});
        QVERIFY2(dialogs.texts().value(0).contains(path), qPrintable(dialogs.texts().value(0)));
    }
    const bool replaced = !asks || yes;
    QCOMPARE(dialog.rowCount(), replaced ? 1 : before);
    QCOMPARE(dialog.row(1)->edRowAddr->text(), QString(replaced || rows == QLatin1String("added") ? "20" : "21"));
    QCOMPARE(dialogs.unexpected(), QStringList());
}

// However many rows, the window fits its screen (the offscreen screen,
// 800 x 600, is smaller than the 1000 px of a laptop): the rows scroll
// inside the list, and "Считать из файла" and "Выход" stay in reach.
void tst_multitester::rowsScrollInsideTheScreen_data()
{
    QTest::addColumn<int>("count");
    QTest::addColumn<bool>("added");   // by "Добавить регистр...", else from the file
    QTest::newRow("30 rows added") << 30 << true;
    QTest::newRow("30 rows from the file") << 30 << false;
    QTest::newRow("3000 rows from the file") << 3000 << false;
}

void tst_multitester::rowsScrollInsideTheScreen()
{
    QFETCH(int, count);
    QFETCH(bool, added);
    QTemporaryDir dir;
    MultiTester dialog;
    if (added) {
        for (int i = 0; i < count; ++i)
            addRow(dialog);
    } else {
        QJsonArray rows;
        for (int i = 0; i < count; ++i)
            rows.append(QJsonObject{{"ID", 1 + i % 247}, {"Addr", QString::number(i, 16)}});
        dialog.useListFile(
            writeTestFile(dir, "multi.json", QJsonDocument(QJsonObject{{"Tests", rows}}).toJson()));
    }
    QCOMPARE(dialog.rowCount(), count);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    const QRect screen = dialog.screen()->availableGeometry();
    QVERIFY2(dialog.frameGeometry().height() <= screen.height(),
             qPrintable(QString::number(dialog.frameGeometry().height())));
    for (const char *name : {"btLoad", "btCancel"}) {
        auto *button = child<QPushButton>(&dialog, name);
        const QRect shown(button->mapTo(&dialog, QPoint(0, 0)), button->size());
        QVERIFY2(dialog.rect().contains(shown), name);
    }
    QScrollBar *bar = child<QScrollArea>(&dialog, "scrollArea")->verticalScrollBar();
    QTRY_VERIFY(bar->maximum() > 0);
    // The last row can be scrolled to.
    bar->setValue(bar->maximum());
    TestRegister *last = dialog.row(count);
    QTRY_VERIFY(!last->edRowAddr->visibleRegion().isEmpty());
}

void tst_multitester::fileDefaultsAndClamps_data()
{
    QTest::addColumn<QByteArray>("entry");
    QTest::addColumn<QString>("expected");   // ID,Reg,Unit,Addr,Len,Max,Enb as set in the row

    QTest::newRow("empty object") << QByteArray("{}") << "1,0,0,,1,0,false";
    QTest::newRow("not an object") << QByteArray("7") << "1,0,0,,1,0,false";
    QTest::newRow("ID 0") << QByteArray(R"({"ID": 0})") << "1,0,0,,1,0,false";
    QTest::newRow("ID 300") << QByteArray(R"({"ID": 300})") << "247,0,0,,1,0,false";
    QTest::newRow("ID not whole") << QByteArray(R"({"ID": 2.5})") << "1,0,0,,1,0,false";
    QTest::newRow("ID huge") << QByteArray(R"({"ID": 1e300})") << "1,0,0,,1,0,false";
    QTest::newRow("ID as text") << QByteArray(R"({"ID": "5"})") << "1,0,0,,1,0,false";
    QTest::newRow("Len 0") << QByteArray(R"({"Len": 0})") << "1,0,0,,1,0,false";
    QTest::newRow("Len 5") << QByteArray(R"({"Len": 5})") << "1,0,0,,2,0,false";
    QTest::newRow("Max above") << QByteArray(R"({"Max": 3000})") << "1,0,0,,1,2500,false";
    QTest::newRow("Max below") << QByteArray(R"({"Max": -1e308})") << "1,0,0,,1,-500,false";
    QTest::newRow("Addr a number") << QByteArray(R"({"Addr": 16})") << "1,0,0,,1,0,false";
    QTest::newRow("Enb 1") << QByteArray(R"({"Enb": 1})") << "1,0,0,,1,0,false";
    QTest::newRow("Reg and Unit outside") << QByteArray(R"({"Reg": 2, "Unit": 9, "Enb": true})")
                                          << "1,-1,-1,,1,0,true";
    QTest::newRow("Reg negative") << QByteArray(R"({"Reg": -1, "Unit": 6})") << "1,-1,6,,1,0,false";
}

void tst_multitester::fileDefaultsAndClamps()
{
    QFETCH(QByteArray, entry);
    QFETCH(QString, expected);
    QList<TestRegister::Settings> rows;
    QVERIFY(MultiTester::rowsFromJson(R"({"Tests": [)" + entry + "]}", &rows));
    QCOMPARE(rows.size(), 1);

    MultiTester dialog;
    TestRegister *row = addRow(dialog);
    row->setSettings(rows.at(0));
    const QStringList shown{QString::number(row->spRowId->value()),
                            QString::number(row->cbRowReg->currentIndex()),
                            QString::number(row->cbRowUnit->currentIndex()),
                            row->edRowAddr->text(),
                            QString::number(row->spRowLen->value()),
                            QString::number(row->spRowMax->value()),
                            row->chkRowOn->isChecked() ? "true" : "false"};
    QCOMPARE(shown.join(','), expected);
    if (row->cbRowReg->currentIndex() < 0) {
        // A row without a register type sends nothing; it costs one step.
        PanelRecorder link(&dialog);
        pollOf(&dialog)->tick();
        QVERIFY(link.reads.isEmpty());
    }
}

// A file that is no list of rows loads nothing: the rows stay, a warning
// and a status say so; the next save keeps it as ".bak" first.
void tst_multitester::malformedFileKeptAsBackup_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::newRow("not JSON") << QByteArray("{\"Tests\": [");
    QTest::newRow("root array") << QByteArray(R"([{"Tests": []}])");
    QTest::newRow("no Tests") << QByteArray(R"({"tests": []})");
    QTest::newRow("Tests not an array") << QByteArray(R"({"Tests": {"ID": 1}})");
    QTest::newRow("empty file") << QByteArray();
}

void tst_multitester::malformedFileKeptAsBackup()
{
    QFETCH(QByteArray, body);
    QTemporaryDir dir;
    const QString path = writeTestFile(dir, "multi.json", body);
    writeTestFile(dir, "multi.json.bak", "older");

    MultiTester dialog;
    addRow(dialog, 3, QModbusDataUnit::HoldingRegisters, "12");
    QSignalSpy status(&dialog, &MultiTester::showStatus);
    ModalDialogHelper dialogs;
    dialogs.answerMessageBox(QMessageBox::Ok);
    QVERIFY(!dialog.loadFile(path));
    QCOMPARE(dialogs.titles(), QStringList{"Мультиметр"});
    QCOMPARE(dialogs.texts(), QStringList{"Ошибка формата файла " + path});
    QCOMPARE(status.last().at(0).toString(), QString("Мультиметр, ошибка формата файла"));
    QCOMPARE(dialog.rowCount(), 1);
    QCOMPARE(dialog.row(1)->spRowId->value(), 3);

    status.clear();
    QVERIFY(dialog.saveFile(path));
    QCOMPARE(readAll(path + ".bak"), body);
    QCOMPARE(status.at(0).at(0).toString(), "Мультиметр, прежний файл сохранён как " + path + ".bak");
    const QJsonArray saved = testsOf(readAll(path));
    QCOMPARE(saved.size(), 1);
    QCOMPARE(saved.at(0).toObject().value("Addr").toString(), QString("12"));

    // A good file is replaced without a backup.
    QVERIFY(dialog.saveFile(path));
    QCOMPARE(readAll(path + ".bak"), body);
    QVERIFY(dialogs.unexpected().isEmpty());
}

void tst_multitester::missingFile()
{
    QTemporaryDir dir;
    MultiTester dialog;
    addRow(dialog);
    QSignalSpy status(&dialog, &MultiTester::showStatus);
    QVERIFY(!dialog.loadFile(dir.filePath("missing.json")));
    QCOMPARE(status.size(), 1);
    QCOMPARE(status.at(0).at(0).toString(), QString("Мультиметр, ошибка чтения файла"));
    QCOMPARE(dialog.rowCount(), 1);
}

void tst_multitester::noRowsLeaveTheFile()
{
    QTemporaryDir dir;
    const QByteArray body = "{\n \"Tests\": [ {\"ID\": 9} ]\n}\n";
    const QString path = writeTestFile(dir, "multi.json", body);
    MultiTester dialog;
    QSignalSpy status(&dialog, &MultiTester::showStatus);
    QVERIFY(dialog.saveFile(path));
    QCOMPARE(readAll(path), body);
    QVERIFY(!QFile::exists(path + ".bak"));
    QVERIFY(status.isEmpty());
}

void tst_multitester::unwritableTarget()
{
    QTemporaryDir dir;
    const QString plain = writeTestFile(dir, "plain", "x");
    MultiTester dialog;
    addRow(dialog);
    QSignalSpy status(&dialog, &MultiTester::showStatus);
    QString error;
    QVERIFY(!dialog.saveFile(plain + "/multi.json", &error));
    QCOMPARE(status.last().at(0).toString(), QString("Мультиметр, ошибка записи файла"));
    QVERIFY2(error.startsWith("Ошибка записи файла " + plain + "/multi.json: ") && error.size() > plain.size() + 32,
             qPrintable(error));
    QCOMPARE(readAll(plain), QByteArray("x"));
}

// The list's file: its rows show when it is named, rows left as they were
// write nothing, and added rows follow the kept ones in the file.
void tst_multitester::listFileShownAndWrittenBack()
{
    QTemporaryDir dir;
    const QByteArray body = R"({"Tests": [{"ID": 7, "Addr": "20", "Reg": 1, "Unit": 0, "Len": 1}]})";
    const QString path = writeTestFile(dir, "multi.json", body);
    {
        MultiTester dialog;
        dialog.useListFile(path);
        QCOMPARE(dialog.rowCount(), 1);
        QCOMPARE(dialog.row(1)->spRowId->value(), 7);
        dialog.show();
        child<QPushButton>(&dialog, "btCancel")->click();
        QVERIFY(dialog.isHidden());
        QCOMPARE(readAll(path), body);
    }
    {
        MultiTester dialog;
        dialog.useListFile(path);
        addRow(dialog, 3, QModbusDataUnit::InputRegisters, "30");
        dialog.show();
        QTest::keyClick(&dialog, Qt::Key_Escape);
        QVERIFY(dialog.isHidden());
    }
    QStringList addresses;
    for (const QJsonValue &row : testsOf(readAll(path)))
        addresses << row.toObject().value("Addr").toString();
    QCOMPARE(addresses, QStringList({"20", "30"}));
    QVERIFY(!QFile::exists(path + ".bak"));

    // A file not there yet: the list starts empty, and an empty list
    // writes nothing.
    MultiTester fresh;
    fresh.useListFile(dir.filePath("new.json"));
    QCOMPARE(fresh.rowCount(), 0);
    fresh.show();
    child<QPushButton>(&fresh, "btCancel")->click();
    QVERIFY(fresh.isHidden());
    QVERIFY(!QFile::exists(dir.filePath("new.json")));
}

// A folder that cannot be written (a plain file stands where the folder
// should be): closing says so with the file and the reason and asks
// whether to close without the rows, "Нет" first. "Нет" keeps the dialog
// and its rows; once the folder is there, closing writes them.
void tst_multitester::failedSaveOnClose_data()
{
    QTest::addColumn<bool>("escape");
    QTest::newRow("Выход") << false;
    QTest::newRow("Escape") << true;
}

void tst_multitester::failedSaveOnClose()
{
    QFETCH(bool, escape);
    QTemporaryDir dir;
    const QString folder = writeTestFile(dir, "folder", "x");
    const QString path = folder + "/multi.json";
    MultiTester dialog;
    dialog.useListFile(path);
    addRow(dialog, 5, QModbusDataUnit::HoldingRegisters, "40");
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    auto close = [&dialog, escape] {
        if (escape)
            QTest::keyClick(&dialog, Qt::Key_Escape);
        else
            child<QPushButton>(&dialog, "btCancel")->click();
    };

    ModalDialogHelper dialogs;
    QMessageBox::StandardButton offered = QMessageBox::NoButton;
    dialogs.answerWith([&offered](QWidget *w) {
        auto *box = qobject_cast<QMessageBox *>(w);
        QVERIFY(box);
        offered = box->standardButton(box->defaultButton());
        box->button(QMessageBox::No)->click();
    });
    close();
    QVERIFY(dialogs.waitAnswered());
    QCOMPARE(offered, QMessageBox::No);
    QCOMPARE(dialogs.titles(), QStringList{"Мультиметр"});
    const QString text = dialogs.texts().value(0);
    QVERIFY2(text.startsWith("Список регистров не сохранён.\nОшибка записи файла " + path + ": "), qPrintable(text));
    QVERIFY2(text.endsWith("\n\nЗакрыть мультиметр без сохранения списка?"), qPrintable(text));
    QVERIFY(dialog.isVisible());
    QCOMPARE(dialog.rowCount(), 1);
    QCOMPARE(dialog.row(1)->edRowAddr->text(), QString("40"));

    // The user makes room for the file: closing now writes it, asking
    // nothing.
    QVERIFY(QFile::remove(folder));
    QVERIFY(QDir().mkpath(folder));
    close();
    QVERIFY(dialog.isHidden());
    QCOMPARE(testsOf(readAll(path)).at(0).toObject().value("Addr").toString(), QString("40"));

    // Closing without the rows is the user's choice.
    QTemporaryDir other;
    const QString blocked = writeTestFile(other, "folder", "x") + "/multi.json";
    MultiTester second;
    second.useListFile(blocked);
    addRow(second);
    second.show();
    QVERIFY(QTest::qWaitForWindowExposed(&second));
    dialogs.answerMessageBox(QMessageBox::Yes);
    child<QPushButton>(&second, "btCancel")->click();
    QVERIFY(dialogs.waitAnswered(1));
    QVERIFY(second.isHidden());
    QVERIFY(dialogs.unexpected().isEmpty());
}

// Every text of the rows and of their column titles shows whole, in two
// fonts and at 12 pt: the widgets take the width their texts need.
void tst_multitester::rowsShowTheirTextsWhole_data()
{
    QTest::addColumn<QString>("family");
    QTest::addColumn<int>("pointSize");
    for (const QString &family : testFontFamilies()) {
        for (const int size : {0, 12}) {
            const QString tag = family + (size ? QStringLiteral(", 12 pt") : QStringLiteral(", form size"));
            QTest::newRow(qPrintable(tag)) << family << size;
        }
    }
}

void tst_multitester::rowsShowTheirTextsWhole()
{
    QFETCH(QString, family);
    QFETCH(int, pointSize);
    const QFont before = QApplication::font();
    const QString failed = useTestFont(family, pointSize);
    QVERIFY2(failed.isEmpty(), qPrintable(failed));

    MultiTester dialog;
    if (pointSize) {
        QFont font = dialog.font();
        font.setFamily(family);
        font.setPointSize(pointSize);
        dialog.setFont(font);
    }
    TestRegister *first = addRow(dialog, 247, QModbusDataUnit::InputRegisters, "FFFF");
    first->cbRowUnit->setCurrentIndex(TestRegister::UInt16);
    first->spRowMax->setValue(10);
    TestRegister *second = addRow(dialog, 12, QModbusDataUnit::HoldingRegisters, "0x1A");
    second->cbRowUnit->setCurrentIndex(TestRegister::UInt32);
    second->spRowMax->setValue(-500);
    for (int i = 0; i < 10; ++i)
        addRow(dialog);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    QCoreApplication::processEvents();

    QStringList cut;
    auto check = [&cut](QWidget *w, const QString &text, int needed) {
        if (w->width() < needed)
            cut << QStringLiteral("\"%1\": %2 < %3").arg(text).arg(w->width()).arg(needed);
    };
    for (int n = 1; n <= dialog.rowCount(); ++n) {
        TestRegister *row = dialog.row(n);
        check(row->chkRowOn, row->chkRowOn->text(), row->chkRowOn->sizeHint().width());
        for (QComboBox *combo : {row->cbRowReg, row->cbRowUnit})
            check(combo, combo->currentText(), combo->minimumSizeHint().width());
        for (QAbstractSpinBox *spin : QList<QAbstractSpinBox *>{row->spRowId, row->spRowLen, row->spRowMax})
            check(spin, spin->text(), spin->minimumSizeHint().width());
        const int text = row->edRowAddr->fontMetrics().horizontalAdvance(row->edRowAddr->text());
        check(row->edRowAddr, row->edRowAddr->text(), text + 12);
    }
    for (QLabel *label : dialog.findChildren<QLabel *>())
        check(label, label->text(), label->sizeHint().width());
    // Nothing is hidden behind a horizontal scroll bar where the screen
    // has the room for the rows.
    auto *area = child<QScrollArea>(&dialog, "scrollArea");
    if (area->horizontalScrollBar()->isVisible() && dialog.width() < WindowFit::room(&dialog).width())
        cut << QStringLiteral("the list scrolls sideways, %1 px wide on %2")
                   .arg(dialog.width())
                   .arg(WindowFit::room(&dialog).width());
    QApplication::setFont(before);
    QVERIFY2(cut.isEmpty(), qPrintable(cut.join("; ")));
}

QTEST_MAIN(tst_multitester)
#include "tst_multitester.moc"
