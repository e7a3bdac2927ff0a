#include <QtTest>

#include <algorithm>

#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QJsonArray>
#include <QJsonObject>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTimer>

#include "dialogfixture.h"
#include "lentclick.h"
#include "mainwindow.h"
#include "modulform.h"
#include "qledlabel.h"
#include "readback.h"
#include "registerwalk.h"
#include "simlog.h"
#include "simprocess.h"
#include "wholetexts.h"
#include "windowfixture.h"

// The controls that write as soon as they are clicked, toggled or changed
// (no write button of their own) in every frame of the openers' tables.
//
// One test finds them: it works every check box, radio button, list box,
// spin box, slider and lamp of every frame and notes which of them handed
// a write over. Each one found must have a row in the table below, and
// each row's control must be found, so that a control added later that
// writes at once has to come here.
//
// The other takes the table's rows, each on a module that takes the write,
// refuses it or stays silent: the control's one click puts one write on the
// line, and once it has ended the control shows what the module holds (its
// own value when it refused; nothing known when it did not answer the read
// back either). The click's own outcome stays on the frame's status line,
// and the read back's failure follows it there and in the run log.

namespace {

const int SimUnitId = 3;

enum class Outcome { Accepted, Refused, Silent };

// A control that writes at once.
struct AtOnce
{
    QString panel;      // the class of the tab it is on
    QString controls;   // the object names this row stands for (a pattern)
    QString opener;     // a frame that has it
    // What the user does: steps by ";", "wait:checks" (checks by "|"),
    // "read:button" (then waits for the reads to end), "click:name",
    // "lamp:name", "index:name=n". The last step is the control's own.
    QString act;
    QModbusDataUnit::RegisterType type;
    int address;        // what the control writes
    int held;           // what the module holds there at first
    int written;        // what the click writes
    int prepared;       // reads of the address (and of `quiet`) before the click
    QList<int> quiet;   // registers read back too, silent with it
    QStringList accepted, refused, silent;   // what the tab then shows
    QString backFailed;   // the run log's line of the read back that failed
    QMap<int, QList<int>> also = {};   // further registers the module holds
};

QString hex(int value)
{
    return QStringLiteral("0x") + QStringLiteral("%1").arg(value, 4, 16, QLatin1Char('0')).toUpper();
}

// A coil is an output to the user: its read says so, as its write does.
QString roadReadFailed(int address, bool coil = false)
{
    return QStringLiteral("Ошибка чтения рагистра: модуль ID:%1 %2 %3 - ")
        .arg(SimUnitId)
        .arg(coil ? QStringLiteral("выход") : QStringLiteral("регистр"))
        .arg(hex(address));
}

QString lamp(const char *name, const QString &style)
{
    return QString::fromLatin1(name) + QStringLiteral(".styleSheet=") + style;
}

const QList<AtOnce> &table()
{
    const auto H = QModbusDataUnit::HoldingRegisters;
    const auto C = QModbusDataUnit::Coils;
    static const QString outTitle = QStringLiteral("lbTitle.text=   (Coils 16) Дискретныe выходы  (");
    static const QList<AtOnce> rows{
        // The two-channel counter: three status boxes, the gate, the
        // alarm mode and the input modes.
        {"CounterBox", "chkStatusFilter", "open2C", "click:chkStatusFilter", H, 64, 0, 1, 0, {},
         {"chkStatusFilter.checked=true", "chkStatusFilter.text=Фильтр включен"},
         {"chkStatusFilter.checked=false", "chkStatusFilter.text=Фильтр выключен"},
         {"chkStatusFilter.tristate=true", "chkStatusFilter.text=Статус"},
         roadReadFailed(64)},
        {"CounterBox", "chkStatusCount[01]", "open2C", "click:chkStatusCount0", H, 600, 0, 1, 0, {},
         {"chkStatusCount0.checked=true", "chkStatusCount0.text=Счетчик включен"},
         {"chkStatusCount0.checked=false", "chkStatusCount0.text=Счетчик выключен"},
         {"chkStatusCount0.tristate=true", "chkStatusCount0.text=Счетчик 0"},
         roadReadFailed(600)},
        {"CounterBox", "rbGate[012]", "open2C", "read:bntReadParams;click:rbGate2", H, 518, 1, 2, 1, {},
         {"rbGate2.checked=true", "rbGate1.checked=false"},
         {"rbGate1.checked=true", "rbGate2.checked=false"},
         {"rbGate0.checked=false", "rbGate1.checked=false", "rbGate2.checked=false"},
         roadReadFailed(518)},
        {"CounterBox", "rbAlarmMode[01]", "open2C", "read:bntReadParams;click:rbAlarmMode1", H, 516, 0, 1, 1, {},
         {"rbAlarmMode1.checked=true", "rbAlarmMode0.checked=false", "group1.enabled=true", "group0.enabled=false"},
         {"rbAlarmMode0.checked=true", "rbAlarmMode1.checked=false", "group0.enabled=true", "group1.enabled=false"},
         {"rbAlarmMode0.checked=false", "rbAlarmMode1.checked=false", "group0.enabled=true", "group1.enabled=true"},
         roadReadFailed(516)},
        {"CounterBox", "cbPins[01]", "open2C", "read:bntReadParams;index:cbPins0=1", H, 519, 2, 1, 1, {},
         {"cbPins0.currentIndex=1", "cbPins1.currentIndex=1"},
         {"cbPins0.currentIndex=0", "cbPins1.currentIndex=1"},
         {"cbPins0.currentIndex=-1", "cbPins1.currentIndex=-1"},
         roadReadFailed(519)},
        // The four-channel counter: a status box per channel and a filter
        // box per channel.
        {"FourCounter", "chkStCount[0-3]", "open4C", "click:chkStCount2", H, 602, 0, 1, 0, {},
         {"chkStCount2.checked=true", "chkStCount2.text=Вкл."},
         {"chkStCount2.checked=false", "chkStCount2.text=Выкл."},
         {"chkStCount2.tristate=true", "chkStCount2.text=-"},
         roadReadFailed(602)},
        {"FourCounter", "chkStFilter[0-3]", "open4C", "click:chkStFilter1", H, 65, 0, 1, 0, {},
         {"chkStFilter1.checked=true", "chkStFilter1.text=Вкл."},
         {"chkStFilter1.checked=false", "chkStFilter1.text=Выкл."},
         {"chkStFilter1.tristate=true", "chkStFilter1.text=-"},
         roadReadFailed(65)},
        // KX-16DO: a lamp in "Установить" mode switches its coil; "x1" and
        // "x0" write the whole register of the mode chosen.
        {"OutputBox", "led([0-9]|1[0-5])", "open16DO", "lamp:led1", C, 1, 0, 1, 0, {},
         {lamp("led1", QLedLabel::styleGreen())},
         {lamp("led1", QLedLabel::styleBlue())},
         {lamp("led1", QLedLabel::styleGray())},
         roadReadFailed(1, true)},
        {"OutputBox", "btOne", "open16DO", "click:btOne", H, 0, 0x8005, 0xFFFF, 0, {},
         {outTitle + "65535)  0xFFFF", lamp("led3", QLedLabel::styleGreen())},
         {outTitle + "32773)  0x8005", lamp("led3", QLedLabel::styleBlue())},
         {outTitle + "-)  -", lamp("led3", QLedLabel::styleGray())},
         roadReadFailed(0)},
        {"OutputBox", "btZero", "open16DO", "click:btZero", H, 0, 0x8005, 0, 0, {},
         {outTitle + "0)  0x0", lamp("led0", QLedLabel::styleBlue())},
         {outTitle + "32773)  0x8005", lamp("led0", QLedLabel::styleGreen())},
         {outTitle + "-)  -", lamp("led0", QLedLabel::styleGray())},
         roadReadFailed(0)},
        // The power supply's switch: a pass over all the panel shows.
        {"PowerModul", "bt(On|Off)", "openPowerSupply", "wait:powerLed.text=ВКЛ;click:btOn", H, 16, 0, 1, 1, {},
         {"btOn.enabled=false", "btOff.enabled=true", "powerLed.text=ВКЛ"},
         {"btOn.enabled=true", "btOff.enabled=false", "powerLed.text=ВКЛ"},
         {"btOn.enabled=true", "btOff.enabled=true", "powerLed.text=-"},
         roadReadFailed(16)},
        // The watchdog's enable box, on a client lent to the tab: the
        // configuration and the status are read back.
        {"WDTimer", "chkEnable", "open4AO", "wait:lbStatus.text=Режим: Вкл.   Статус: Сраб.;click:chkEnable", H,
         0xA01, 0x011E, 0x001E, 1, {0xA00},
         {"chkEnable.checked=false", "lbStatus.text=Режим: Выкл.   Статус: Сраб."},
         {"chkEnable.checked=true", "lbStatus.text=Режим: Вкл.   Статус: Сраб."},
         {"chkEnable.tristate=true", "lbStatus.text=Режим: -   Статус: -", "edTime.text="},
         QStringLiteral("Ошибка: ID:%1 регистр 0x0A01 - чтение после записи: ").arg(SimUnitId),
         {{0xA00, {4}}}},
    };
    return rows;
}

// Whether the control is one a user changes by a click or a choice, with
// no write button: what the search works.
bool worked(QWidget *w)
{
    if (qobject_cast<QScrollBar *>(w))
        return false;
    if (auto *button = qobject_cast<QAbstractButton *>(w))
        return qobject_cast<QCheckBox *>(w) || qobject_cast<QRadioButton *>(w) || button->isCheckable();
    if (auto *combo = qobject_cast<QComboBox *>(w))
        return combo->count() > 0;
    if (qobject_cast<QAbstractSpinBox *>(w) || qobject_cast<QAbstractSlider *>(w))
        return true;
    // A lamp the user clicks.
    return w->metaObject()->indexOfSignal("changeState(uint)") >= 0
           || w->metaObject()->indexOfSignal("changeState(int,int)") >= 0;
}

// The tab a control is on: its nearest holder of a class of the program's
// own (not Qt's, nor a lamp).
QString panelOf(QWidget *w, QWidget *frame)
{
    for (QWidget *p = w->parentWidget(); p && p != frame; p = p->parentWidget()) {
        const QString name = QString::fromLatin1(p->metaObject()->className());
        if (!name.startsWith(QLatin1Char('Q')))
            return name;
    }
    return QString::fromLatin1(frame->metaObject()->className());
}

// Counts the writes handed over by the objects it listens to.
class WriteCounter : public QObject
{
    Q_OBJECT
public:
    int count = 0;
    void listen(QWidget *frame)
    {
        QList<QObject *> objects = frame->findChildren<QObject *>();
        objects << frame;
        for (QObject *o : qAsConst(objects)) {
            const QMetaObject *m = o->metaObject();
            if (m->indexOfSignal("writeDataUnit(QModbusDataUnit)") >= 0)
                connect(o, SIGNAL(writeDataUnit(QModbusDataUnit)), this, SLOT(unit(QModbusDataUnit)),
                        Qt::UniqueConnection);
            if (m->indexOfSignal("writePackets(QList<QModbusDataUnit>)") >= 0)
                connect(o, SIGNAL(writePackets(QList<QModbusDataUnit>)), this,
                        SLOT(packets(QList<QModbusDataUnit>)), Qt::UniqueConnection);
        }
    }
    int readBacks = 0;
public slots:
    void unit(QModbusDataUnit)
    {
        ++count;
        if (qobject_cast<ReadBack *>(sender()))
            ++readBacks;
    }
    void packets(QList<QModbusDataUnit>) { ++count; }
};

// Works `w` once: a click, the next item, a step up.
void work(QWidget *w)
{
    if (!w->isEnabled()) {
        for (QWidget *p = w; p; p = p->parentWidget())
            p->setEnabled(true);
    }
    if (auto *button = qobject_cast<QAbstractButton *>(w)) {
        button->click();
    } else if (auto *combo = qobject_cast<QComboBox *>(w)) {
        combo->setCurrentIndex((combo->currentIndex() + 1) % combo->count());
    } else if (auto *spin = qobject_cast<QAbstractSpinBox *>(w)) {
        spin->stepBy(1);
    } else if (auto *slider = qobject_cast<QAbstractSlider *>(w)) {
        slider->setValue(slider->value() == slider->maximum() ? slider->minimum() : slider->value() + 1);
    } else {
        QTest::mouseClick(w, Qt::LeftButton);
    }
}

int lentClicks(QWidget *frame)
{
    return frame->findChildren<LentClick *>().size();
}

QList<SimRequest> writesOf(const SimProcess &sim)
{
    QList<SimRequest> out;
    for (const SimRequest &r : sim.requests({5, 6, 15, 16})) {
        if (r.unit == SimUnitId)
            out << r;
    }
    return out;
}

} // namespace

