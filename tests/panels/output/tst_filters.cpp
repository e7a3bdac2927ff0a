/*
 * Tests the Filters panel on its own, with a PanelRecorder in place of the module. What the panel
 * sends is kept in link.events as text, and replies or failures are handed in by the tests, so
 * lamps, read-out and request order can be checked without a port. The tests build their own
 * panel, attach the recorder before the first click and find widgets by object name. Bank 0 is
 * held to registers from 0x220 and bank 1 to registers from 0x230, one register per channel.
 */
#include <QtTest>

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>

#include "dialogfixture.h"
#include "filters.h"
#include "modaldialoghelper.h"
#include "panelrecorder.h"
#include "qleddata.h"
#include "qtagbutton.h"

// Lets QVariant carry the unit; the macro has to stand at global scope, so it cannot move into the
// namespace below.
Q_DECLARE_METATYPE(QModbusDataUnit)

namespace {

// Bank and channel both count from zero: led(tab, 1, 2) finds "led1_2".
QLedData *led(Filters &tab, int bank, int n)
{
    return child<QLedData>(&tab, QStringLiteral("led%1_%2").arg(bank).arg(n));
}

void click(Filters &tab, const char *button)
{
    child<QTagButton>(&tab, QString::fromLatin1(button))->click();
}

// The expected event for a write that puts the same value into `count` registers in a row:
// writeOf(0x230, 2, 0) gives "write HR 0230=0000=0000".
QString writeOf(int address, int count, int value)
{
    QString s = "write HR " + hex4(address);
    for (int i = 0; i < count; ++i)
        s += "=" + hex4(value);
    return s;
}

} // namespace

// QtTest pairs a slot with its _data twin by name, so the two have to be renamed together or
// QFETCH finds no column.
class tst_Filters : public QObject
{
    Q_OBJECT

private slots:
    void construction_data()
    {
        QTest::addColumn<int>("channels");
        QTest::newRow("2") << 2;
        QTest::newRow("8") << 8;
        QTest::newRow("16") << 16;
    }

    void construction()
    {
        QFETCH(int, channels);
        Filters tab(channels);
        PanelRecorder link(&tab);
        QCOMPARE(comboItems(child<QComboBox>(&tab, "cbChanelNo")).size(), channels);
        for (int bank = 0; bank < 2; ++bank) {
            for (int n = 0; n < 16; ++n) {
                // A bank has 16 lamps whatever the module: with 8 channels, lamps 0..7 are off and
                // 8..15 disabled. The casts give both sides of QCOMPARE one type.
                QCOMPARE(led(tab, bank, n)->state(), n < channels ? int(QLedData::StateOff) : int(QLedData::StateDisabled));
                // No value before the module has told one.
                QCOMPARE(led(tab, bank, n)->text(), QStringLiteral("-"));
            }
        }
        // Nothing to write but what the user types.
        QCOMPARE(child<QLineEdit>(&tab, "edValue0")->text(), QString());
        QCOMPARE(child<QLineEdit>(&tab, "edValue1")->text(), QString());
        // Nothing is read on its own.
        QCOMPARE(link.events, QStringList());
    }

    void readBank_data()
    {
        QTest::addColumn<QString>("button");
        QTest::addColumn<int>("bank");
        QTest::newRow("LOW") << "btRead0" << 0x220;
        QTest::newRow("HIGH") << "btRead1" << 0x230;
    }

    void readBank()
    {
        QFETCH(QString, button);
        QFETCH(int, bank);
        Filters tab(16);
        PanelRecorder link(&tab);
        link.answering = false;
        click(tab, qPrintable(button));
        // The whole list is compared, so the order counts and an extra event fails the test too.
        QCOMPARE(link.events, QStringList({"code 50", "read HR " + hex4(bank) + " x16"}));
    }

