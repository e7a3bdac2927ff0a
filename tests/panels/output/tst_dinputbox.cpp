/*
 * Exercises DInputBox, a box of up to 32 discrete inputs, against a recorded link. Its constructor
 * takes the input count, the start address and a flag that lets the count choose the panel code. A
 * read goes out as a code event followed by a DI request, and a fitting reply ends up in three
 * places that must agree: the inputs() word, the LEDs and the title. Manual reads, refused
 * replies, the poll interval and the skipping of ticks are each covered, with ticks called by hand
 * where their number matters.
 */
#include <QtTest>

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "dialogfixture.h"
#include "dinputbox.h"
#include "modaldialoghelper.h"
#include "panelrecorder.h"
#include "qleddata.h"
#include "qledpasive.h"
#include "registerpoll.h"

// Needed for the "reply" column: test data travels in QVariant, which must know the type.
Q_DECLARE_METATYPE(QModbusDataUnit)

namespace {

QLedData *led(DInputBox &box, int n)
{
    return child<QLedData>(&box, QStringLiteral("led%1").arg(n));
}

QString title(DInputBox &box)
{
    return child<QLabel>(&box, "lbTitle")->text();
}

// The inputs shown on, as bits.
quint32 shown(DInputBox &box, int count)
{
    // Bit n stands for LED n. A gray LED counts as 0 just like one that is off, so tests that care
    // about unread lamps check StateDisabled separately.
    quint32 word = 0;
    for (int n = 0; n < count; ++n) {
        if (led(box, n)->state() == QLedData::StateOn)
            word |= 1u << n;
    }
    return word;
}

// Carries one 16-bit value per input, 0 or 1, not inputs packed into bits. Twenty inputs therefore
// take twenty values.
QModbusDataUnit discrete(int start, QVector<quint16> values)
{
    return QModbusDataUnit(QModbusDataUnit::DiscreteInputs, start, values);
}

} // namespace

class tst_DInputBox : public QObject
{
    Q_OBJECT

private slots:
    void panelCode_data()
    {
        QTest::addColumn<int>("count");
        QTest::addColumn<bool>("byCount");
        QTest::addColumn<QStringList>("events");

        // Without the flag the code is 102 whatever the count. With it, 16, 18 and 20 inputs give
        // 110, 111 and 112, and 2 gives 102.
        QTest::newRow("fixed") << 16 << false << QStringList{"code 102", "read DI 0000 x16"};
        QTest::newRow("fixed, 3 inputs") << 3 << false << QStringList{"code 102", "read DI 0000 x3"};
        QTest::newRow("by count 2") << 2 << true << QStringList{"code 102", "read DI 0000 x2"};
        QTest::newRow("by count 16") << 16 << true << QStringList{"code 110", "read DI 0000 x16"};
        QTest::newRow("by count 18") << 18 << true << QStringList{"code 111", "read DI 0000 x18"};
        QTest::newRow("by count 20") << 20 << true << QStringList{"code 112", "read DI 0000 x20"};
        // A count with no code of its own still reads; only the code event is left out.
        QTest::newRow("by count 8: none") << 8 << true << QStringList{"read DI 0000 x8"};
        // 40 is cut to 32, which is also as many inputs as the 32-bit word can hold.
        QTest::newRow("count bounded") << 40 << false << QStringList{"code 102", "read DI 0000 x32"};
    }

    void panelCode()
    {
        QFETCH(int, count);
        QFETCH(bool, byCount);
        QFETCH(QStringList, events);
        DInputBox box(count, 0, byCount);
        PanelRecorder link(&box);
        link.answering = false;
        auto *btPoll = child<QPushButton>(&box, "btPoll");
        QCOMPARE(btPoll->text(), QStringLiteral(" Опрос "));
        btPoll->click();
        QCOMPARE(link.events, events);
    }

