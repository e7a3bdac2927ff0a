/*
 * Runs the ZI30RU panel against a PanelRecorder whose register maps play the module. A test fills
 * the registers, clicks the panel's buttons by object name, waits for the link to go idle, then
 * compares the recorded reads and writes and the texts on the map, the chain view and the lists.
 * Most tests search first, because the sensor counts found there decide which channels are active,
 * and only then read data. In the views "-" stands for a position not read and "*" for one that
 * has no value to show.
 */
#include <QtTest>

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>

#include "dialogfixture.h"
#include "modaldialoghelper.h"
#include "panelrecorder.h"
#include "registerpoll.h"
#include "zi30ru.h"

// The twelve-channel thermal chain panel against a recorded module: the
// channel search, the data walks, the poll, the views and the new order of
// sensor numbers.
class tst_zi30ru : public QObject
{
    Q_OBJECT

private slots:
    void construction();
    void search();
    void searchFailure();
    void readAll();
    void failedReadsLeaveUnread_data();
    void failedReadsLeaveUnread();
    void mapTexts_data();
    void mapTexts();
    void oneChanel();
    void foreignRepliesChangeNothing();
    void inactiveChanel();
    void renumber();
    void readNumbers();
    void anotherModule();
    void saveRefused_data();
    void saveRefused();
    void poll();
    void chainGridKeepsItsSize();
};

namespace {

// The sensor counts lie 16 registers apart, so channel 5 is read at 0x0150. The tests compare
// whole lists, which makes the order of the channels part of the check.
QStringList SearchReads()
{
    QStringList reads;
    for (int ch = 0; ch < 12; ++ch)
        reads << QStringLiteral("HR %1 x1").arg(hex4(0x100 + 16 * ch));
    return reads;
}

// All temperature blocks come before the first number block: channel 3 is the 4th read at 0x0300
// and the 16th at 0x1300. The length is 30 whatever the channel's count, and inactive channels are
// read too.
QStringList ReadAllReads()
{
    QStringList reads;
    for (int ch = 0; ch < 12; ++ch)
        reads << QStringLiteral("IR %1 x30").arg(hex4(0x100 * ch));
    for (int ch = 0; ch < 12; ++ch)
        reads << QStringLiteral("IR %1 x30").arg(hex4(0x1000 + 0x100 * ch));
    return reads;
}

// A module with a sensor count per channel (0 for the rest) and every
// temperature and number register present: temperature 100·ch + i,
// number 10 + i.
void fillModule(PanelRecorder &link, const QMap<int, int> &counts)
{
    for (int ch = 0; ch < 12; ++ch) {
        link.holding[0x100 + 16 * ch] = quint16(counts.value(ch));
        for (int i = 0; i < 30; ++i) {
            // Temperatures are in tenths of a degree, so channel 3, position 29 holds 329 and
            // shows as 32.9. Channels without sensors are filled as well, since read-all asks for
            // their blocks too.
            link.input[0x100 * ch + i] = quint16(100 * ch + i);
            link.input[0x1000 + 0x100 * ch + i] = quint16(10 + i);
        }
    }
}

QStringList listTexts(QListWidget *list)
{
    QStringList texts;
    for (int i = 0; i < list->count(); ++i)
        texts << list->item(i)->text();
    return texts;
}

QLabel *mapCell(ZI30RU &panel, int ch, int i)
{
    return child<QLabel>(&panel, QStringLiteral("lbMap%1_%2").arg(ch).arg(i));
}

// Column 1 (numbers) or 2 (temperatures) of the chain view's position i.
QString chainCell(ZI30RU &panel, int column, int i)
{
    auto *grid = child<QGridLayout>(&panel, "layChain");
    QLayoutItem *item = grid->itemAtPosition(i + 1, column);
    auto *edit = item ? qobject_cast<QLineEdit *>(item->widget()) : nullptr;
    return edit ? edit->text() : QStringLiteral("<none>");
}

void click(ZI30RU &panel, const char *name)
{
    child<QPushButton>(&panel, QLatin1String(name))->click();
}

} // namespace

// Before anything was read, nothing looks like a reading.
void tst_zi30ru::construction()
{
    ZI30RU panel;
    PanelRecorder link(&panel);
    QCOMPARE(child<QGroupBox>(&panel, "grChanel")->title(), QStringLiteral("Канал № 0"));
    // The first and the last of the 30 positions stand for the whole chain.
    for (int i : {0, 29}) {
        QCOMPARE(chainCell(panel, 1, i), QStringLiteral("-"));
        QCOMPARE(chainCell(panel, 2, i), QStringLiteral("-"));
    }
    auto *list = child<QListWidget>(&panel, "ch_list");
    QCOMPARE(list->count(), 0);
    QVERIFY(!list->isEnabled());
    QCOMPARE(child<QListWidget>(&panel, "listNumber")->count(), 0);
    QCOMPARE(child<QLabel>(&panel, "lbSelectRow")->text(), QString());
    QCOMPARE(child<QProgressBar>(&panel, "prBar")->text(), QString());
    QCOMPARE(mapCell(panel, 0, 0)->text(), QStringLiteral("-"));
    QCOMPARE(child<QCheckBox>(&panel, "checkBox")->text(), QStringLiteral("Авто опрос (Период 24 сек)"));
    QVERIFY(link.events.isEmpty());
}

