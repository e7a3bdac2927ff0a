/*
 * Checks how the DIN_Modul panel turns one input register into two rows of eight lamps: the low
 * byte drives the inputs and the high byte the alarms. PanelRecorder plays the module, either
 * answering reads from link.input or leaving them open until the test replies. The lamps() helper
 * folds the whole panel into one string, so each step compares everything shown and not just the
 * lamp it is about. The poll is driven by calling tick() directly.
 */
#include <QtTest>

#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>

#include "dialogfixture.h"
#include "din_modul.h"
#include "modaldialoghelper.h"
#include "panelrecorder.h"
#include "qledpasive.h"
#include "registerpoll.h"

// Makes the type known to QVariant, which addColumn and QFETCH need for the "unit" column below.
Q_DECLARE_METATYPE(QModbusDataUnit)

namespace {

QLedPasive *input(DIN_Modul &panel, int n)
{
    return child<QLedPasive>(&panel, QStringLiteral("ledInput%1").arg(n));
}

QLedPasive *alarm(DIN_Modul &panel, int n)
{
    return child<QLedPasive>(&panel, QStringLiteral("ledAlarm%1").arg(n));
}

QChar lamp(QLedPasive *led)
{
    // The unread state is tested first, because isOn() alone can only tell green from orange.
    return led->state() == QLedPasive::StateDisabled ? '-' : led->isOn() ? 'G' : 'O';
}

// "G" green, "O" orange, "-" gray (unread) per lamp, then the alarm texts.
QString lamps(DIN_Modul &panel)
{
    // Eight input letters, a space, eight alarm letters, then the eight alarm texts, each with a
    // space before it.
    QString s;
    for (int n = 0; n < 8; ++n)
        s += lamp(input(panel, n));
    s += ' ';
    for (int n = 0; n < 8; ++n)
        s += lamp(alarm(panel, n));
    for (int n = 0; n < 8; ++n)
        s += ' ' + alarm(panel, n)->text();
    return s;
}

} // namespace

class tst_DIN_Modul : public QObject
{
    Q_OBJECT

private slots:
    void reply_data()
    {
        QTest::addColumn<quint16>("word");
        QTest::addColumn<QString>("shown");
        // Low byte 0x81 has bits 0 and 7, so inputs 0 and 7 are green. High byte 0x03 has bits 0
        // and 1, so alarms 0 and 1 are green and read ERR in place of their numbers.
        QTest::newRow("0x0381") << quint16(0x0381) << "GOOOOOOG GGOOOOOO ERR ERR 2 3 4 5 6 7";
        QTest::newRow("0x0000") << quint16(0x0000) << "OOOOOOOO OOOOOOOO 0 1 2 3 4 5 6 7";
        QTest::newRow("0xFF00") << quint16(0xFF00) << "OOOOOOOO GGGGGGGG ERR ERR ERR ERR ERR ERR ERR ERR";
    }

    void reply()
    {
        QFETCH(quint16, word);
        QFETCH(QString, shown);
        DIN_Modul panel;
        PanelRecorder link(&panel);
        link.input = {{0, word}};
        // Nothing is known before the read.
        QCOMPARE(lamps(panel), QStringLiteral("-------- -------- 0 1 2 3 4 5 6 7"));
        child<QPushButton>(&panel, "btRead")->click();
        // The reply may arrive after click() has returned, so the lamps are compared only once the
        // link is idle.
        QVERIFY(link.waitIdle());
        QCOMPARE(link.events, QStringList({"code 133", "read IR 0000 x1"}));
        QCOMPARE(lamps(panel), shown);

        // An alarm that clears shows its number again.
        link.input[0] = 0x0001;
        child<QPushButton>(&panel, "btRead")->click();
        QVERIFY(link.waitIdle());
        QCOMPARE(lamps(panel), QStringLiteral("GOOOOOOO OOOOOOOO 0 1 2 3 4 5 6 7"));

        // A failed read leaves no state standing.
        link.setReply(QModbusDataUnit::InputRegisters, 0, PanelRecorder::Fail);
        child<QPushButton>(&panel, "btRead")->click();
        QVERIFY(link.waitIdle());
        QCOMPARE(lamps(panel), QStringLiteral("-------- -------- 0 1 2 3 4 5 6 7"));
    }

