/*
 * Checks a request dialog on its own, without a main window: the tests fill in its fields, click
 * its buttons and look at the signals it sends and the lines it lists. Every test, and every data
 * row, builds its own dialog, so nothing carries over. Where reads are checked, a recorder is
 * linked to the dialog with its answers switched off, so only the outgoing side is seen. Replies
 * are tested the other way round, by calling the dialog's slots directly.
 */
#include <QtTest>

#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSignalSpy>

#include "dialogfixture.h"
#include "modaldialoghelper.h"
#include "panelrecorder.h"
#include "testdialog.h"

// Needed for a test data column of this type, used in replyLines_data().
Q_DECLARE_METATYPE(QModbusDataUnit)

// The test request dialog at the level of its signals.
class tst_testdialog : public QObject
{
    Q_OBJECT

private slots:
    void readAsBuilt();
    void fields_data();
    void fields();
    void request();
    void replyLines_data();
    void replyLines();
};

namespace {

QStringList listLines(TestDialog &dialog)
{
    QStringList lines;
    auto *list = child<QListWidget>(&dialog, QStringLiteral("listWidget"));
    for (int i = 0; i < list->count(); ++i)
        lines << list->item(i)->text();
    return lines;
}

} // namespace

// Relies on the fields as the dialog sets them up: holding registers, address 200 (0x00C8), length
// 1 and ID 1.
void tst_testdialog::readAsBuilt()
{
    TestDialog dialog;
    auto *combo = child<QComboBox>(&dialog, QStringLiteral("comboBox"));
    QCOMPARE(comboItems(combo), QStringList({"DI", "CO", "AI", "HL"}));
    QCOMPARE(combo->currentText(), QStringLiteral("HL"));
    // Each entry carries its register type as item data; the first and the last are checked, so a
    // changed order would show up here.
    QCOMPARE(combo->itemData(0).toInt(), int(QModbusDataUnit::DiscreteInputs));
    QCOMPARE(combo->itemData(3).toInt(), int(QModbusDataUnit::HoldingRegisters));

    PanelRecorder link(&dialog);
    link.answering = false;
    // The ID goes into the recorder's own event list, so that its place among the other events can
    // be checked.
    connect(&dialog, &TestDialog::setCurrentId, &link, [&link](int id) { link.events << QStringLiteral("id %1").arg(id); });
    child<QPushButton>(&dialog, QStringLiteral("pushButton"))->click();
    // The order matters: the ID and the code are set before the read goes out.
    QCOMPARE(link.events, QStringList({"id 1", "code 500", "read HR 00C8 x1"}));
}

// The longest length allowed is the smaller of the limit for the type (125 registers or 2000 bits)
// and the number of addresses left up to 65535.
void tst_testdialog::fields_data()
{
    QTest::addColumn<QString>("type");
    QTest::addColumn<QString>("address");
    QTest::addColumn<QString>("length");
    QTest::addColumn<QString>("read");     // empty: refused
    QTest::addColumn<QString>("refusal");

    QTest::newRow("address not a number") << "HL" << "abc" << "1" << "" << "Данные не число";
    QTest::newRow("address above 65535") << "HL" << "70000" << "1" << "" << "Значение вне диапазона 0..65535";
    QTest::newRow("length 0") << "HL" << "200" << "0" << "" << "Значение вне диапазона 1..125";
    QTest::newRow("length 126") << "HL" << "200" << "126" << "" << "Значение вне диапазона 1..125";
    QTest::newRow("length 70000") << "AI" << "0" << "70000" << "" << "Значение вне диапазона 1..125";
    QTest::newRow("length empty") << "HL" << "200" << "" << "" << "Данные не число";
    QTest::newRow("2001 coils") << "CO" << "0" << "2001" << "" << "Значение вне диапазона 1..2000";
    // From 65535 only 65536 - 65535 = 1 address is left, so the range in the message shrinks to
    // 1..1.
    QTest::newRow("past the last address") << "HL" << "65535" << "2" << "" << "Значение вне диапазона 1..1";
    // 65411 + 125 = 65536, so the read ends exactly on address 65535 and is still accepted.
    QTest::newRow("125 registers") << "AI" << "65411" << "125" << "IR FF83 x125" << "";
    QTest::newRow("last address") << "HL" << "65535" << "1" << "HR FFFF x1" << "";
    QTest::newRow("2000 coils") << "CO" << "16" << "2000" << "CO 0010 x2000" << "";
    // Spaces around a number are ignored.
    QTest::newRow("1 discrete input") << "DI" << " 0 " << "1" << "DI 0000 x1" << "";
}