    // Inputs 0 and 19 of the box at 32 are on: its lamps and its title.
    void readShowsInputs()
    {
        DInputBox box(20, 32, true);
        PanelRecorder link(&box);
        // Before a read: gray lamps and no word.
        QCOMPARE(title(box), QStringLiteral("   (Discrete Input 20) Дискретныe входы  (-)  -"));
        for (int n = 0; n < 20; ++n)
            QCOMPARE(led(box, n)->state(), int(QLedData::StateDisabled));
        // The recorder is filled from address 32, where this box starts. The event shows that
        // address in hex, as DI 0020.
        for (int n = 0; n < 20; ++n)
            link.discrete.insert(32 + n, n == 0 || n == 19 ? 1 : 0);
        auto *ledPoll = child<QLedPasive>(&box, "ledPoll");
        QCOMPARE(ledPoll->state(), int(QLedPasive::StateOff));

        child<QPushButton>(&box, "btPoll")->click();
        // The lamp flips when the read is sent, before any reply, which is why the second click
        // below turns it off.
        QCOMPARE(ledPoll->state(), int(QLedPasive::StateOn));
        // Inputs 0 and 19 give 1 + 0x80000 = 0x80001, or 524289 in the title's decimal part.
        QTRY_COMPARE(box.inputs(), quint32(0x80001));
        QCOMPARE(link.events, QStringList({"code 112", "read DI 0020 x20"}));
        QCOMPARE(title(box), QStringLiteral("   (Discrete Input 20) Дискретныe входы  (524289)  0x80001"));
        QCOMPARE(shown(box, 20), quint32(0x80001));
        // All 32 LEDs exist even in a 20-input box. The twelve beyond the count must stay gray and
        // keep their plain numbers after a reply.
        for (int n = 20; n < 32; ++n) {
            QCOMPARE(led(box, n)->state(), int(QLedData::StateDisabled));
            QCOMPARE(led(box, n)->text(), QString::number(n));
        }

        // All off again.
        for (int n = 0; n < 20; ++n)
            link.discrete[32 + n] = 0;
        child<QPushButton>(&box, "btPoll")->click();
        QCOMPARE(ledPoll->state(), int(QLedPasive::StateOff));
        QTRY_COMPARE(title(box), QStringLiteral("   (Discrete Input 20) Дискретныe входы  (0)  0x0"));
        QCOMPARE(shown(box, 20), quint32(0));

        // A failed read leaves no input standing.
        link.setReply(QModbusDataUnit::DiscreteInputs, 32, PanelRecorder::Fail);
        child<QPushButton>(&box, "btPoll")->click();
        QTRY_COMPARE(title(box), QStringLiteral("   (Discrete Input 20) Дискретныe входы  (-)  -"));
        QCOMPARE(led(box, 0)->state(), int(QLedData::StateDisabled));
    }

    void repliesThatDoNotFit_data()
    {
        QTest::addColumn<QModbusDataUnit>("reply");
        QVector<quint16> all(20, 1);
        // The reply must have exactly the 20 values asked for, so 19 and 21 are both refused. All
        // values are 1, so taking any part of them would change the word from 8.
        QTest::newRow("short") << discrete(32, QVector<quint16>(19, 1));
        QTest::newRow("long") << discrete(32, QVector<quint16>(21, 1));
        // The right length at start 0, while this box reads from 32: replies meant for another box
        // must not land here.
        QTest::newRow("other address: the 2-input box") << discrete(0, all);
        QTest::newRow("other type") << QModbusDataUnit(QModbusDataUnit::Coils, 32, all);
        QTest::newRow("empty") << discrete(32, {});
    }

    void repliesThatDoNotFit()
    {
        QFETCH(QModbusDataUnit, reply);
        DInputBox box(20, 32, true);
        PanelRecorder link(&box);
        QVector<quint16> values(20, 0);
        // Only input 3 is on, which makes the word 1 << 3 = 8.
        values[3] = 1;
        link.reply(discrete(32, values));
        QCOMPARE(box.inputs(), quint32(8));
        const QString before = title(box);

        link.reply(reply);
        QCOMPARE(box.inputs(), quint32(8));
        QCOMPARE(shown(box, 20), quint32(8));
        QCOMPARE(title(box), before);
    }