// Checks the order of the search reads, what a found channel enables, and the limit on a count
// above 30.
void tst_zi30ru::search()
{
    ZI30RU panel;
    PanelRecorder link(&panel);
    // Channel 5 reports more sensors than the 30 positions of a chain, so its list line must show
    // both the count used and the count reported.
    fillModule(link, {{0, 25}, {3, 30}, {5, 45}});

    click(panel, "btFindChanels");
    QVERIFY(link.waitIdle());
    QCOMPARE(link.reads, SearchReads());
    QCOMPARE(link.events.first(), QStringLiteral("code 300"));
    QCOMPARE(link.events.count(QStringLiteral("code 300")), 12);

    auto *list = child<QListWidget>(&panel, "ch_list");
    QCOMPARE(listTexts(list), (QStringList{"Канал *0* датчиков 25", "Канал *3* датчиков 30",
                                           "Канал *5* датчиков 30 (модуль сообщил 45)"}));
    QVERIFY(list->isEnabled());
    for (const char *name : {"btReadAll", "btCurChanelRead"})
        QVERIFY(child<QPushButton>(&panel, QLatin1String(name))->isEnabled());
    QVERIFY(child<QCheckBox>(&panel, "checkBox")->isEnabled());
    // One step of the bar for each of the twelve count reads.
    QCOMPARE(child<QProgressBar>(&panel, "prBar")->value(), 12);
    QCOMPARE(child<QProgressBar>(&panel, "prBar")->maximum(), 12);

    // Only the three channels are active: the combo refuses the others.
    ModalDialogHelper dialogs;
    auto *combo = child<QComboBox>(&panel, "cbCurChanel");
    // Going to an active channel first gives the refused choice a known index to fall back to, one
    // that differs from the initial channel.
    combo->setCurrentIndex(5);
    QCOMPARE(combo->currentIndex(), 5);
    // The answer is arranged before the index changes, because that change is what brings up the
    // message box.
    dialogs.answerMessageBox(QMessageBox::Ok);
    combo->setCurrentIndex(1);
    QVERIFY(dialogs.waitAnswered());
    QCOMPARE(dialogs.titles(), QStringList{"Выбор канала"});
    QCOMPARE(dialogs.texts(), QStringList{"Канал не активен!!!"});
    QCOMPARE(combo->currentIndex(), 5);

    // The count of channel 5 bounds its chain: 30 positions are read and listed.
    click(panel, "btCurChanelRead");
    QVERIFY(link.waitIdle());
    QCOMPARE(child<QGroupBox>(&panel, "grChanel")->title(), QStringLiteral("Канал № 5"));
    // Channel 5, position 29 holds 100 * 5 + 29 = 529 tenths.
    QCOMPARE(chainCell(panel, 2, 29), QStringLiteral("52.9"));
    QCOMPARE(dialogs.unexpected(), QStringList());
}

// A search that breaks off must not leave results of the earlier search mixed with its own.
void tst_zi30ru::searchFailure()
{
    ZI30RU panel;
    PanelRecorder link(&panel);
    fillModule(link, {{0, 25}, {3, 4}, {7, 30}});
    click(panel, "btFindChanels");
    QVERIFY(link.waitIdle());
    click(panel, "btReadAll");
    QVERIFY(link.waitIdle());
    // Proves that channel 7 had a value on the map before the second search. 700 tenths show as
    // "70", without a decimal part.
    QCOMPARE(mapCell(panel, 7, 0)->text(), QStringLiteral("70"));

    // The search ends at the failed read: the channels it read are listed,
    // the others are not active, and what the chains held is unread.
    link.setReply(QModbusDataUnit::HoldingRegisters, 0x150, PanelRecorder::Fail);
    link.reads.clear();
    click(panel, "btFindChanels");
    QVERIFY(link.waitIdle());
    // The failed request is recorded too, so six reads cover channels 0 to 5; nothing is asked of
    // channels 6 to 11.
    QCOMPARE(link.reads, SearchReads().mid(0, 6));
    QCOMPARE(listTexts(child<QListWidget>(&panel, "ch_list")),
             (QStringList{"Канал *0* датчиков 25", "Канал *3* датчиков 4"}));
    QVERIFY(!link.statuses.isEmpty());
    QVERIFY(link.statuses.last().contains(QStringLiteral("0x0150")));
    // Channel 0 was found again, but its temperatures are now unread, hence "-". Channel 7 was not
    // reached and lost its active state, hence "*".
    QCOMPARE(mapCell(panel, 0, 0)->text(), QStringLiteral("-"));
    QCOMPARE(mapCell(panel, 7, 0)->text(), QStringLiteral("*"));
    QCOMPARE(chainCell(panel, 2, 0), QStringLiteral("-"));
    ModalDialogHelper dialogs;
    dialogs.answerMessageBox(QMessageBox::Ok);
    // Channel 7 was active after the first search, so the refusal shows that its old count no
    // longer applies.
    child<QComboBox>(&panel, "cbCurChanel")->setCurrentIndex(7);
    QVERIFY(dialogs.waitAnswered());
    QCOMPARE(dialogs.texts(), QStringList{"Канал не активен!!!"});

    // Pressed again, it starts from the first channel.
    link.clearReplies();
    link.reads.clear();
    click(panel, "btFindChanels");
    QVERIFY(link.waitIdle());
    QCOMPARE(link.reads, SearchReads());
    QCOMPARE(listTexts(child<QListWidget>(&panel, "ch_list")),
             (QStringList{"Канал *0* датчиков 25", "Канал *3* датчиков 4", "Канал *7* датчиков 30"}));
}