void tst_testdialog::fields()
{
    QFETCH(QString, type);
    QFETCH(QString, address);
    QFETCH(QString, length);
    QFETCH(QString, read);
    QFETCH(QString, refusal);

    TestDialog dialog;
    PanelRecorder link(&dialog);
    link.answering = false;
    QSignalSpy ids(&dialog, &TestDialog::setCurrentId);
    // Selects an entry by its text, so the type column must use the captions of the combo box.
    child<QComboBox>(&dialog, QStringLiteral("comboBox"))->setCurrentText(type);
    child<QLineEdit>(&dialog, QStringLiteral("lineEdit"))->setText(address);
    child<QLineEdit>(&dialog, QStringLiteral("lineEdit_2"))->setText(length);

    // The answer to the message box is arranged before the click that brings the box up.
    ModalDialogHelper dialogs;
    if (!refusal.isEmpty())
        dialogs.answerMessageBox(QMessageBox::Ok);
    child<QPushButton>(&dialog, QStringLiteral("pushButton"))->click();
    if (refusal.isEmpty()) {
        QCOMPARE(link.reads, QStringList({read}));
        QCOMPARE(ids.count(), 1);
    } else {
        QVERIFY(dialogs.waitAnswered());
        QCOMPARE(dialogs.titles(), QStringList({"Read"}));
        QCOMPARE(dialogs.texts(), QStringList({refusal}));
        // A refused field stops the click before anything is sent: neither the ID nor the code is
        // set, and no read goes out.
        QVERIFY(link.events.isEmpty());
        QCOMPARE(ids.count(), 0);
    }
    QVERIFY(dialogs.unexpected().isEmpty());
}

// The second button only emits a signal with the code and the address. An address that is not a
// number brings up a box and emits nothing.
void tst_testdialog::request()
{
    TestDialog dialog;
    QSignalSpy requests(&dialog, &TestDialog::requestUnit);
    child<QLineEdit>(&dialog, QStringLiteral("lineEdit"))->setText(QStringLiteral("512"));
    child<QPushButton>(&dialog, QStringLiteral("pushButton_2"))->click();
    QCOMPARE(requests.count(), 1);
    // 500 is the same code that readAsBuilt() sees set before a read.
    QCOMPARE(requests.at(0), QVariantList({500, 512}));

    ModalDialogHelper dialogs;
    dialogs.answerMessageBox(QMessageBox::Ok);
    child<QLineEdit>(&dialog, QStringLiteral("lineEdit"))->setText(QStringLiteral("x"));
    child<QPushButton>(&dialog, QStringLiteral("pushButton_2"))->click();
    QVERIFY(dialogs.waitAnswered());
    QCOMPARE(dialogs.titles(), QStringList({"Request"}));
    QCOMPARE(requests.count(), 1);
}

void tst_testdialog::replyLines_data()
{
    QTest::addColumn<QModbusDataUnit>("unit");
    QTest::addColumn<bool>("failed");
    QTest::addColumn<QString>("line");

    // The vector type is written out because a bare {5} could also be taken as a count of 5
    // without values.
    QTest::newRow("one value") << QModbusDataUnit(QModbusDataUnit::HoldingRegisters, 200, QVector<quint16>{5}) << false
                               << "A: 200 L: 1 Data: 5";
    // Only the first value is shown, while L gives the count of all.
    QTest::newRow("first of several") << QModbusDataUnit(QModbusDataUnit::InputRegisters, 3, {65535, 2}) << false
                                      << "A: 3 L: 2 Data: 65535";
    QTest::newRow("no values") << QModbusDataUnit(QModbusDataUnit::HoldingRegisters, 200, QVector<quint16>())
                               << false << "A: 200 L: 0 Data: 0";
    // A unit that claims four values but holds none: the line shows the claimed count and 0 as
    // data, without reaching into the empty list.
    QModbusDataUnit claimed(QModbusDataUnit::HoldingRegisters, 7, QVector<quint16>());
    claimed.setValueCount(4);
    QTest::newRow("count without values") << claimed << false << "A: 7 L: 4 Data: 0";
    // Here the last argument is a count, not a value: eight coils from address 16.
    QTest::newRow("failed read") << QModbusDataUnit(QModbusDataUnit::Coils, 16, 8) << true
                                 << "A: 16 L: 8 Ошибка чтения";
}

void tst_testdialog::replyLines()
{
    QFETCH(QModbusDataUnit, unit);
    QFETCH(bool, failed);
    QFETCH(QString, line);

    TestDialog dialog;
    // An ordinary reply comes first, to show that the next line is added below it and does not
    // replace it.
    dialog.setDataUnit(QModbusDataUnit(QModbusDataUnit::HoldingRegisters, 1, QVector<quint16>{1}));
    if (failed)
        dialog.readFailed(unit);
    else
        dialog.setDataUnit(unit);
    QCOMPARE(listLines(dialog), QStringList({"A: 1 L: 1 Data: 1", line}));
}

QTEST_MAIN(tst_testdialog)
#include "tst_testdialog.moc"