    // The two kinds of write differ in order: a single channel is written ahead of "code 50", a
    // whole bank after it. Both end with a read of the full bank. A channel's address is the
    // bank's start plus its index, 0x220 + 3 = 0x223.
    void writes_data()
    {
        QTest::addColumn<int>("channels");
        QTest::addColumn<QString>("button");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("events");

        QTest::newRow("channel 3, logic 0") << 16 << "btWriteChanel0" << "200"
                                            << QStringList{writeOf(0x223, 1, 200), "code 50", "read HR 0220 x16"};
        QTest::newRow("channel 3, logic 1") << 8 << "btWriteChanel1" << "255"
                                            << QStringList{writeOf(0x233, 1, 255), "code 50", "read HR 0230 x8"};
        QTest::newRow("all, logic 0") << 16 << "btWriteAll0" << "200"
                                      << QStringList{"code 50", writeOf(0x220, 16, 200), "read HR 0220 x16"};
        // Blanks around the number are accepted and zero is a value like any other. Two channels
        // make both the write and the read two registers long.
        QTest::newRow("all, logic 1, zero") << 2 << "btWriteAll1" << " 0 "
                                            << QStringList{"code 50", writeOf(0x230, 2, 0), "read HR 0230 x2"};
    }

    void writes()
    {
        QFETCH(int, channels);
        QFETCH(QString, button);
        QFETCH(QString, text);
        QFETCH(QStringList, events);
        Filters tab(channels);
        PanelRecorder link(&tab);
        link.answering = false;
        // A two-channel panel has no index 3, so that row stays at 0; it writes the whole bank,
        // and the choice does not show in its events.
        child<QComboBox>(&tab, "cbChanelNo")->setCurrentIndex(channels > 3 ? 3 : 0);
        // The last digit of the button's name is the bank, and it also picks the field:
        // "btWriteAll1" goes with "edValue1".
        child<QLineEdit>(&tab, button.endsWith('0') ? "edValue0" : "edValue1")->setText(text);
        click(tab, qPrintable(button));
        QCOMPARE(link.events, events);
    }

    // Two buttons by seven texts give 14 rows. 256 is the first value too large, and "0x10" shows
    // that hexadecimal input is refused although the lamps display it. The buttons are of
    // different banks, so both fields are covered.
    void refusedValues_data()
    {
        QTest::addColumn<QString>("button");
        QTest::addColumn<QString>("text");
        for (const char *button : {"btWriteChanel0", "btWriteAll1"}) {
            for (const char *text : {"300", "256", "-1", "abc", "", "0x10", "1.5"})
                QTest::addRow("%s %s", button, text) << QString::fromLatin1(button) << QString::fromLatin1(text);
        }
    }

    // Anything but a whole number 0..255 sends nothing.
    void refusedValues()
    {
        QFETCH(QString, button);
        QFETCH(QString, text);
        Filters tab(16);
        PanelRecorder link(&tab);
        ModalDialogHelper dialogs;
        // Set up before the click, because a modal box may keep click() from returning until it is
        // answered.
        dialogs.answerMessageBox(QMessageBox::Ok);
        child<QLineEdit>(&tab, button.endsWith('0') ? "edValue0" : "edValue1")->setText(text);
        click(tab, qPrintable(button));
        // The events are looked at only once the box is answered, so a request sent after the
        // message would be caught as well.
        QVERIFY(dialogs.waitAnswered());
        QCOMPARE(dialogs.titles(), QStringList{"Фильтры"});
        QCOMPARE(dialogs.texts(), QStringList{"Значение фильтра должно быть целым числом от 0 до 255"});
        QCOMPARE(link.events, QStringList());
    }