// Compares the complete walk of 24 reads and then looks at both views, inside and just outside the
// sensor counts.
void tst_zi30ru::readAll()
{
    ZI30RU panel;
    PanelRecorder link(&panel);
    fillModule(link, {{0, 25}, {3, 30}});
    click(panel, "btFindChanels");
    QVERIFY(link.waitIdle());
    link.reads.clear();

    click(panel, "btReadAll");
    QVERIFY(link.waitIdle());
    QCOMPARE(link.reads, ReadAllReads());
    // Twelve temperature blocks and twelve number blocks.
    QCOMPARE(child<QProgressBar>(&panel, "prBar")->value(), 24);
    QCOMPARE(child<QProgressBar>(&panel, "prBar")->maximum(), 24);

    // The map shows the active channels within their counts.
    QCOMPARE(mapCell(panel, 0, 0)->text(), QStringLiteral("0"));
    // A count of 25 makes 24 the last valid position. Position 25 is greyed although the module
    // returned a value for it.
    QCOMPARE(mapCell(panel, 0, 24)->text(), QStringLiteral("2.4"));
    QCOMPARE(mapCell(panel, 0, 25)->text(), QStringLiteral("*"));
    QCOMPARE(mapCell(panel, 3, 29)->text(), QStringLiteral("32.9"));
    QVERIFY(mapCell(panel, 3, 29)->styleSheet().endsWith(QStringLiteral("rgb(246,246,2)")));
    QCOMPARE(mapCell(panel, 1, 0)->text(), QStringLiteral("*"));
    // The chain view shows channel 0 as read.
    QCOMPARE(chainCell(panel, 2, 1), QStringLiteral("0.1"));
    QCOMPARE(chainCell(panel, 1, 5), QStringLiteral("15"));
    // The numbers follow the same limit as the map: position 5 shows 10 + 5, while position 25 is
    // past the count.
    QCOMPARE(chainCell(panel, 1, 25), QStringLiteral("*"));

    // "Очистить" greys the map; the chains stay.
    click(panel, "btClearMap");
    QCOMPARE(mapCell(panel, 3, 29)->text(), QStringLiteral("*"));
    QCOMPARE(mapCell(panel, 3, 29)->styleSheet(), QStringLiteral("color:black; background-color:rgb(200,200,200)"));
}

void tst_zi30ru::failedReadsLeaveUnread_data()
{
    QTest::addColumn<QString>("read");   // "all", "one" (channel 3) or "poll"
    QTest::addColumn<int>("how");

    // Three ways of reading times two ways of failing give six rows; a time-out must leave the
    // same picture as an exception.
    for (const char *read : {"all", "one", "poll"}) {
        QTest::addRow("%s, exception", read) << QString::fromLatin1(read) << int(PanelRecorder::Fail);
        QTest::addRow("%s, time-out", read) << QString::fromLatin1(read) << int(PanelRecorder::TimedOut);
    }
}

