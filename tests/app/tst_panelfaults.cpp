#include <QtTest>

#include <QAbstractSpinBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>

#include <functional>
#include <memory>

#include "ai4_modul.h"
#include "ai_modul.h"
#include "analoginputbox.h"
#include "ao_modul.h"
#include "counters.h"
#include "di_panel.h"
#include "din_modul.h"
#include "dinputbox.h"
#include "display.h"
#include "filters.h"
#include "fourcounter.h"
#include "genmodul.h"
#include "kx_3thp.h"
#include "kxresources.h"
#include "modaldialoghelper.h"
#include "outputbox.h"
#include "panelrecorder.h"
#include "pid_modul.h"
#include "pid_ploter.h"
#include "powermodul.h"
#include "registerpoll.h"
#include "registerwalk.h"
#include "shownstate.h"
#include "rtd2_modul.h"
#include "rtd_modul.h"
#include "rtuwidget.h"
#include "umodul.h"
#include "sg_modul.h"
#include "ti_modul.h"
#include "zi30ru.h"

namespace {

using PanelMaker = std::function<QWidget *()>;

struct PanelRow
{
    const char *name;
    PanelMaker make;
};

// Every panel and tool that reads through the main window's road at the
// press of a read button or from a poll. Those that read only once set up
// (the counter box, the watchdog timer, the 1-Wire panel, the thermal chain
// dialog, the 30-point sensor, the plotter) or through a client of their
// own (the 1-Wire dialog) have their fault cases in their own tests.
const QList<PanelRow> &panels()
{
    static const QList<PanelRow> rows{
        {"AI4_Modul", [] { return new AI4_Modul; }},
        {"AI_Modul", [] { return new AI_Modul; }},
        {"SG_Modul", [] { return new SG_Modul; }},
        {"TI_Modul", [] { return new TI_Modul; }},
        {"RTD2_Modul", [] { return new RTD2_Modul; }},
        {"RTD_Modul", [] { return new RTD_Modul; }},
        {"Display", [] { return new Display(QStringLiteral("KX-4RTD"), 4); }},
        {"PID_Modul", [] { return new PID_Modul; }},
        {"PID_Ploter", [] { return new PID_Ploter; }},
        {"FourCounter", [] { return new FourCounter; }},
        {"Counters", [] { return new Counters(4); }},
        {"AO_Modul", [] { return new AO_Modul; }},
        {"DIN_Modul", [] { return new DIN_Modul; }},
        {"DInputBox", [] { return new DInputBox(16, 0, false); }},
        {"OutputBox", [] { return new OutputBox(3, 8); }},
        {"Filters", [] { return new Filters(4); }},
        {"ZI30RU", [] { return new ZI30RU; }},
        {"GenModul", [] { return new GenModul(3); }},
        {"KX_3THP", [] { return new KX_3THP; }},
        {"PowerModul", [] { return new PowerModul(false, false); }},
        {"RTUWidget",
         [] {
             // A block to read: without one the editor refuses to send.
             auto *editor = new RTUWidget;
             editor->findChild<QComboBox *>("cbRegType_2")->setCurrentIndex(QModbusDataUnit::HoldingRegisters);
             return editor;
         }},
        {"UModul", [] { return new UModul(QStringLiteral(KX_TEST_DATA_DIR "/rtumap.xml"), QStringLiteral("KX-8AI")); }},
        {"AnalogInputBox", [] { return new AnalogInputBox(QStringLiteral("AI"), 8, false); }},
        {"DI_Panel", [] { return new DI_Panel(QStringLiteral("DI"), 0, 16); }},
    };
    return rows;
}

// The read buttons of a panel: every enabled push button named btRead...
QList<QPushButton *> readButtons(QWidget *panel)
{
    QList<QPushButton *> out;
    const QList<QPushButton *> buttons = panel->findChildren<QPushButton *>();
    for (QPushButton *b : buttons) {
        if (b->objectName().startsWith(QStringLiteral("btRead")))
            out << b;
    }
    return out;
}

// The reads still waiting once the wrong replies are in: on a real line
// the right answer never comes either, and the read times out.
void timeOutWaiting(QWidget *panel, PanelRecorder &link)
{
    for (int round = 0; round < 100; ++round) {
        QList<QModbusDataUnit> waiting;
        for (RegisterWalk *walk : link.walks()) {
            if (walk->isRunning() && walk->pending().isValid())
                waiting << walk->pending();
        }
        const QList<RegisterPoll *> polls = panel->findChildren<RegisterPoll *>();
        for (RegisterPoll *poll : polls) {
            if (poll->pending().isValid())
                waiting << poll->pending();
        }
        if (waiting.isEmpty())
            return;
        for (const QModbusDataUnit &read : waiting)
            link.fail(read);
        link.waitIdle(10000);
    }
}

// One read of every kind the panel has: its read buttons one after the
// other, then ten ticks of each of its polls (a poll may read one
// channel at each tick).
bool readEverything(QWidget *panel, PanelRecorder &link)
{
    for (QPushButton *b : readButtons(panel)) {
        if (b->isEnabled() && b->isVisibleTo(panel))
            b->click();
        if (!link.waitIdle(10000))
            return false;
        timeOutWaiting(panel, link);
    }
    const QList<RegisterPoll *> polls = panel->findChildren<RegisterPoll *>();
    for (int i = 0; i < 10; ++i) {
        for (RegisterPoll *poll : polls)
            poll->tick();
        if (!link.waitIdle(10000))
            return false;
        timeOutWaiting(panel, link);
    }
    return true;
}

// Types into every field the user can edit, so that the test sees whether
// a read throws away what was typed and not yet written. Returns the
// beginnings of their lines in shownState().
QStringList typeIntoFields(QWidget *panel)
{
    QStringList typed;
    const QList<QLineEdit *> edits = panel->findChildren<QLineEdit *>();
    for (QLineEdit *edit : edits) {
        if (edit->isReadOnly() || !edit->isEnabled() || qobject_cast<QAbstractSpinBox *>(edit->parentWidget())
            || qobject_cast<QComboBox *>(edit->parentWidget()))
            continue;
        edit->setText(edit->text() + QStringLiteral("7"));
        edit->setModified(true);
        typed << QStringLiteral("QLineEdit ") + edit->objectName() + QLatin1Char(' ');
    }
    return typed;
}

// The lines of `after` that lost something of `before`. A display that a
// failed read should have filled may go back to what it showed before the
// module ever answered (`unread`, the same panel new), never to anything
// else; a field the user typed into keeps the text.
QStringList lostLines(const QStringList &before, const QStringList &after, const QStringList &unread,
                      const QStringList &typed)
{
    const bool aligned = before.size() == after.size() && after.size() == unread.size();
    // A display marked unread ("-") after rows were rebuilt, too.
    const QStringList marked = unreadAsBefore(before, after);
    QStringList lost;
    for (int i = 0; i < qMax(before.size(), after.size()); ++i) {
        if (before.value(i) == after.value(i))
            continue;
        bool wasTyped = false;
        for (const QString &field : typed)
            wasTyped = wasTyped || before.value(i).startsWith(field);
        if (!wasTyped && ((aligned && after.at(i) == unread.at(i)) || marked.value(i) == before.value(i)))
            continue;
        lost << QStringLiteral("- ") + before.value(i) << QStringLiteral("+ ") + after.value(i);
    }
    return lost;
}

} // namespace