    // Replies fill their bank in hexadecimal; a click tells the value and
    // picks the channel; a gray lamp picks nothing.
    void repliesAndClicks()
    {
        Filters tab(16);
        PanelRecorder link(&tab);
        link.answering = false;
        auto *lbFilter = child<QLabel>(&tab, "lbFilter");
        auto *chooser = child<QComboBox>(&tab, "cbChanelNo");

        // Before any reply a lamp picks its channel and tells no value.
        QTest::mouseClick(led(tab, 0, 5), Qt::LeftButton);
        // The number in the read-out is the bank, not the channel: lamp 5 of bank 0 reads "Фильтр
        // 0", and the 5 shows only in currentChanel().
        QCOMPARE(lbFilter->text(), QStringLiteral("  Фильтр 0: -"));
        QCOMPARE(tab.currentChanel(), 5);

        // Two values for a bank of 16: lamps 0 and 1 are filled, while lamp 2 and the whole of
        // bank 0 keep "-".
        link.reply(QModbusDataUnit(QModbusDataUnit::HoldingRegisters, 0x230, QVector<quint16>{255, 0x1F}));
        QCOMPARE(led(tab, 1, 0)->text(), QStringLiteral("0xFF"));
        QCOMPARE(led(tab, 1, 1)->text(), QStringLiteral("0x1F"));
        QCOMPARE(led(tab, 1, 2)->text(), QStringLiteral("-"));
        QCOMPARE(led(tab, 0, 0)->text(), QStringLiteral("-"));
        QTest::mouseClick(led(tab, 1, 0), Qt::LeftButton);
        // The same value is hexadecimal on the lamp, 0xFF, and decimal in the read-out, 255.
        QCOMPARE(lbFilter->text(), QStringLiteral("  Фильтр 1: 255"));
        // The chooser stood at 5 since the first click, so 0 here proves that the lamp moved it.
        QCOMPARE(chooser->currentIndex(), 0);
        QCOMPARE(tab.currentChanel(), 0);

        // Replies that are not a bank's change nothing.
        const QVector<quint16> sevens(16, 7);
        // 0x221 lies inside bank 0 but is not its start; the unit after it has the right address
        // but the wrong register type. Both carry 16 values, so the length is no reason to drop
        // them.
        link.reply(QModbusDataUnit(QModbusDataUnit::HoldingRegisters, 0x221, sevens));
        link.reply(QModbusDataUnit(QModbusDataUnit::InputRegisters, 0x220, sevens));
        for (int n = 0; n < 16; ++n)
            QCOMPARE(led(tab, 0, n)->text(), QStringLiteral("-"));
        // A long reply fills no more than the channels.
        link.reply(QModbusDataUnit(QModbusDataUnit::HoldingRegisters, 0x220, QVector<quint16>(20, 9)));
        QCOMPARE(led(tab, 0, 15)->text(), QStringLiteral("0x9"));
        // An empty one and a failed read leave no value standing.
        link.reply(QModbusDataUnit(QModbusDataUnit::HoldingRegisters, 0x220, 0));
        // Bank 0 is emptied by its own reply alone: bank 1 still shows 0xFF.
        QCOMPARE(led(tab, 0, 15)->text(), QStringLiteral("-"));
        QCOMPARE(led(tab, 1, 0)->text(), QStringLiteral("0xFF"));
        // The failure carries the request that failed, and its address 0x230 tells which bank
        // loses its values.
        link.fail(QModbusDataUnit(QModbusDataUnit::HoldingRegisters, 0x230, 16));
        QCOMPARE(led(tab, 1, 0)->text(), QStringLiteral("-"));
        QTest::mouseClick(led(tab, 1, 0), Qt::LeftButton);
        QCOMPARE(lbFilter->text(), QStringLiteral("  Фильтр 1: -"));
    }

    // With two channels, lamp 1 of bank 1 is live and picks index 1; lamp 9 of bank 0 is gray. Its
    // click turns the read-out to "xx" but leaves the index alone.
    void grayLampKeepsChannel()
    {
        Filters tab(2);
        PanelRecorder link(&tab);
        link.answering = false;
        QTest::mouseClick(led(tab, 1, 1), Qt::LeftButton);
        QTest::mouseClick(led(tab, 0, 9), Qt::LeftButton);
        QCOMPARE(child<QLabel>(&tab, "lbFilter")->text(), QStringLiteral("xx"));
        QCOMPARE(child<QComboBox>(&tab, "cbChanelNo")->currentIndex(), 1);
        child<QLineEdit>(&tab, "edValue0")->setText(QStringLiteral("0"));
        click(tab, "btWriteChanel0");
        // The bank comes from the button, not from the lamp last clicked: channel 1 was picked in
        // bank 1, yet the write goes to 0x220 + 1. Only the first event matters here, as a
        // single-channel write leads its list.
        QCOMPARE(link.events.first(), writeOf(0x221, 1, 0));
    }
};

// The class with Q_OBJECT is defined in a .cpp, so its moc output has to be included here, after
// the class.
QTEST_MAIN(tst_Filters)
#include "tst_filters.moc"