    void interval_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("taken");
        QTest::newRow("zero") << "0" << false;
        QTest::newRow("negative") << "-5" << false;
        QTest::newRow("letters") << "abc" << false;
        QTest::newRow("empty") << "" << false;
        // The interval must be a whole number; 100.5 is refused, not cut to 100.
        QTest::newRow("fraction") << "100.5" << false;
        QTest::newRow("below 50") << "49" << false;
        QTest::newRow("50") << "50" << true;
        QTest::newRow("1000") << "1000" << true;
    }

    void interval()
    {
        QFETCH(QString, text);
        QFETCH(bool, taken);
        DInputBox box(16, 0, false);
        PanelRecorder link(&box);
        link.answering = false;
        ModalDialogHelper dialogs;
        if (!taken)
            dialogs.answerMessageBox(QMessageBox::Ok);
        child<QLineEdit>(&box, "edInterval")->setText(text);
        auto *chkAuto = child<QCheckBox>(&box, "chkAuto");
        chkAuto->click();
        if (!taken)
            QVERIFY(dialogs.waitAnswered());
        QCOMPARE(box.polling(), taken);
        QCOMPARE(chkAuto->isChecked(), taken);
        if (taken) {
            QCOMPARE(box.findChild<RegisterPoll *>()->period(), text.toInt());
            chkAuto->click();
            QVERIFY(!box.polling());
        } else {
            QCOMPARE(dialogs.titles(), QStringList{"Авто опрос"});
            QCOMPARE(dialogs.texts(), QStringList{"Интервал опроса должен быть целым числом не меньше 50 мс"});
        }
        // Holds for accepted intervals too: ticking the box sends nothing by itself, and the poll
        // is switched off again before a tick could come.
        QCOMPARE(link.events, QStringList());
        QCOMPARE(dialogs.unexpected(), QStringList());
    }

    // A poll read left unanswered holds up four ticks; the fifth reads
    // again. The lamp blinks only with reads that go out.
    void unansweredPollSkipsFourTicks()
    {
        DInputBox box(16, 0, true);
        PanelRecorder link(&box);
        link.answering = false;
        auto *poll = box.findChild<RegisterPoll *>();
        auto *ledPoll = child<QLedPasive>(&box, "ledPoll");
        // The poll is never started here. Its tick() is called by hand, so no timer can add ticks
        // to the counts.
        QVERIFY(poll);

        poll->tick();
        QCOMPARE(link.reads.size(), 1);
        QCOMPARE(ledPoll->state(), int(QLedPasive::StateOn));
        for (int n = 0; n < 4; ++n)
            poll->tick();
        QCOMPARE(link.reads.size(), 1);
        QCOMPARE(ledPoll->state(), int(QLedPasive::StateOn));
        poll->tick();
        // Six ticks so far have made two reads, the first and the sixth. The lamp flipped once for
        // each and is off again.
        QCOMPARE(link.reads, QStringList({"DI 0000 x16", "DI 0000 x16"}));
        QCOMPARE(link.events.first(), QStringLiteral("code 110"));
        QCOMPARE(ledPoll->state(), int(QLedPasive::StateOff));

        // An answer (or a failure) frees the next tick at once.
        link.reply(discrete(0, QVector<quint16>(16, 1)));
        QCOMPARE(box.inputs(), quint32(0xFFFF));
        poll->tick();
        QCOMPARE(link.reads.size(), 3);
        // Fails the third read, and the next tick sends the fourth without skipping any: a failure
        // ends the wait just as a reply does.
        link.fail(discreteInputsUnitFor(0, 16));
        poll->tick();
        QCOMPARE(link.reads.size(), 4);
    }

private:
    // The cast to quint16 picks the QModbusDataUnit constructor that takes a size rather than a
    // list of values.
    static QModbusDataUnit discreteInputsUnitFor(int start, int count)
    {
        return QModbusDataUnit(QModbusDataUnit::DiscreteInputs, start, quint16(count));
    }
};

QTEST_MAIN(tst_DInputBox)
#include "tst_dinputbox.moc"