// The temperatures of channel 3 fail: they show unread, never the values
// of the read before, and so do the blocks a stopped walk did not reach.
void tst_zi30ru::failedReadsLeaveUnread()
{
    QFETCH(QString, read);
    QFETCH(int, how);

    ZI30RU panel;
    PanelRecorder link(&panel);
    fillModule(link, {{0, 5}, {3, 30}});
    click(panel, "btFindChanels");
    QVERIFY(link.waitIdle());
    // With channel 3 selected, the chain view shows the very channel whose read will fail.
    child<QComboBox>(&panel, "cbCurChanel")->setCurrentIndex(3);
    click(panel, "btReadAll");
    QVERIFY(link.waitIdle());
    // These values must be on screen before the failure, otherwise the "-" expected at the end
    // would prove nothing.
    QCOMPARE(mapCell(panel, 3, 0)->text(), QStringLiteral("30"));
    QCOMPARE(chainCell(panel, 2, 0), QStringLiteral("30"));
    QCOMPARE(chainCell(panel, 1, 0), QStringLiteral("10"));

    // A changed value in channel 0 shows that blocks answered before the failure are still taken
    // over: 7 tenths become "0.7".
    link.input[0] = 7;
    link.setReply(QModbusDataUnit::InputRegisters, 0x300, PanelRecorder::Reply(how));
    link.reads.clear();
    if (read == QLatin1String("all")) {
        click(panel, "btReadAll");
        QVERIFY(link.waitIdle());
        // The walk stops at the failed fourth read, so neither the remaining temperatures nor any
        // numbers are asked for.
        QCOMPARE(link.reads, (QStringList{"IR 0000 x30", "IR 0100 x30", "IR 0200 x30", "IR 0300 x30"}));
        QCOMPARE(mapCell(panel, 0, 0)->text(), QStringLiteral("0.7"));
        // The numbers of channel 3 were not reached.
        QCOMPARE(chainCell(panel, 1, 0), QStringLiteral("-"));
    } else if (read == QLatin1String("one")) {
        click(panel, "btCurChanelRead");
        QVERIFY(link.waitIdle());
        // Reading the current channel asks for temperatures only, so the numbers read earlier stay
        // valid.
        QCOMPARE(link.reads, QStringList{"IR 0300 x30"});
        QCOMPARE(chainCell(panel, 1, 0), QStringLiteral("10"));   // not this read's
    } else {
        auto *poll = panel.findChild<RegisterPoll *>();
        child<QCheckBox>(&panel, "checkBox")->setChecked(true);
        // The ticks are given by hand, and each is allowed to finish before the next. Four of them
        // yield just two reads, because channels 1 and 2 have no sensors and are not asked.
        for (int i = 0; i < 4; ++i) {
            poll->tick();
            QVERIFY(link.waitIdle());
        }
        QCOMPARE(link.reads, (QStringList{"IR 0000 x30", "IR 0300 x30"}));
        QCOMPARE(mapCell(panel, 0, 0)->text(), QStringLiteral("0.7"));
    }
    for (int i : {0, 29}) {
        QCOMPARE(mapCell(panel, 3, i)->text(), QStringLiteral("-"));
        QCOMPARE(chainCell(panel, 2, i), QStringLiteral("-"));
    }
    QCOMPARE(child<QGroupBox>(&panel, "grChanel")->title(), QStringLiteral("Канал № 3"));
}

void tst_zi30ru::mapTexts_data()
{
    QTest::addColumn<int>("temp");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("colour");   // empty: grey

    // The highest value that is still shown; one tenth more turns the cell grey.
    QTest::newRow("1249") << 1249 << "124.9" << "rgb(243,1,0)";
    QTest::newRow("1250") << 1250 << "*" << QString();
    QTest::newRow("2000") << 2000 << "*" << QString();
    // Negative values are real readings and get a colour of their own.
    QTest::newRow("-125") << -125 << "-12.5" << "rgb(0,138,213)";
    // Above 100 degrees the tenth must survive, while an exact 100 is shown without ".0".
    QTest::newRow("1004") << 1004 << "100.4" << "rgb(243,1,0)";
    QTest::newRow("1000") << 1000 << "100" << "rgb(243,1,0)";
}

// Puts one raw temperature into channel 2 and checks how the map writes and colours it.
void tst_zi30ru::mapTexts()
{
    QFETCH(int, temp);
    QFETCH(QString, text);
    QFETCH(QString, colour);

    ZI30RU panel;
    PanelRecorder link(&panel);
    fillModule(link, {{2, 30}});
    // This must follow fillModule, which would overwrite it with 207. The casts keep the two's
    // complement bits: -125 is stored as 0xFF83, and the panel has to read it back as signed.
    link.input[0x200 + 7] = quint16(qint16(temp));
    click(panel, "btFindChanels");
    QVERIFY(link.waitIdle());
    click(panel, "btReadAll");
    QVERIFY(link.waitIdle());
    QCOMPARE(mapCell(panel, 2, 7)->text(), text);
    // The grey style is compared in full, whereas for coloured cells only the background at the
    // end of the style sheet matters.
    if (colour.isEmpty())
        QCOMPARE(mapCell(panel, 2, 7)->styleSheet(), QStringLiteral("color:black; background-color:rgb(200,200,200)"));
    else
        QVERIFY(mapCell(panel, 2, 7)->styleSheet().endsWith(colour));
}