class tst_writeatonce : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void everyControlThatWritesHasARow();
    void showsWhatTheModuleHolds_data();
    void showsWhatTheModuleHolds();
    void statusBoxKeepsItsSize_data();
    void statusBoxKeepsItsSize();

private:
    QTemporaryDir m_dir;
};

void tst_writeatonce::initTestCase()
{
    QVERIFY(m_dir.isValid());
    useSettingsFolder(m_dir.filePath(QStringLiteral("config")));
}

void tst_writeatonce::init()
{
    clearSettingsStore();
}

// Every frame of the openers' tables, each control worked twice (a list
// box whose write waits for its twin's choice writes at the second go):
// the controls that handed a write over are the table's.
// The controls of `top` (a frame, a dialog) worked in turn, twice, in the
// order `top` made them or backwards: those that handed a write over go
// into `found` ("panel/control" -> where), those of them whose write went
// past a ReadBack also into `bare`. False when something reached the
// module although no control handed a write over.
bool workControls(QWidget *top, bool backwards, MainWindow &w, SimProcess &sim, const QString &where,
                  QMap<QString, QString> *found, QMap<QString, QString> *bare)
{
    qInfo().noquote() << "working" << where;
    top->show();
    WriteCounter counter;
    sim.clearLog();
    int owned = 0;
    for (int round = 0; round < 2; ++round) {
        counter.listen(top);
        QList<QPointer<QWidget>> controls;
        for (QWidget *c : top->findChildren<QWidget *>()) {
            if (worked(c))
                controls << c;
        }
        if (backwards)
            std::reverse(controls.begin(), controls.end());
        for (const QPointer<QWidget> &c : qAsConst(controls)) {
            if (!c || !worked(c))
                continue;
            const int before = counter.count;
            const int backBefore = counter.readBacks;
            const int clicks = lentClicks(top);
            const QString name = c->objectName();
            const QString key = panelOf(c, top) + QLatin1Char('/') + (name.isEmpty() ? QStringLiteral("(no name)") : name);
            work(c);
            if (counter.count == before && lentClicks(top) == clicks)
                continue;
            ++owned;
            found->insert(key, where);
            // Its write goes through a ReadBack, or is a click of its own
            // on a lent client that reads back itself.
            if (counter.readBacks == backBefore && lentClicks(top) == clicks)
                bare->insert(key, where);
        }
    }
    QTest::qWaitFor([&w] { return roadIdle(w); }, 10000);
    return owned > 0 || writesOf(sim).isEmpty();
}