    void repliesThatDoNotFit_data()
    {
        QTest::addColumn<QModbusDataUnit>("unit");
        QTest::newRow("empty") << QModbusDataUnit(QModbusDataUnit::InputRegisters, 0, 0);
        QTest::newRow("other address") << QModbusDataUnit(QModbusDataUnit::InputRegisters, 1, QVector<quint16>{0xFFFF});
        QTest::newRow("holding") << QModbusDataUnit(QModbusDataUnit::HoldingRegisters, 0, QVector<quint16>{0xFFFF});
    }

    void repliesThatDoNotFit()
    {
        QFETCH(QModbusDataUnit, unit);
        DIN_Modul panel;
        PanelRecorder link(&panel);
        // A known pattern goes in first, so a bad reply shows up whether it is wrongly taken or
        // wrongly blanks the lamps.
        link.reply(QModbusDataUnit(QModbusDataUnit::InputRegisters, 0, QVector<quint16>{0x0381}));
        const QString before = lamps(panel);
        link.reply(unit);
        QCOMPARE(lamps(panel), before);
    }

    // The poll: refused periods, four ticks held up by an unanswered read,
    // the lamp blinking with each read and orange once switched off.
    void poll()
    {
        DIN_Modul panel;
        PanelRecorder link(&panel);
        link.answering = false;
        ModalDialogHelper dialogs;
        auto *chk = child<QCheckBox>(&panel, "chkAuto");
        auto *ed = child<QLineEdit>(&panel, "edReadTime");
        auto *ledPoll = child<QLedPasive>(&panel, "ledPoll");

        // Each round relies on the refusal having unticked the box. If it stayed ticked, the next
        // click would switch the poll off and never test the new text.
        for (const char *text : {"0", "-5", "abc", "49"}) {
            dialogs.answerMessageBox(QMessageBox::Ok);
            ed->setText(QString::fromLatin1(text));
            chk->click();
            QVERIFY(dialogs.waitAnswered());
            QVERIFY(!chk->isChecked());
            QVERIFY(!panel.polling());
            dialogs.clear();
        }
        ed->setText(QStringLiteral("50"));
        chk->click();
        QVERIFY(panel.polling());
        QCOMPARE(panel.findChild<RegisterPoll *>()->period(), 50);

        // No event loop runs between these calls, so the started 50 ms timer adds no ticks of its
        // own and the counts are exact.
        auto *poll = panel.findChild<RegisterPoll *>();
        poll->tick();
        QCOMPARE(ledPoll->state(), int(QLedPasive::StateOn));
        for (int n = 0; n < 4; ++n)
            poll->tick();
        QCOMPARE(link.reads.size(), 1);
        QCOMPARE(ledPoll->state(), int(QLedPasive::StateOn));
        // The sixth tick gives up waiting and sends the second read, which flips the lamp from on
        // to off.
        poll->tick();
        QCOMPARE(link.reads, QStringList({"IR 0000 x1", "IR 0000 x1"}));
        QCOMPARE(ledPoll->state(), int(QLedPasive::StateOff));
        // Skipped again, as the second read is now the open one, so the lamp keeps its state.
        poll->tick();
        QCOMPARE(ledPoll->state(), int(QLedPasive::StateOff));

        link.reply(QModbusDataUnit(QModbusDataUnit::InputRegisters, 0, QVector<quint16>{1}));
        poll->tick();
        QCOMPARE(ledPoll->state(), int(QLedPasive::StateOn));
        // The lamp was on after the last read, so off here shows that stopping the poll resets it.
        // The inputs last read stay on show.
        chk->click();
        QVERIFY(!panel.polling());
        QCOMPARE(ledPoll->state(), int(QLedPasive::StateOff));
        QCOMPARE(lamps(panel).left(8), QStringLiteral("GOOOOOOO"));
        QCOMPARE(dialogs.unexpected(), QStringList());
    }
};

QTEST_MAIN(tst_DIN_Modul)
#include "tst_din_modul.moc"