// Every panel against a module whose replies all go wrong in one way:
// each read fails (a Modbus exception), times out and comes late, comes
// short, for another address, or of another register type. Each read
// button and each poll of the panel runs into it. Nothing may crash or
// stay waiting, nothing typed may be lost, a value shown before either
// stays or is marked unread (as the panel showed it new), and the panel
// reads as before once the module answers again.
class tst_panelfaults : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { kxInitResources(); }

    void everyReplyGoesWrong_data();
    void everyReplyGoesWrong();
};

void tst_panelfaults::everyReplyGoesWrong_data()
{
    QTest::addColumn<int>("panel");
    QTest::addColumn<int>("how");
    const QList<QPair<const char *, PanelRecorder::Reply>> faults{
        {"exception", PanelRecorder::Fail},     {"time-out, late reply", PanelRecorder::TimedOut},
        {"short", PanelRecorder::Short},        {"other address", PanelRecorder::Foreign},
        {"other type", PanelRecorder::OtherType},
    };
    for (int p = 0; p < panels().size(); ++p) {
        for (const auto &fault : faults)
            QTest::addRow("%s, %s", panels().at(p).name, fault.first) << p << int(fault.second);
    }
}

void tst_panelfaults::everyReplyGoesWrong()
{
    QFETCH(int, panel);
    QFETCH(int, how);

    ModalDialogHelper dialogs;
    std::unique_ptr<QWidget> widget(panels().at(panel).make());
    widget->show();
    PanelRecorder link(widget.get());
    link.fill = 1;
    // Twice: a read may depend on what the one before found (a count).
    QVERIFY(readEverything(widget.get(), link));
    QVERIFY(readEverything(widget.get(), link));
    // A short reply may fill what it carries: nothing is typed then, and
    // what it fills reads as before.
    QStringList typed;
    if (how != PanelRecorder::Short)
        typed = typeIntoFields(widget.get());
    const QStringList before = shownState(widget.get());
    const int readsBefore = link.reads.size();
    const int writesBefore = link.writes.size() + link.packets.size();

    link.otherwise = PanelRecorder::Reply(how);
    // What is not the answer to a read must not show: it carries values
    // the module does not have. A short or late answer is the module's own.
    if (how != PanelRecorder::Short && how != PanelRecorder::TimedOut)
        link.fill = 2;
    QVERIFY(readEverything(widget.get(), link));
    link.releaseLate();
    QVERIFY(link.waitIdle(10000));
    QVERIFY2(link.reads.size() > readsBefore, "the panel read nothing");
    const QStringList after = shownState(widget.get());
    std::unique_ptr<QWidget> fresh(panels().at(panel).make());
    const QStringList lost = lostLines(before, after, shownState(fresh.get()), typed);
    QVERIFY2(lost.isEmpty(), qPrintable(lost.join(QLatin1Char('\n'))));
    QCOMPARE(link.writes.size() + link.packets.size(), writesBefore);

    // The module answers again: every read goes out and is taken.
    link.otherwise = PanelRecorder::Normal;
    const int readsAfter = link.reads.size();
    QVERIFY(readEverything(widget.get(), link));
    QVERIFY(link.reads.size() > readsAfter);
    QStringList waiting;
    for (RegisterWalk *walk : link.walks()) {
        if (walk->isRunning())
            waiting << describeRead(walk->pending());
    }
    QVERIFY2(waiting.isEmpty(), qPrintable(waiting.join(QLatin1Char(' '))));
    QCOMPARE(dialogs.unexpected(), QStringList());
}

QTEST_MAIN(tst_panelfaults)
#include "tst_panelfaults.moc"