// Separates the two mouse actions on the channel list: a double click selects and reads, a single
// click only selects.
void tst_zi30ru::oneChanel()
{
    ZI30RU panel;
    PanelRecorder link(&panel);
    fillModule(link, {{0, 12}, {3, 30}});
    click(panel, "btFindChanels");
    QVERIFY(link.waitIdle());
    link.reads.clear();

    // A double click on a found channel reads its temperatures only.
    auto *list = child<QListWidget>(&panel, "ch_list");
    // The list holds found channels only, so its second line is channel 3, not channel 1. Emitting
    // the signal directly also means that no single click comes before it.
    emit list->itemDoubleClicked(list->item(1));
    QVERIFY(link.waitIdle());
    QCOMPARE(link.reads, QStringList{"IR 0300 x30"});
    QCOMPARE(child<QComboBox>(&panel, "cbCurChanel")->currentIndex(), 3);
    QCOMPARE(child<QGroupBox>(&panel, "grChanel")->title(), QStringLiteral("Канал № 3"));
    QCOMPARE(chainCell(panel, 2, 1), QStringLiteral("30.1"));
    QCOMPARE(mapCell(panel, 3, 1)->text(), QStringLiteral("30.1"));

    // A click shows channel 0, whose count of 12 leaves rows 13..30 grey.
    emit list->itemClicked(list->item(0));
    QCOMPARE(child<QComboBox>(&panel, "cbCurChanel")->currentIndex(), 0);
    // With a count of 12, position 11 is the last valid one and merely unread, while position 12
    // lies outside the chain.
    QCOMPARE(chainCell(panel, 2, 11), QStringLiteral("-"));   // never read
    QCOMPARE(chainCell(panel, 1, 12), QStringLiteral("*"));
    QCOMPARE(chainCell(panel, 2, 29), QStringLiteral("*"));
    // The list of reads has not grown, so the single click sent no request.
    QCOMPARE(link.reads, QStringList{"IR 0300 x30"});
}

// Replies the walk did not ask for (another address or type, a late one of
// a replaced walk) and short ones change nothing beyond what they carry.
void tst_zi30ru::foreignRepliesChangeNothing()
{
    ZI30RU panel;
    PanelRecorder link(&panel);
    fillModule(link, {{0, 30}, {1, 30}});
    click(panel, "btFindChanels");
    QVERIFY(link.waitIdle());

    link.setReply(QModbusDataUnit::InputRegisters, 0x000, PanelRecorder::Short);
    link.setReply(QModbusDataUnit::InputRegisters, 0x100, PanelRecorder::Late);
    click(panel, "btReadAll");
    // The request for 0x0100 goes out only if the short answer for channel 0 did not stop the
    // walk, so the wait covers that as well.
    QTRY_COMPARE(link.lateCount(), 1);
    // A new walk replaces the waiting one; the late answer is swallowed.
    link.clearReplies();
    // 999 shows as 99.9, whereas the 100 set by fillModule would show as 10, so the two values
    // cannot be mistaken for each other.
    link.input[0x100] = 999;
    link.reads.clear();
    child<QComboBox>(&panel, "cbCurChanel")->setCurrentIndex(1);
    click(panel, "btCurChanelRead");
    // The late answer and the new walk's request are both for 0x0100, so the address alone does
    // not tell them apart. It is released right after the new walk starts, and the replaced walk
    // must not go on to 0x0200.
    link.releaseLate();
    QVERIFY(link.waitIdle());
    QCOMPARE(link.reads, QStringList{"IR 0100 x30"});
    QCOMPARE(chainCell(panel, 2, 0), QStringLiteral("99.9"));

    // A reply of another type, address or an empty one moves nothing.
    link.reads.clear();
    link.setReply(QModbusDataUnit::InputRegisters, 0x100, PanelRecorder::OtherType);
    click(panel, "btCurChanelRead");
    // Lets the event loop run so the answer of the wrong type can arrive before the next two are
    // handed over directly.
    QTest::qWait(0);
    QCoreApplication::processEvents();
    link.reply(QModbusDataUnit(QModbusDataUnit::InputRegisters, 0x100, QVector<quint16>{}));
    // Thirty values of 5 would show as 0.5 if they were taken for channel 1.
    link.reply(QModbusDataUnit(QModbusDataUnit::InputRegisters, 0x200, QVector<quint16>(30, 5)));
    QCOMPARE(chainCell(panel, 2, 0), QStringLiteral("99.9"));
    QCOMPARE(mapCell(panel, 1, 0)->text(), QStringLiteral("99.9"));
}