// Every frame of the openers' tables and every tool dialog, each control
// worked twice (a list box whose write waits for its twin's choice writes
// at the second go): the controls that handed a write over are the
// table's.
void tst_writeatonce::everyControlThatWritesHasARow()
{
    SimProcess sim;
    QScopedPointer<MainWindow> w(newTcpWindow(sim, m_dir.path(), QJsonObject{{"units", QJsonObject{{QString::number(SimUnitId), QJsonObject{}}}}},
                                              {{"Port/TimeOut", 500}, {"Port/Retries", 0}}));
    QVERIFY(w);
    w->onSetCurrentID(SimUnitId);

    // A warning or question that a control raises is answered "no".
    QTimer closer;
    QPointer<QWidget> current;
    connect(&closer, &QTimer::timeout, this, [&current] {
        if (QWidget *popup = QApplication::activePopupWidget())
            popup->close();
        for (QWidget *top : QApplication::topLevelWidgets()) {
            auto *dialog = qobject_cast<QDialog *>(top);
            if (dialog && dialog != current && dialog->isVisible())
                dialog->reject();
        }
        QWidget *modal = QApplication::activeModalWidget();
        if (modal && modal != current)
            modal->close();
    });
    closer.start(20);

    QMap<QString, QString> found;   // "panel/control" -> the frame it was found on
    QMap<QString, QString> bare;    // those of them that wrote past a ReadBack
    // In the order the window made its controls and backwards, each on a
    // fresh window: a control that writes only in a mode another one sets
    // (a lamp in "Установить") is worked once before that other one.
    for (const QString &opener : MainWindow::frameOpeners()) {
        for (int backwards = 0; backwards < 2; ++backwards) {
            QScopedPointer<ModulForm> frame(w->buildFrame(opener));
            QVERIFY2(frame, qPrintable(opener));
            current = frame.data();
            QVERIFY2(workControls(frame.data(), backwards, *w, sim, opener, &found, &bare),
                     qPrintable(opener + QStringLiteral(": a write no control handed over")));
            frame.reset();
            QCoreApplication::processEvents();
        }
    }
    for (const auto &tool : wholetexts::toolMakers()) {
        for (int backwards = 0; backwards < 2; ++backwards) {
            QScopedPointer<QWidget> dialog(tool.second(w.data()));
            QVERIFY2(dialog, qPrintable(tool.first));
            current = dialog.data();
            QVERIFY2(workControls(dialog.data(), backwards, *w, sim, tool.first, &found, &bare),
                     qPrintable(tool.first + QStringLiteral(": a write no control handed over")));
            dialog.reset();
            QCoreApplication::processEvents();
        }
    }

    QStringList missing;
    for (auto it = found.constBegin(); it != found.constEnd(); ++it) {
        const QString panel = it.key().section(QLatin1Char('/'), 0, 0);
        const QString control = it.key().section(QLatin1Char('/'), 1);
        const bool listed = std::any_of(table().cbegin(), table().cend(), [&](const AtOnce &row) {
            return row.panel == panel
                   && QRegularExpression(QRegularExpression::anchoredPattern(row.controls)).match(control).hasMatch();
        });
        if (!listed)
            missing << it.key() + QStringLiteral(" (") + it.value() + QLatin1Char(')');
    }
    QVERIFY2(missing.isEmpty(), qPrintable(QStringLiteral("writes at once with no row of the table (give it a "
                                                          "ReadBack and a row): ")
                                           + missing.join(QStringLiteral(", "))));
    QStringList bareList;
    for (auto it = bare.constBegin(); it != bare.constEnd(); ++it)
        bareList << it.key() + QStringLiteral(" (") + it.value() + QLatin1Char(')');
    QVERIFY2(bareList.isEmpty(), qPrintable(QStringLiteral("writes at once past a ReadBack: ")
                                            + bareList.join(QStringLiteral(", "))));
    // A row's control writes at once (push buttons are found by no search).
    for (const AtOnce &row : table()) {
        const QString control = row.act.section(QLatin1Char(';'), -1).section(QLatin1Char(':'), 1).section(QLatin1Char('='), 0, 0);
        if (row.act.section(QLatin1Char(';'), -1).startsWith(QLatin1String("click:bt")))
            continue;
        QVERIFY2(found.contains(row.panel + QLatin1Char('/') + control),
                 qPrintable(row.panel + QLatin1Char('/') + control + QStringLiteral(" was not found writing")));
    }
}

