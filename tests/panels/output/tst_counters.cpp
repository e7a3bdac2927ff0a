/*
 * Drives a Counters tab with no module behind it. PanelRecorder takes the tab's requests, logs
 * them as text events and passes replies or failures back when a test calls for them. With
 * link.answering off, a request stays open until the test settles it, so the checks can look at
 * the state in between. Results are read from the LED texts, the event list and the state of the
 * poll.
 */
#include <QtTest>

#include <QCheckBox>
#include <QLineEdit>

#include "counters.h"
#include "dialogfixture.h"
#include "modaldialoghelper.h"
#include "panelrecorder.h"
#include "qleddata.h"
#include "qtagbutton.h"
#include "registerpoll.h"

namespace {

// Uses findChild rather than child so that a missing LED comes back as null: resetChosenCounter
// needs that to see that an 8-channel tab has no led8 to led15.
QLedData *led(Counters &tab, int n)
{
    return tab.findChild<QLedData *>(QStringLiteral("led%1").arg(n));
}

} // namespace

class tst_Counters : public QObject
{
    Q_OBJECT

private slots:
    void resetChosenCounter_data()
    {
        QTest::addColumn<int>("channels");
        QTest::addColumn<int>("clicked");   // -1: no click
        QTest::addColumn<QStringList>("events");
        // The register cleared is 0x210 plus the chosen channel, so LED 5 gives 0x215. The read
        // that follows covers all channels, not just the cleared one.
        QTest::newRow("16, LED 5") << 16 << 5 << QStringList{"write HR 0215=0000", "code 60", "read HR 0210 x16"};
        QTest::newRow("8, LED 7") << 8 << 7 << QStringList{"write HR 0217=0000", "code 60", "read HR 0210 x8"};
        QTest::newRow("no click: channel 0") << 8 << -1 << QStringList{"write HR 0210=0000", "code 60", "read HR 0210 x8"};
    }

    void resetChosenCounter()
    {
        QFETCH(int, channels);
        QFETCH(int, clicked);
        QFETCH(QStringList, events);
        Counters tab(channels);
        PanelRecorder link(&tab);
        link.answering = false;
        // Tries 16 names whatever the channel count, so a surplus LED fails the test as well as a
        // missing one.
        for (int n = 0; n < 16; ++n)
            QCOMPARE(led(tab, n) != nullptr, n < channels);
        if (clicked >= 0)
            QTest::mouseClick(led(tab, clicked), Qt::LeftButton);
        // qMax turns the -1 of "no click" into 0, the counter a new tab has chosen.
        QCOMPARE(child<QLineEdit>(&tab, "edCurCounter")->text(), QString::number(qMax(clicked, 0)));
        child<QTagButton>(&tab, "btResetCounter")->click();
        QCOMPARE(link.events, events);
    }

    void replies()
    {
        Counters tab(16);
        PanelRecorder link(&tab);
        link.answering = false;
        // No number before the module has told one.
        QCOMPARE(led(tab, 2)->text(), QStringLiteral("-"));
        // A short reply: the counters it lacks stay unread.
        link.reply(QModbusDataUnit(QModbusDataUnit::HoldingRegisters, 0x210, QVector<quint16>{0, 0x1F, 4660}));
        // Texts are unpadded upper-case hex: 0x1F stays two digits and 4660 becomes 0x1234.
        QCOMPARE(led(tab, 0)->text(), QStringLiteral("0x0"));
        QCOMPARE(led(tab, 1)->text(), QStringLiteral("0x1F"));
        QCOMPARE(led(tab, 2)->text(), QStringLiteral("0x1234"));
        QCOMPARE(led(tab, 3)->text(), QStringLiteral("-"));

        // Only a holding reply at the counters is shown.
        const QVector<quint16> ones(16, 0xFFFF);
        // First the right type at a wrong start, then the right start with a wrong type. Taking
        // either would put 0xFFFF in place of 0x1234.
        link.reply(QModbusDataUnit(QModbusDataUnit::HoldingRegisters, 0x220, ones));
        link.reply(QModbusDataUnit(QModbusDataUnit::InputRegisters, 0x210, ones));
        QCOMPARE(led(tab, 2)->text(), QStringLiteral("0x1234"));
        QCOMPARE(led(tab, 15)->text(), QStringLiteral("-"));

        // A failed read leaves no count standing.
        link.fail(QModbusDataUnit(QModbusDataUnit::HoldingRegisters, 0x210, 16));
        QCOMPARE(led(tab, 2)->text(), QStringLiteral("-"));
    }

    void interval_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("taken");
        QTest::newRow("zero") << "0" << false;
        QTest::newRow("negative") << "-5" << false;
        QTest::newRow("letters") << "abc" << false;
        QTest::newRow("below 50") << "49" << false;
        QTest::newRow("50") << "50" << true;
        QTest::newRow("500") << "500" << true;
    }

    void interval()
    {
        QFETCH(QString, text);
        QFETCH(bool, taken);
        Counters tab(16);
        PanelRecorder link(&tab);
        link.answering = false;
        ModalDialogHelper dialogs;
        // The answer is set up before the click, since a modal box can hold the click until it is
        // closed.
        if (!taken)
            dialogs.answerMessageBox(QMessageBox::Ok);
        child<QLineEdit>(&tab, "edPollTime")->setText(text);
        auto *chk = child<QCheckBox>(&tab, "chkAutoPoll");
        chk->click();
        if (!taken) {
            QVERIFY(dialogs.waitAnswered());
            QCOMPARE(dialogs.titles(), QStringList{"Авто опрос"});
            QCOMPARE(dialogs.texts(), QStringList{"Интервал опроса должен быть целым числом не меньше 50 мс"});
        }
        QCOMPARE(tab.polling(), taken);
        // A refused interval must also untick the box, or it would claim a poll that is not
        // running.
        QCOMPARE(chk->isChecked(), taken);
        if (taken) {
            QCOMPARE(tab.findChild<RegisterPoll *>()->period(), text.toInt());
            chk->click();
            QVERIFY(!tab.polling());
        }
        QCOMPARE(dialogs.unexpected(), QStringList());
    }

    // A poll read left unanswered holds up four ticks at most.
    void pollSkipsFourTicks()
    {
        Counters tab(8);
        PanelRecorder link(&tab);
        link.answering = false;
        // Tick 1 reads, ticks 2 to 5 are skipped, tick 6 reads again: two reads in six ticks.
        for (int n = 0; n < 6; ++n)
            tab.onTimerTime();
        QCOMPARE(link.events, QStringList({"code 60", "read HR 0210 x8", "code 60", "read HR 0210 x8"}));
        link.reply(QModbusDataUnit(QModbusDataUnit::HoldingRegisters, 0x210, QVector<quint16>(8, 1)));
        // The reply ends the wait, so the very next tick makes the third read.
        tab.onTimerTime();
        QCOMPARE(link.reads.size(), 3);
    }
};

QTEST_MAIN(tst_Counters)
#include "tst_counters.moc"