// Checks that the test fill changes what is listed but not which channels count as active.
void tst_zi30ru::inactiveChanel()
{
    ZI30RU panel;
    PanelRecorder link(&panel);
    fillModule(link, {{0, 30}, {3, 30}});
    click(panel, "btFindChanels");
    QVERIFY(link.waitIdle());
    emit child<QListWidget>(&panel, "ch_list")->itemClicked(child<QListWidget>(&panel, "ch_list")->item(1));
    QCOMPARE(child<QGroupBox>(&panel, "grChanel")->title(), QStringLiteral("Канал № 3"));

    // After the test fill every channel is listed; an inactive one is refused.
    click(panel, "btTest");
    auto *list = child<QListWidget>(&panel, "ch_list");
    QCOMPARE(list->count(), 12);
    ModalDialogHelper dialogs;
    // Two answers are needed, since the click and the double click are each refused with their own
    // box.
    dialogs.answerMessageBox(QMessageBox::Ok);
    dialogs.answerMessageBox(QMessageBox::Ok);
    link.reads.clear();
    // With all twelve channels listed, the line index equals the channel number.
    emit list->itemClicked(list->item(5));
    emit list->itemDoubleClicked(list->item(5));
    QVERIFY(dialogs.waitAnswered(2));
    QCOMPARE(dialogs.texts(), (QStringList{"Канал не активен!!!", "Канал не активен!!!"}));
    // The refusals must leave the selection on channel 3 and, as checked below, send no read.
    QCOMPARE(child<QGroupBox>(&panel, "grChanel")->title(), QStringLiteral("Канал № 3"));
    QCOMPARE(child<QComboBox>(&panel, "cbCurChanel")->currentIndex(), 3);
    QVERIFY(link.reads.isEmpty());

    // The map shows the test values of the active channels only.
    QCOMPARE(mapCell(panel, 3, 0)->text(), QStringLiteral("-16"));
    QCOMPARE(mapCell(panel, 5, 0)->text(), QStringLiteral("*"));
    QCOMPARE(dialogs.unexpected(), QStringList());
}

// Follows one reordering from the list in the panel to the registers written.
void tst_zi30ru::renumber()
{
    ZI30RU panel;
    PanelRecorder link(&panel);
    fillModule(link, {{0, 5}});
    click(panel, "btFindChanels");
    QVERIFY(link.waitIdle());
    click(panel, "btReadAll");
    QVERIFY(link.waitIdle());

    auto *numbers = child<QListWidget>(&panel, "listNumber");
    // Begin and End before a line was clicked do nothing.
    click(panel, "btBegin");
    // Begin was pressed before the numbers were read into the list, End is pressed after it;
    // neither has a clicked line to move.
    click(panel, "btReadNumbers");
    QVERIFY(link.waitIdle());
    click(panel, "btEnd");
    QCOMPARE(numbers->count(), 5);
    // The address in a line is the hexadecimal register of the number, starting at 0x1000 for
    // channel 0.
    QCOMPARE(numbers->item(0)->text(), QStringLiteral("Aдрес 1000 Номер: 10 Температура: 0"));

    emit numbers->itemClicked(numbers->item(3));
    QCOMPARE(child<QLabel>(&panel, "lbSelectRow")->text(), QStringLiteral("Номер: 13 Температура: 0.3"));
    click(panel, "btBegin");
    QStringList expected;
    // Moving 13 to the front pushes 10, 11 and 12 down by one and leaves 14 alone. Only the
    // numbers move: addresses and temperatures stay with their positions, so the first line pairs
    // 13 with temperature 0.
    const int order[] = {13, 10, 11, 12, 14};
    for (int i = 0; i < 5; ++i)
        expected << QStringLiteral("Aдрес %1 Номер: %2 Температура: %3")
                        .arg(hex4(0x1000 + i)).arg(order[i]).arg(i == 0 ? QStringLiteral("0") : QString::number(i / 10.0));
    QCOMPARE(listTexts(numbers), expected);

    click(panel, "btSaveNumbers");
    // A single write carries exactly the five numbers of the chain, in hexadecimal: 13 is 000D. It
    // goes to holding registers, although the numbers are read from input registers.
    QCOMPARE(link.writes, QStringList{"HR 1000=000D=000A=000B=000C=000E"});
}