void tst_writeatonce::showsWhatTheModuleHolds_data()
{
    QTest::addColumn<int>("row");
    QTest::addColumn<int>("outcome");
    const char *const names[] = {"accepted", "refused", "silent"};
    for (int r = 0; r < table().size(); ++r) {
        const AtOnce &row = table().at(r);
        const QString control = row.act.section(QLatin1Char(';'), -1).section(QLatin1Char(':'), 1);
        for (int o = 0; o < 3; ++o)
            QTest::newRow(qPrintable(row.panel + QLatin1Char(' ') + control + QLatin1Char(' ') + QLatin1String(names[o])))
                << r << o;
    }
}

void tst_writeatonce::showsWhatTheModuleHolds()
{
    QFETCH(int, row);
    QFETCH(int, outcome);
    const AtOnce &at = table().at(row);
    const Outcome how = Outcome(outcome);
    const bool coil = at.type == QModbusDataUnit::Coils;

    QMap<int, QList<int>> holding = at.also;
    if (!coil)
        holding.insert(at.address, {at.held});
    QJsonObject unit{{"holding", simBank(holding)}};
    if (coil)
        unit.insert("coils", simBank({{at.address, {at.held}}}));
    QJsonArray faults;
    if (how == Outcome::Refused) {
        faults << QJsonObject{{"function", coil ? 5 : 6}, {"address", at.address}, {"exception", 4}};
    } else if (how == Outcome::Silent) {
        // What the tab reads before the click is answered; then nothing.
        QList<int> quiet = at.quiet;
        quiet.prepend(at.address);
        for (int address : qAsConst(quiet)) {
            if (at.prepared > 0)
                faults << QJsonObject{{"address", address}, {"times", at.prepared}};
            faults << QJsonObject{{"address", address}, {"silent", true}};
        }
    }
    if (!faults.isEmpty())
        unit.insert("faults", faults);
    SimProcess sim;
    QScopedPointer<MainWindow> w(newTcpWindow(sim, m_dir.path(),
                                              QJsonObject{{"units", QJsonObject{{QString::number(SimUnitId), unit}}}},
                                              {{"Port/TimeOut", 2000}, {"Port/Retries", 0}}));
    QVERIFY(w);
    w->onSetCurrentID(SimUnitId);
    QScopedPointer<ModulForm> frame(w->buildFrame(at.opener));
    QVERIFY(frame);
    QWidget *panel = nullptr;
    for (QWidget *c : frame->findChildren<QWidget *>()) {
        if (QLatin1String(c->metaObject()->className()) == at.panel)
            panel = c;
    }
    QVERIFY(panel);
    const QList<RegisterWalk *> walks = panel->findChildren<RegisterWalk *>();
    auto idle = [&w, &walks] {
        return roadIdle(*w) && std::none_of(walks.cbegin(), walks.cend(), [](RegisterWalk *k) { return k->isRunning(); });
    };

    for (const QString &step : at.act.split(QLatin1Char(';'))) {
        const QString what = step.section(QLatin1Char(':'), 1);
        const QString name = what.section(QLatin1Char('='), 0, 0);
        if (step.startsWith(QLatin1String("wait:"))) {
            QTRY_VERIFY2_WITH_TIMEOUT(failedCheck(panel, what.split(QLatin1Char('|'))).isEmpty(),
                                      qPrintable(failedCheck(panel, what.split(QLatin1Char('|')))), 20000);
            QVERIFY(QTest::qWaitFor(idle, 20000));
            sim.clearLog();
        } else if (step.startsWith(QLatin1String("read:"))) {
            child<QPushButton>(panel, name)->click();
            QVERIFY(QTest::qWaitFor(idle, 30000));
            sim.clearLog();
        } else if (step.startsWith(QLatin1String("index:"))) {
            child<QComboBox>(panel, name)->setCurrentIndex(what.section(QLatin1Char('='), 1).toInt());
        } else if (step.startsWith(QLatin1String("lamp:"))) {
            QTest::mouseClick(child<QWidget>(panel, name), Qt::LeftButton);
        } else {
            child<QAbstractButton>(panel, name)->click();
        }
    }

    // The write, then the read back: answered, or told as failed.
    const QString where = (coil ? QStringLiteral("выход ") : QStringLiteral("регистр ")) + hex(at.address);
    const QString readBack = simRead(coil ? 1 : 3, at.address, 1);
    if (how == Outcome::Silent)
        QTRY_VERIFY_WITH_TIMEOUT(std::any_of(w->runLog().cbegin(), w->runLog().cend(),
                                             [&at](const QString &l) { return l.startsWith(at.backFailed); }),
                                 30000);
    else
        QTRY_VERIFY_WITH_TIMEOUT(simReads(sim, SimUnitId).contains(readBack), 30000);
    QVERIFY(QTest::qWaitFor(idle, 30000));
    const QStringList &shown = how == Outcome::Accepted ? at.accepted : how == Outcome::Refused ? at.refused : at.silent;
    QTRY_VERIFY2_WITH_TIMEOUT(failedCheck(panel, shown).isEmpty(), qPrintable(failedCheck(panel, shown)), 10000);

    // One click, one write.
    const QList<SimRequest> writes = writesOf(sim);
    QCOMPARE(writes.size(), 1);
    QCOMPARE(writes.first().address, at.address);
    QCOMPARE(writes.first().values, QVector<quint16>{quint16(at.written)});

    // The click's own outcome first on the frame's line, and in the run log.
    const QString id = QStringLiteral("ID:%1 ").arg(SimUnitId);
    const QString told = how == Outcome::Accepted ? QStringLiteral("Записано: ") + id + where
                         : how == Outcome::Refused ? QStringLiteral("Не записано: ") + id + where + QStringLiteral(" - ")
                                                   : QStringLiteral("Не подтверждено: ") + id + where + QStringLiteral(" - ");
    const QStringList log = w->runLog();
    QVERIFY2(std::any_of(log.cbegin(), log.cend(), [&told](const QString &l) { return l.startsWith(told); }),
             qPrintable(told + QStringLiteral("\n") + log.join(QLatin1Char('\n'))));
    const QString line = frameStatus(frame.data());
    if (how == Outcome::Accepted) {
        // The reply line of the read back does not hide it.
        QVERIFY2(line.contains(told), qPrintable(line));
    } else {
        QVERIFY2(line.startsWith(QStringLiteral("Ошибка: ") + told), qPrintable(line));
    }
    if (how == Outcome::Silent) {
        // The read back's failure follows the click's outcome there.
        const QString lent = QStringLiteral("чтение после записи: ");
        QVERIFY2(line.contains(at.backFailed.contains(lent) ? lent : at.backFailed), qPrintable(line));
    }
}