// "Считать номера датчиков" reads the numbers of the current channel and
// lists them; a failed read lists nothing, and nothing is written.
void tst_zi30ru::readNumbers()
{
    ZI30RU panel;
    PanelRecorder link(&panel);
    fillModule(link, {{0, 5}, {2, 3}});
    ModalDialogHelper dialogs;

    // Before a search the count is unknown: nothing is read.
    dialogs.answerMessageBox(QMessageBox::Ok);
    click(panel, "btReadNumbers");
    QVERIFY(dialogs.waitAnswered());
    QCOMPARE(dialogs.texts(), QStringList{"Сначала выполните поиск каналов"});
    QVERIFY(link.reads.isEmpty());

    click(panel, "btFindChanels");
    QVERIFY(link.waitIdle());
    child<QComboBox>(&panel, "cbCurChanel")->setCurrentIndex(2);
    link.reads.clear();
    click(panel, "btReadNumbers");
    QVERIFY(link.waitIdle());
    // The whole block of 30 is read even though channel 2 has three sensors; the count only limits
    // the lines listed.
    QCOMPARE(link.reads, QStringList{"IR 1200 x30"});
    auto *numbers = child<QListWidget>(&panel, "listNumber");
    // No temperatures were read in this test, so the lines show "-" for them.
    QCOMPARE(listTexts(numbers), (QStringList{"Aдрес 1200 Номер: 10 Температура: -",
                                             "Aдрес 1201 Номер: 11 Температура: -",
                                             "Aдрес 1202 Номер: 12 Температура: -"}));
    QCOMPARE(chainCell(panel, 1, 2), QStringLiteral("12"));
    emit numbers->itemClicked(numbers->item(2));
    // The third line, number 12, goes to the front, which gives 12, 10, 11 for the write at
    // 0x1200.
    click(panel, "btBegin");
    click(panel, "btSaveNumbers");
    QCOMPARE(link.writes, QStringList{"HR 1200=000C=000A=000B"});

    // A failed read empties the list and the chain's numbers.
    link.writes.clear();
    // The failure is set only after a successful save, so the refusal below must come from the
    // failed read and not from numbers that were never there.
    link.setReply(QModbusDataUnit::InputRegisters, 0x1200, PanelRecorder::Fail);
    click(panel, "btReadNumbers");
    QVERIFY(link.waitIdle());
    QCOMPARE(numbers->count(), 0);
    // Position 2 is within the count, so it turns unread and not grey.
    QCOMPARE(chainCell(panel, 1, 2), QStringLiteral("-"));
    dialogs.answerMessageBox(QMessageBox::Ok);
    click(panel, "btSaveNumbers");
    QVERIFY(dialogs.waitAnswered());
    // This is the second box of the test. value() gives an empty string if it is missing, so the
    // compare fails cleanly without an index out of range.
    QCOMPARE(dialogs.texts().value(1), QStringLiteral("Номера датчиков не считаны из модуля"));
    QVERIFY(link.writes.isEmpty());
    QCOMPARE(dialogs.unexpected(), QStringList());
}

// "Установить  ID" of the frame: what was read belongs to another module.
void tst_zi30ru::anotherModule()
{
    ZI30RU panel;
    PanelRecorder link(&panel);
    fillModule(link, {{0, 5}});
    click(panel, "btFindChanels");
    QVERIFY(link.waitIdle());
    click(panel, "btReadAll");
    QVERIFY(link.waitIdle());
    click(panel, "btReadNumbers");
    QVERIFY(link.waitIdle());
    QCOMPARE(child<QListWidget>(&panel, "listNumber")->count(), 5);

    // The first notice of an address arrives after data was read and must not discard it; the
    // panel has no earlier address that it could differ from.
    panel.onModulIDChanged(1);   // as the frame tells it when the tab is added
    QCOMPARE(child<QListWidget>(&panel, "listNumber")->count(), 5);
    panel.onModulIDChanged(1);   // "Установить  ID" to the same address
    QCOMPARE(child<QListWidget>(&panel, "listNumber")->count(), 5);
    // Only a real change of address drops the channels, the numbers and the readings.
    panel.onModulIDChanged(7);
    QCOMPARE(child<QListWidget>(&panel, "ch_list")->count(), 0);
    QCOMPARE(child<QListWidget>(&panel, "listNumber")->count(), 0);
    QCOMPARE(mapCell(panel, 0, 0)->text(), QStringLiteral("-"));
    QCOMPARE(chainCell(panel, 1, 0), QStringLiteral("-"));
    QCOMPARE(chainCell(panel, 2, 0), QStringLiteral("-"));
    for (const char *name : {"btReadAll", "btCurChanelRead", "btReadNumbers"})
        QVERIFY(!child<QPushButton>(&panel, QLatin1String(name))->isEnabled());

    ModalDialogHelper dialogs;
    dialogs.answerMessageBox(QMessageBox::Ok);
    // click() does nothing on a disabled button, so the box shows that saving stays enabled and
    // refuses by itself, unlike the read buttons above.
    click(panel, "btSaveNumbers");
    QVERIFY(dialogs.waitAnswered());
    QVERIFY(link.writes.isEmpty());
}

// The rows differ in how far the panel got before saving: nothing done, numbers replaced by the
// test fill, only the counts known, or a full walk over a channel without sensors.
void tst_zi30ru::saveRefused_data()
{
    QTest::addColumn<QString>("how");
    QTest::newRow("right after opening") << "open";
    QTest::newRow("after the test fill") << "test";
    QTest::newRow("search without a data walk") << "search";
    QTest::newRow("count 0") << "zero";
}

void tst_zi30ru::saveRefused()
{
    QFETCH(QString, how);

    ZI30RU panel;
    PanelRecorder link(&panel);
    // Channel 1 keeps its five sensors, so in the "zero" row the search still finds a channel
    // while channel 0 has none.
    fillModule(link, {{0, how == QLatin1String("zero") ? 0 : 5}, {1, 5}});
    if (how != QLatin1String("open")) {
        click(panel, "btFindChanels");
        QVERIFY(link.waitIdle());
        // "test" and "zero" both pass through read-all, so numbers did arrive from the module and
        // saving must still be refused.
        if (how != QLatin1String("search")) {
            click(panel, "btReadAll");
            QVERIFY(link.waitIdle());
        }
        if (how == QLatin1String("test"))
            click(panel, "btTest");
    }
    ModalDialogHelper dialogs;
    dialogs.answerMessageBox(QMessageBox::Ok);
    click(panel, "btSaveNumbers");
    QVERIFY(dialogs.waitAnswered());
    QCOMPARE(dialogs.titles(), QStringList{"Сохранение номеров"});
    QCOMPARE(dialogs.texts(), QStringList{"Номера датчиков не считаны из модуля"});
    QVERIFY(link.writes.isEmpty());
}

// Checks the order of the poll, which channels it leaves out, how it gives way to a read-all and
// what stops it.
void tst_zi30ru::poll()
{
    ZI30RU panel;
    PanelRecorder link(&panel);
    fillModule(link, {{0, 30}, {1, 30}});
    click(panel, "btFindChanels");
    QVERIFY(link.waitIdle());
    click(panel, "btReadAll");
    QVERIFY(link.waitIdle());
    QCOMPARE(mapCell(panel, 0, 0)->text(), QStringLiteral("0"));
    // Changed after the read-all, so the map can only get from "0" to "45.6" through a new read.
    link.input[0] = 456;
    link.reads.clear();

    auto *poll = panel.findChild<RegisterPoll *>();
    QVERIFY(poll);
    child<QCheckBox>(&panel, "checkBox")->setChecked(true);
    QVERIFY(poll->isActive());
    // 2000 ms per tick over twelve channels makes the 24 seconds named on the check box.
    QCOMPARE(poll->period(), 2000);

    // The first tick reads channel 0, and the map shows the new value.
    poll->tick();
    QTRY_COMPARE(mapCell(panel, 0, 0)->text(), QStringLiteral("45.6"));
    QCOMPARE(child<QGroupBox>(&panel, "grChanel")->title(), QStringLiteral("Канал № 0"));
    for (int i = 1; i < 12; ++i) {
        poll->tick();
        // Waits until no poll request is outstanding, so the next tick does not meet one still
        // under way.
        QTRY_VERIFY(!poll->pending().isValid());
    }
    // A lower bound, because the poll's own timer is running and may add ticks to the manual ones.
    QVERIFY(link.reads.size() >= 2);
    QCOMPARE(link.reads.mid(0, 2), (QStringList{"IR 0000 x30", "IR 0100 x30"}));
    // However many reads there are, none may go to a channel without sensors.
    for (const QString &read : link.reads)
        QVERIFY2(read == QLatin1String("IR 0000 x30") || read == QLatin1String("IR 0100 x30"), qPrintable(read));

    // A read-all meanwhile goes out whole and in order; ticks wait for it.
    link.reads.clear();
    // Holding back the first answer keeps the walk unfinished while the two ticks arrive.
    link.setReply(QModbusDataUnit::InputRegisters, 0x000, PanelRecorder::Late);
    click(panel, "btReadAll");
    QTRY_COMPARE(link.lateCount(), 1);
    poll->tick();
    poll->tick();
    // Normal replies are restored before the held one is released, so the rest of the walk is
    // answered at once.
    link.clearReplies();
    link.releaseLate();
    QVERIFY(link.waitIdle());
    // (a tick of the running poll may have read once the walk was done)
    QCOMPARE(link.reads.mid(0, 24), ReadAllReads());

    // The box stops the poll, and so does closing the panel.
    child<QCheckBox>(&panel, "checkBox")->setChecked(false);
    QVERIFY(!poll->isActive());
    // The poll has to be running again, otherwise closing the panel would have nothing to stop.
    child<QCheckBox>(&panel, "checkBox")->setChecked(true);
    panel.close();
    QVERIFY(!poll->isActive());
}

// Reading again must update the existing cells: if new ones were added each time, twenty reads
// would make the counts grow.
void tst_zi30ru::chainGridKeepsItsSize()
{
    ZI30RU panel;
    PanelRecorder link(&panel);
    fillModule(link, {{0, 30}});
    click(panel, "btFindChanels");
    QVERIFY(link.waitIdle());
    for (int i = 0; i < 20; ++i) {
        click(panel, "btCurChanelRead");
        QVERIFY(link.waitIdle());
    }
    auto *grid = child<QGridLayout>(&panel, "layChain");
    // 90 is three cells for each of the 30 positions; the other three items come on top of those.
    QCOMPARE(grid->count(), 90 + 3);
    // Counts the group's direct child widgets as well, because a widget taken out of the layout
    // but still owned by the group would not show in grid->count().
    QCOMPARE(child<QGroupBox>(&panel, "grChanel")->findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly).size(),
             90 + 3);
}

QTEST_MAIN(tst_zi30ru)
#include "tst_zi30ru.moc"