void tst_writeatonce::statusBoxKeepsItsSize_data()
{
    QTest::addColumn<QString>("opener");
    QTest::addColumn<QString>("box");
    QTest::addColumn<int>("address");
    QTest::newRow("two-channel counter") << "open2C" << "chkStatusCount0" << 600;
    QTest::newRow("two-channel filter") << "open2C" << "chkStatusFilter" << 64;
    QTest::newRow("four-channel counter") << "open4C" << "chkStCount1" << 601;
}

// In the light theme a status box's label is drawn in the frame's font
// before and after its read back, whatever colour the read back gives it.
void tst_writeatonce::statusBoxKeepsItsSize()
{
    QFETCH(QString, opener);
    QFETCH(QString, box);
    QFETCH(int, address);
    SimProcess sim;
    QScopedPointer<MainWindow> w(newTcpWindow(
        sim, m_dir.path(),
        QJsonObject{{"units", QJsonObject{{QString::number(SimUnitId), QJsonObject{{"holding", simBank({{address, {0}}})}}}}}},
        {{"Port/TimeOut", 1000}, {"Port/Retries", 0}}));
    QVERIFY(w);
    w->onSetCurrentID(SimUnitId);
    QScopedPointer<ModulForm> frame(w->buildFrame(opener));
    QVERIFY(frame);
    frame->show();
    QVERIFY(QTest::qWaitForWindowExposed(frame.data()));
    auto *check = child<QCheckBox>(frame.data(), box);
    QVERIFY(check);
    const QFontInfo before(check->font());
    QCOMPARE(before.pointSizeF(), QFontInfo(frame->font()).pointSizeF());

    check->click();
    QTRY_VERIFY_WITH_TIMEOUT(simReads(sim, SimUnitId).contains(simRead(3, address, 1)), 20000);
    QTRY_VERIFY_WITH_TIMEOUT(roadIdle(*w), 20000);
    QTRY_COMPARE(check->checkState(), Qt::Checked);
    QCoreApplication::processEvents();
    QCOMPARE(QFontInfo(check->font()).pointSizeF(), before.pointSizeF());
    QCOMPARE(QFontInfo(check->font()).pixelSize(), before.pixelSize());
    QCOMPARE(check->fontInfo().pixelSize(), before.pixelSize());
}

QTEST_MAIN(tst_writeatonce)
#include "tst_writeatonce.moc"
