#include <QtTest>

#include <QAction>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QJsonArray>
#include <QJsonObject>
#include <QPushButton>
#include <QTabWidget>
#include <QTemporaryDir>

#include <algorithm>

#include "dialogfixture.h"
#include "eventwait.h"
#include "kxresources.h"
#include "mainwindow.h"
#include "modaldialoghelper.h"
#include "modulform.h"
#include "ptypair.h"
#include "registerwalk.h"
#include "qledlabel.h"
#include "safewrites.h"
#include "simlog.h"
#include "simprocess.h"
#include "wdtimer.h"
#include "windowfixture.h"

#include <QStatusBar>
#include <QTcpServer>
#include <QTcpSocket>

// One click's writes end with one outcome on the frame's status line,
// however the panel hands them over: "Записано" only when the module
// confirmed every one, else the registers not written and why. A table
// over the write buttons of the frames whose panels send single writes,
// each pressed on the simulated module of the write-safety tests (with a
// time-out of 300 ms and one retry) with a register refused in the middle,
// the module silent from the first write or after it, a frame that read
// nothing (or whose read of one register failed) and the road's own
// refusals, and on a module that confirms every write.

namespace {

// How the button's writes meet the module.
enum class Case {
    Clean,          // every write confirmed
    Refused,        // the write in the middle answered with exception 2
    SilentFromStart,
    SilentAfterFirst,
    Unread,         // pressed before anything was read
    ReadFailed,     // the read of one register failed before the press
};

const char *caseName(Case c)
{
    switch (c) {
    case Case::Clean: return "confirmed";
    case Case::Refused: return "refused in the middle";
    case Case::SilentFromStart: return "silent from the start";
    case Case::SilentAfterFirst: return "silent after the first";
    case Case::Unread: return "nothing read";
    case Case::ReadFailed: return "a read failed";
    }
    return "";
}

// A write of the table: "6 0202 x1" (function, address, count).
struct Write
{
    int function = 0;
    int address = 0;
    int count = 1;
};

Write parseWrite(const QString &text)
{
    const QStringList parts = text.split(QLatin1Char(' '));
    Write w;
    w.function = parts.value(0).toInt();
    w.address = parts.value(1).toInt(nullptr, 16);
    w.count = parts.value(2).mid(1).toInt();
    return w;
}

QString hex4(int value)
{
    return QStringLiteral("0x") + QString::number(value, 16).toUpper().rightJustified(4, QLatin1Char('0'));
}

// "0x0202, 0x0100-0x0101": the registers of `writes`, each write once, as
// the frame names them.
QString listOf(const QList<Write> &writes)
{
    QStringList list;
    for (const Write &w : writes) {
        const QString last = w.count <= 1 ? QString() : QLatin1Char('-') + hex4(w.address + w.count - 1);
        const QString text = hex4(w.address) + last;
        if (!list.contains(text))
            list << text;
    }
    return list.join(QStringLiteral(", "));
}

// "регистр " or "регистры ", as many as `writes` carry; coils alone are
// "выход " or "выходы ".
QString word(const QList<Write> &writes)
{
    QSet<int> registers;
    bool coils = !writes.isEmpty();
    for (const Write &w : writes) {
        coils = coils && (w.function == 5 || w.function == 15);
        for (int a = w.address; a < w.address + qMax(1, w.count); ++a)
            registers.insert(w.function * 0x10000 + a);
    }
    if (coils)
        return registers.size() == 1 ? QStringLiteral("выход ") : QStringLiteral("выходы ");
    return registers.size() == 1 ? QStringLiteral("регистр ") : QStringLiteral("регистры ");
}

const QString ExceptionReason = QStringLiteral("Write response error: Modbus-Ошибка протокола (Mobus exception: 0x2)");
// A write that went out and whose answer did not come in time: the module
// may have written it.
const QString TimeoutReason =
    QStringLiteral("Write response error: запись не подтверждена, ответ не пришел за таймаут (Modbus-Ошибка таймаута)");
const QString SilentReason = QStringLiteral("Модуль ID:%1 не отвечает").arg(SafeUnit);
const QString UnreadReason = QStringLiteral("Сначала считайте параметры модуля");

// "Не записано: ID:N регистры ... - why", or under "Не подтверждено" the
// writes that may have been written.
QString failedText(const QList<Write> &writes, const QString &why)
{
    const QString headline = why == TimeoutReason ? QStringLiteral("Не подтверждено") : QStringLiteral("Не записано");
    return headline + QStringLiteral(": ID:%1 ").arg(SafeUnit) + word(writes) + listOf(writes) + QStringLiteral(" - ")
           + why;
}

// The outcome that names `failed`: the first of them failed for `first`,
// the rest for `rest` (the same reason when empty); as a packet list's
// end when `list`.
QString notWritten(bool list, const QList<Write> &failed, const QString &first, const QString &rest = QString())
{
    // A list's end leads with its own line, then tells the failure as
    // single writes do.
    const QString start = list ? QStringLiteral("Обработка регистров закончена с ошибкой. ") : QString();
    if (rest.isEmpty() || failed.size() == 1)
        return start + failedText(failed, first);
    return start + failedText(failed.mid(0, 1), first) + QStringLiteral(". ") + failedText(failed.mid(1), rest);
}

QJsonObject fault(int function, int address, const char *what, const QJsonValue &value)
{
    return QJsonObject{{"function", function}, {"address", address}, {what, value}};
}

bool isWrite(const SimRequest &r)
{
    return r.function == 5 || r.function == 6 || r.function == 15 || r.function == 16;
}

// A write the program asked, as the table writes it, and how many times
// it reached the module.
struct Asked
{
    QString write;
    int tries = 1;
};

// The writes the program asked, in the order they reached the module. A
// try after a time-out carries its request's transaction id again: it is
// the same write, not another.
QList<Asked> askedWrites(const SimProcess &sim)
{
    QList<Asked> asked;
    int last = -1;
    for (const SimRequest &r : sim.requests()) {
        if (!isWrite(r))
            continue;
        const QString write = simRead(r.function, r.address, r.count);
        if (r.transaction >= 0 && r.transaction == last && asked.last().write == write)
            ++asked.last().tries;
        else
            asked << Asked{write};
        last = r.transaction;
    }
    return asked;
}

QStringList writesOf(const SimProcess &sim)
{
    QStringList writes;
    for (const Asked &a : askedWrites(sim))
        writes << a.write;
    return writes;
}

// The frame's status line, its first line: the outcome of the click
// stays in front of a read error that came after it.
QString outcomeLine(ModulForm *frame)
{
    return frameStatus(frame).section(QLatin1Char('\n'), 0, 0);
}

// The tab of class `panel` in `frame`, made current.
QWidget *tabOf(ModulForm *frame, const QString &panel)
{
    auto *tabs = frame->findChild<QTabWidget *>(QStringLiteral("tabWidget"));
    for (int t = 0; tabs && t < tabs->count(); ++t) {
        if (tabs->widget(t)->inherits(qPrintable(panel))) {
            tabs->setCurrentIndex(t);
            return tabs->widget(t);
        }
    }
    return nullptr;
}

// Builds the frame of `opener` into `form`, shows it and waits until it
// has settled; its tab of class `panel`, made current (null when there is
// none, or the frame did not settle: a warning says which wait ran out).
QWidget *openTab(MainWindow &w, const QString &opener, const QString &panel, const SimProcess &sim,
                 const ModalDialogHelper &dialogs, QScopedPointer<ModulForm> &form)
{
    form.reset(w.buildFrame(opener));
    if (!form)
        return nullptr;
    form->show();
    // A frame that reads its own block does so a second after it opens:
    // under load (and under the sanitizers) that read may come late, and
    // it is done before anything is compared. The waits are long: they
    // end as soon as their event comes.
    const int waitMs = 60000;
    const bool blockRead = !form->readsOnOpen() || waitUntil(
                                                      [&sim] {
                                                          const QList<SimRequest> asked = sim.requests();
                                                          return std::any_of(asked.cbegin(), asked.cend(),
                                                                             [](const SimRequest &r) {
                                                                                 return r.function == 3
                                                                                        && r.address == 512;
                                                                             });
                                                      },
                                                      waitMs);
    if (!blockRead) {
        qWarning("%s: the frame's own read of its block was not sent within %d s", qPrintable(opener),
                 waitMs / 1000);
        return nullptr;
    }
    if (!settle(sim, dialogs, form.data(), waitMs)) {
        qWarning("%s: the module did not settle within %d s", qPrintable(opener), waitMs / 1000);
        return nullptr;
    }
    return tabOf(form.data(), panel);
}

// Clicks the button `name` of `tab` (on whatever page of the tab it is);
// false when there is none or it is disabled.
bool clickButton(QWidget *tab, const QString &name)
{
    auto *b = tab->findChild<QPushButton *>(name);
    if (!b || !b->isEnabled())
        return false;
    b->click();
    return true;
}

// "edValue=123": typed into the line edit, as the user does.
void type(QWidget *tab, const QString &typed)
{
    const int eq = typed.indexOf(QLatin1Char('='));
    auto *edit = child<QLineEdit>(tab, typed.left(eq));
    edit->setText(typed.mid(eq + 1));
    edit->setModified(true);
}

} // namespace

Q_DECLARE_METATYPE(Case)

namespace {

// The windows that write on a client lent them, each click one outcome as
// the frames' are.
enum class Lent {
    DsSettings,   // the DS converter's "Сохранить установки"
    DsSearch,     // its "Поиск датчиков": 1 to 0x0100
    Watchdog,     // the watchdog tab's " Установить "
};

// How the click's writes meet the module.
enum class Meets {
    Confirmed,
    Refused,          // the write in the middle answered with exception 2
    SilentFromStart,
    SilentAfterFirst,
    EchoLost,         // over RTU: the middle write done, its echo late past every try
};

const char *meetsName(Meets m)
{
    switch (m) {
    case Meets::Confirmed: return "confirmed";
    case Meets::Refused: return "refused in the middle";
    case Meets::SilentFromStart: return "silent from the start";
    case Meets::SilentAfterFirst: return "silent after the first";
    case Meets::EchoLost: return "echo lost";
    }
    return "";
}


// "w 0200=0049", "r 0100 x1": what reached the module, reads and writes.
QStringList lineOf(const SimProcess &sim)
{
    QStringList line;
    for (const SimRequest &r : sim.requests()) {
        if (r.function == 6)
            line << QStringLiteral("w %1=%2").arg(hex4(r.address)).arg(hex4(r.values.value(0)));
        else if (r.function == 3)
            line << QStringLiteral("r %1 x%2").arg(hex4(r.address)).arg(r.count);
    }
    return line;
}

// What a window showed while it was watched: each text once, in order.
struct Seen
{
    QStringList texts;
    void look(const QString &text)
    {
        if (texts.isEmpty() || texts.last() != text)
            texts << text;
    }
};

// Passes the window's Modbus TCP link on to kxsim, and its answers back,
// until the window writes register `cutAt`: that write reaches the module,
// and once the module has answered it the link to the window closes with
// the answer untold, as a link that breaks at that moment does.
class CuttingRelay : public QTcpServer
{
public:
    CuttingRelay(const SimProcess &sim, int cutAt)
        : sim(sim)
        , cutAt(cutAt)
    {
        connect(this, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *window = nextPendingConnection())
                relay(window);
        });
        listen(QHostAddress::LocalHost);
    }

    // The write went out to the module and the link was closed.
    bool cut = false;

private:
    void relay(QTcpSocket *window)
    {
        auto *module = new QTcpSocket(window);
        auto *asked = new QByteArray;
        connect(window, &QObject::destroyed, [asked] { delete asked; });
        // Whole requests only: MBAP header, its length names the rest.
        connect(window, &QTcpSocket::readyRead, module, [this, window, module, asked] {
            asked->append(window->readAll());
            while (asked->size() >= 7) {
                const int size = 6 + (uchar(asked->at(4)) << 8 | uchar(asked->at(5)));
                if (asked->size() < size)
                    break;
                const QByteArray request = asked->left(size);
                asked->remove(0, size);
                const int function = request.size() > 7 ? uchar(request.at(7)) : 0;
                const int address = request.size() > 9 ? (uchar(request.at(8)) << 8 | uchar(request.at(9))) : -1;
                if ((function == 6 || function == 16) && address == cutAt)
                    cut = true;
                module->write(request);
            }
        });
        connect(module, &QTcpSocket::readyRead, window, [this, window, module] {
            const QByteArray answer = module->readAll();
            if (!cut) {
                window->write(answer);
                return;
            }
            module->disconnectFromHost();
            window->disconnectFromHost();
        });
        connect(window, &QTcpSocket::disconnected, window, &QObject::deleteLater);
        module->connectToHost(QHostAddress::LocalHost, sim.port());
    }

    const SimProcess &sim;
    int cutAt;
};

} // namespace

Q_DECLARE_METATYPE(Lent)
Q_DECLARE_METATYPE(Meets)

class tst_writeoutcome : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void oneOutcomePerClick_data();
    void oneOutcomePerClick();
    void lentClientClick_data();
    void lentClientClick();
    void linkClosedBeforeAnswer_data();
    void linkClosedBeforeAnswer();
    void outcomeAfterFrameClosed_data();
    void outcomeAfterFrameClosed();
    void exceptionToldByMeaning_data();
    void exceptionToldByMeaning();
    void failuresAfterFrameClosedStay();

private:
    QTemporaryDir m_dir;
};

void tst_writeoutcome::initTestCase()
{
    kxInitResources();
    QVERIFY(m_dir.isValid());
    useSettingsFolder(m_dir.filePath(QStringLiteral("config")));
    setSafeReadTimeOut(300);
}

void tst_writeoutcome::oneOutcomePerClick_data()
{
    QTest::addColumn<QString>("opener");
    QTest::addColumn<QString>("panel");
    QTest::addColumn<QStringList>("reads");    // the read buttons pressed first
    QTest::addColumn<QString>("typed");        // "edit=text" typed before the press
    QTest::addColumn<QString>("button");
    QTest::addColumn<bool>("list");            // the panel hands its writes over as a packet list
    QTest::addColumn<bool>("confirm");         // a question answered "Да"
    QTest::addColumn<QStringList>("writes");   // what the press writes once everything was read
    // The frame's status after a press with nothing read: empty when the
    // road refuses every write, else the panel's own words.
    QTest::addColumn<QString>("unread");
    QTest::addColumn<int>("readFault");        // a holding register whose failed read refuses its write, or 0
    QTest::addColumn<Case>("how");

    struct Button
    {
        const char *opener;
        const char *panel;
        QStringList reads;
        const char *typed;
        const char *button;
        bool list;
        bool confirm;
        QStringList writes;
        QByteArray unread;   // null: a command that carries only what the user set
        int readFault;
    };
    QStringList analogAll{"6 0202 x1", "6 0601 x1"};
    for (int n = 0; n < 16; ++n)
        analogAll << QStringLiteral("6 %1 x1").arg(0x700 + n, 4, 16, QLatin1Char('0'));
    analogAll << "6 0600 x1";
    QStringList outputsAll;
    for (int n = 0; n < 4; ++n)
        outputsAll << QStringLiteral("6 000%1 x1").arg(n) << QStringLiteral("6 001%1 x1").arg(n);
    outputsAll << "6 0203 x1" << "6 0202 x1";
    QStringList thermoAll{"6 0600 x1", "6 0505 x1"};
    for (int n = 0; n < 8; ++n)
        thermoAll << QStringLiteral("6 070%1 x1").arg(n);
    QStringList rtdAll{"6 0202 x1", "6 0203 x1"};
    for (int n = 0; n < 4; ++n)
        rtdAll << QStringLiteral("6 070%1 x1").arg(n) << "6 0600 x1";
    const QByteArray unreadStatus = (QStringLiteral("Статус: : ") + UnreadReason).toUtf8();
    const Button buttons[] = {
        // KX-8AI "Установить все каналы" and one channel: single writes.
        {"open8AI", "AI_Modul", {"btReadParam"}, "", "btWriteAll", false, false, analogAll, "", 0x600},
        {"open8AI", "AI_Modul", {"btReadParam"}, "", "btWriteOne", false, false, {"6 0700 x1", "6 0600 x1"}, "", 0x600},
        // KX-4AO "Записать...": each output's value and range, then the
        // rise rate and the common range.
        {"open4AO", "AO_Modul", {"btReadAll"}, "", "btWriteAll", false, false, outputsAll, unreadStatus, 0},
        // Outputs written as coils, one by one.
        {"open2C", "CounterBox", {"bntReadParams", "btGetOut"}, "", "btSetOut", false, false,
         {"5 0000 x1", "5 0001 x1", "5 0002 x1", "5 0003 x1"}, unreadStatus, 0},
        {"open4C", "FourCounter", {"btReadParams"}, "", "btSetFix", false, false, {"6 0216 x1", "6 0215 x1"},
         unreadStatus, 0},
        {"open4RTD", "RTD_Modul", {"btReadSettings"}, "", "btWriteAll", false, false, rtdAll, "", 0},
        // Registers and a coil.
        {"open1SG", "SG_Modul", {"btReadInp", "btReadParams"}, "", "btWriteBord", false, false,
         {"6 0202 x1", "6 00c0 x1", "6 0020 x1", "5 0108 x1", "16 00a0 x2", "16 00a1 x2", "16 00a3 x2", "16 00a2 x2"},
         nullptr, 0},
        // A packet list ends the same way.
        {"open8TI", "TI_Modul", {"btReadSettings"}, "", "btWriteAll", true, false, thermoAll, unreadStatus, 0},
        // Commands that carry only what the user set.
        {"openZRT4AI", "AI4_Modul", {}, "", "btCalib0", false, true, {"6 2480 x1"}, nullptr, 0},
        {"open1S111", "KX30Temp", {}, "", "btPusk", false, false, {"6 0500 x1"}, nullptr, 0},
        {"openPowerSupply", "PowerModul", {}, "", "btOn", false, false, {"6 0010 x1"}, nullptr, 0},
        {"open4RTDDisplay", "Display", {}, "edValue=123", "btOut", false, false, {"6 0808 x1"}, nullptr, 0},
        {"open16DI", "Filters", {}, "edValue0=17", "btWriteAll0", false, false, {"16 0220 x16"}, nullptr, 0},
        {"open16DI", "Counters", {}, "", "btResetCounter", false, false, {"6 0210 x1"}, nullptr, 0},
        {"open16DO", "OutputBox", {}, "", "btOne", false, false, {"6 0000 x1"}, nullptr, 0},
    };
    for (const Button &b : buttons) {
        QList<Case> cases{Case::Clean, Case::Refused, Case::SilentFromStart};
        if (b.writes.size() > 1)
            cases << Case::SilentAfterFirst;
        if (!b.unread.isNull())
            cases << Case::Unread;
        if (b.readFault)
            cases << Case::ReadFailed;
        for (Case how : cases) {
            QTest::addRow("%s %s, %s", b.opener, b.button, caseName(how))
                << b.opener << b.panel << b.reads << QString::fromUtf8(b.typed) << b.button << b.list << b.confirm << b.writes
                << QString::fromUtf8(b.unread) << b.readFault << how;
        }
    }
}

void tst_writeoutcome::oneOutcomePerClick()
{
    QFETCH(QString, opener);
    QFETCH(QString, panel);
    QFETCH(QStringList, reads);
    QFETCH(QString, typed);
    QFETCH(QString, button);
    QFETCH(bool, list);
    QFETCH(bool, confirm);
    QFETCH(QStringList, writes);
    QFETCH(QString, unread);
    QFETCH(int, readFault);
    QFETCH(Case, how);

    QList<Write> expected;
    for (const QString &w : qAsConst(writes))
        expected << parseWrite(w);
    QVERIFY(!expected.isEmpty() || how == Case::Clean || how == Case::Unread);
    const int middle = expected.size() / 2;
    QJsonArray faults;
    switch (how) {
    case Case::Refused:
        faults << fault(expected.at(middle).function, expected.at(middle).address, "exception", 2);
        break;
    case Case::SilentFromStart:
    case Case::SilentAfterFirst:
        for (int i = how == Case::SilentFromStart ? 0 : 1; i < expected.size(); ++i)
            faults << fault(expected.at(i).function, expected.at(i).address, "silent", true);
        break;
    case Case::ReadFailed:
        faults << fault(3, readFault, "exception", 2);
        break;
    default:
        break;
    }
    SimProcess sim;
    QScopedPointer<MainWindow> w(
        newSafeWindow(sim, m_dir.path(), {SafeUnit}, {{SafeUnit, faults}}, {{QStringLiteral("Port/Retries"), 1}}));
    QVERIFY(w);
    ModalDialogHelper dialogs;
    QScopedPointer<ModulForm> form;
    QWidget *tab = openTab(*w, opener, panel, sim, dialogs, form);
    QVERIFY2(tab, qPrintable(opener + QLatin1Char(' ') + panel));
    if (how != Case::Unread) {
        for (const QString &read : qAsConst(reads)) {
            QVERIFY2(clickButton(tab, read), qPrintable(read));
            QVERIFY(settle(sim, dialogs, form.data()));
        }
    }
    if (!typed.isEmpty())
        type(tab, typed);
    if (confirm)
        dialogs.answerMessageBox(QMessageBox::Yes);
    sim.clearLog();
    const int logFrom = w->runLog().size();
    QVERIFY2(clickButton(tab, button), qPrintable(button));
    QVERIFY(settle(sim, dialogs, form.data()));
    QVERIFY(waitUntil([&] { return roadIdle(*w); }, 20000));

    QStringList line;                 // what reached the module
    QString outcome;                  // the frame's word, and the run log's
    switch (how) {
    case Case::Clean:
        line = writes;
        outcome = list ? QStringLiteral("Обработка регистров закончена, ОК!")
                       : QStringLiteral("Записано: ID:%1 ").arg(SafeUnit) + word(expected) + listOf(expected);
        break;
    case Case::Refused:
        // An exception is an answer: the writes after it go.
        line = writes;
        outcome = notWritten(list, {expected.at(middle)}, ExceptionReason);
        break;
    case Case::SilentFromStart:
        // One write, tried twice; the rest not sent.
        line = QStringList{writes.first()};
        outcome = notWritten(list, expected, TimeoutReason, SilentReason);
        break;
    case Case::SilentAfterFirst:
        line = QStringList{writes.at(0), writes.at(1)};
        outcome = notWritten(list, expected.mid(1), TimeoutReason, SilentReason);
        break;
    case Case::Unread:
        outcome = unread.isEmpty() ? notWritten(list, expected, UnreadReason) : unread;
        break;
    case Case::ReadFailed: {
        QList<Write> refused;
        for (int k = 0; k < expected.size(); ++k) {
            if (expected.at(k).address == readFault)
                refused << expected.at(k);
            else
                line << writes.at(k);
        }
        outcome = notWritten(list, refused, UnreadReason);
        break;
    }
    }
    const QStringList sent = writesOf(sim);
    QVERIFY2(sent == line, qPrintable(QStringLiteral("sent: ") + sent.join(QStringLiteral(", "))
                                      + QStringLiteral("\nexpected: ") + line.join(QStringLiteral(", "))));
    // The silent write was tried as often as the port set-up says (one
    // retry); another went again only if its answer came late.
    const QList<Asked> asked = askedWrites(sim);
    for (int k = 0; k < asked.size(); ++k) {
        const bool silent = (how == Case::SilentFromStart && k == 0) || (how == Case::SilentAfterFirst && k == 1);
        QVERIFY2(silent ? asked.at(k).tries == 2 : asked.at(k).tries <= 2,
                 qPrintable(asked.at(k).write + QStringLiteral(": tried ") + QString::number(asked.at(k).tries)));
    }
    const QStringList log = w->runLog().mid(logFrom);
    if (how == Case::Clean) {
        // A read after the writes may say its own word on the frame.
        QVERIFY2(log.contains(outcome), qPrintable(log.join(QLatin1Char('\n'))));
        QVERIFY(!frameStatus(form.data()).startsWith(QStringLiteral("Ошибка")));
    } else if (how == Case::Unread && !unread.isEmpty()) {
        QVERIFY2(frameStatus(form.data()) == unread, qPrintable(frameStatus(form.data()).replace('\n', '|')));
    } else {
        QVERIFY2(outcomeLine(form.data()) == QStringLiteral("Ошибка: ") + outcome,
                 qPrintable(frameStatus(form.data()).replace('\n', '|') + QStringLiteral("\nexpected: Ошибка: ") + outcome));
        QVERIFY2(log.contains(outcome), qPrintable(log.join(QLatin1Char('\n'))));
    }
    // Nothing said that all went well.
    if (how != Case::Clean) {
        for (const QString &l : log)
            QVERIFY2(!l.startsWith(QStringLiteral("Записано")), qPrintable(l));
    }
    QCOMPARE(dialogs.unexpected(), QStringList());
}

void tst_writeoutcome::lentClientClick_data()
{
    QTest::addColumn<Lent>("writer");
    QTest::addColumn<Meets>("how");
    const struct
    {
        Lent writer;
        const char *name;
    } writers[] = {{Lent::DsSettings, "DS converter settings"},
                   {Lent::DsSearch, "DS converter search"},
                   {Lent::Watchdog, "watchdog"}};
    for (const auto &w : writers) {
        QList<Meets> cases{Meets::Confirmed, Meets::Refused, Meets::SilentFromStart};
        if (w.writer == Lent::DsSettings)
            cases << Meets::SilentAfterFirst;
        cases << Meets::EchoLost;
        for (Meets how : cases)
            QTest::addRow("%s, %s", w.name, meetsName(how)) << w.writer << how;
    }
}

// The windows lent the main window's client tell a click as a frame's:
// how far it is while it goes, one outcome on the window, the status bar
// and in the run log at its end, "Записано" only when the module confirmed
// every write; a module that answers nothing is not asked the rest; a
// write the module did but whose echo came after every try is not
// confirmed, and not told as a module that does not answer. Over TCP (300
// ms, one retry) and, for the lost echo, over RTU (1 s, three retries).
void tst_writeoutcome::lentClientClick()
{
    QFETCH(Lent, writer);
    QFETCH(Meets, how);

    // The settings write carries what the user chose: the address read
    // (its own, 7), "9600" (code 6) and "Modbus" (1).
    QList<Write> expected;
    QStringList writes;
    switch (writer) {
    case Lent::DsSettings:
        writes = QStringList{"w 0x0200=0x0007", "w 0x0201=0x0006", "w 0x0205=0x0001"};
        expected = {parseWrite("6 0200 x1"), parseWrite("6 0201 x1"), parseWrite("6 0205 x1")};
        break;
    case Lent::DsSearch:
        writes = QStringList{"w 0x0100=0x0001"};
        expected = {parseWrite("6 0100 x1")};
        break;
    case Lent::Watchdog:
        // The configuration read: 10.9 s, off.
        writes = QStringList{"w 0x0A01=0x006D"};
        expected = {parseWrite("6 0A01 x1")};
        break;
    }
    const int middle = expected.size() / 2;
    QJsonArray faults;
    switch (how) {
    case Meets::Refused:
        faults << fault(6, expected.at(middle).address, "exception", 2);
        break;
    case Meets::SilentFromStart:
    case Meets::SilentAfterFirst:
        for (int i = how == Meets::SilentFromStart ? 0 : 1; i < expected.size(); ++i)
            faults << fault(6, expected.at(i).address, "silent", true);
        break;
    case Meets::EchoLost: {
        // Once, past the four tries of a second, within the settling
        // request's: the module writes it then and answers the retries
        // and the settling request after it.
        QJsonObject late = fault(6, expected.at(middle).address, "delay_ms", 4500);
        late.insert("times", 1);
        faults << late;
        break;
    }
    default:
        break;
    }
    SimProcess sim;
    PtyPair pty;
    QScopedPointer<MainWindow> w(how == Meets::EchoLost
                                     ? newSafeRtuWindow(sim, pty, m_dir.path(), {SafeUnit}, {{SafeUnit, faults}})
                                     : newSafeWindow(sim, m_dir.path(), {SafeUnit}, {{SafeUnit, faults}},
                                                     how == Meets::Confirmed
                                                         // Nothing is lost: no try may run out on a slow machine.
                                                         ? StoreValues{{QStringLiteral("Port/Retries"), 1},
                                                                       {QStringLiteral("Port/TimeOut"), 10000}}
                                                         : StoreValues{{QStringLiteral("Port/Retries"), 1}}));
    QVERIFY(w);
    if (how == Meets::EchoLost)
        w->modbusDevice()->setTimeout(1000);
    const int tries = how == Meets::EchoLost ? 4 : 2;

    // What the click should end with, and what should reach the module.
    QString outcome;
    QStringList line;
    switch (how) {
    case Meets::Confirmed:
        outcome = QStringLiteral("Записано: ID:%1 ").arg(SafeUnit) + word(expected) + listOf(expected);
        line = writes;
        break;
    case Meets::Refused:
        // An exception is an answer: the writes after it go.
        outcome = notWritten(false, {expected.at(middle)}, ExceptionReason);
        line = writes;
        break;
    case Meets::SilentFromStart:
        // One write, tried twice, not confirmed; the rest not sent. As the
        // frames tell it.
        outcome = notWritten(false, expected, TimeoutReason, SilentReason);
        line = QStringList{writes.first(), writes.first()};
        break;
    case Meets::SilentAfterFirst:
        outcome = notWritten(false, expected.mid(1), TimeoutReason, SilentReason);
        line = QStringList{writes.at(0), writes.at(1), writes.at(1)};
        break;
    case Meets::EchoLost:
        outcome = notWritten(false, {expected.at(middle)}, TimeoutReason);
        for (int i = 0; i < writes.size(); ++i) {
            for (int t = 0; t < (i == middle ? tries : 1); ++t)
                line << writes.at(i);
        }
        break;
    }
    // A search the module confirmed is counted three seconds later, and
    // the sensor found (the simulator keeps the 1 written) read a second
    // after: a search it did not confirm may have found nothing, and is
    // not counted.
    if (writer == Lent::DsSearch && how == Meets::Confirmed)
        line << QStringLiteral("r 0x0100 x1") << QStringLiteral("r 0x0001 x1");
    // Settings that were not all confirmed are read back: the fields show
    // what the module holds.
    QStringList readBack;
    if (writer == Lent::DsSettings && how != Meets::Confirmed)
        readBack = QStringList{"r 0x0200 x1", "r 0x0201 x1", "r 0x0205 x1"};
    line << readBack;
    // While the first write waits for its tries, the window says that it
    // writes, and where.
    const QString progress = expected.size() == 1
                                 ? QStringLiteral("Запись: ID:%1 регистр ").arg(SafeUnit) + hex4(expected.first().address)
                                 : QStringLiteral("Запись 1 из %1: ID:%2 регистр ").arg(expected.size()).arg(SafeUnit)
                                       + hex4(expected.first().address);
    const bool waits = how == Meets::SilentFromStart || (how == Meets::EchoLost && middle == 0);

    ModalDialogHelper dialogs;
    const int logFrom = w->runLog().size();
    Seen seen;
    QString shown;        // the window's word once the click ended
    QString tabError;     // the watchdog tab's own error line
    // What the main window's status bar showed meanwhile (a frame's own
    // read may follow the outcome there).
    QSignalSpy statusBar(w->statusBar(), &QStatusBar::messageChanged);
    QStringList sent;
    const auto ended = [&](const std::function<QString()> &status) {
        return waitUntil(
            [&] {
                const QString now = status();
                seen.look(now);
                return now.contains(outcome);
            },
            30000);
    };
    if (writer == Lent::Watchdog) {
        QScopedPointer<ModulForm> form(w->buildFrame(QStringLiteral("open4AO")));
        QVERIFY(form.data());
        form->show();
        auto *tab = form->findChild<WDTimer *>();
        QVERIFY(tab);
        QVERIFY(settle(sim, dialogs, form.data()));
        QCOMPARE(child<QLineEdit>(tab, "edTime")->text(), QStringLiteral("10.9"));
        sim.clearLog();
        child<QPushButton>(tab, "btSet")->click();
        QVERIFY2(ended([&] { return frameStatus(form.data()); }), qPrintable(seen.texts.join(QLatin1Char('\n'))));
        shown = outcomeLine(form.data());
        tabError = child<QLabel>(tab, "lbError")->text();
        QVERIFY(settle(sim, dialogs, form.data()));
        // The tab's own requests: the frame reads its block when it will.
        sent = lineOf(sim).filter(QStringLiteral("0x0A0"));
        QCOMPARE(shown, (how == Meets::Confirmed ? QStringLiteral("Статус: : ") : QStringLiteral("Ошибка: ")) + outcome);
        // The tab names the register and why.
        QCOMPARE(tabError, how == Meets::Confirmed ? QString()
                                                   : QStringLiteral("Ошибка: ID:%1 регистр 0x0A01 - ").arg(SafeUnit)
                                                         + outcome.section(QStringLiteral(" - "), 1));
    } else {
        bool done = false;
        dialogs.answerInputInt(SafeUnit);
        dialogs.answerWith([&](QWidget *widget) {
            auto *d = qobject_cast<QDialog *>(widget);
            const auto status = [d] { return child<QLabel>(d, "lbStatus")->text(); };
            const bool read = waitUntil([&] { return status().endsWith(QLatin1String("0x205")); }, 20000);
            if (!read || !settle(sim, dialogs, d)) {
                d->hide();
                return;
            }
            child<QComboBox>(d, "cbSpeed")->setCurrentText(QStringLiteral("9600"));
            child<QComboBox>(d, "cbProtocol")->setCurrentText(QStringLiteral("Modbus"));
            sim.clearLog();
            child<QPushButton>(d, writer == Lent::DsSearch ? "btFind" : "btWriteParams")->click();
            done = ended(status);
            shown = status();
            // The count and the sensors of a search.
            settle(sim, dialogs, d, 30000);
            waitUntil([&] { return lineOf(sim).size() >= line.size(); }, writer == Lent::DsSearch ? 6000 : 1);
            sent = lineOf(sim);
            d->hide();
        });
        action(*w, QStringLiteral("RA-1Z485OV"))->trigger();
        QVERIFY(dialogs.waitAnswered(2, 60000));
        QVERIFY2(done, qPrintable(seen.texts.join(QLatin1Char('\n'))));
        QVERIFY2(shown == QStringLiteral("Статус: ") + outcome,
                 qPrintable(shown + QStringLiteral("\nexpected: Статус: ") + outcome));
    }
    // A write whose every try timed out is followed by a request that
    // settles the module: the echo (not listed) or a read it has answered.
    if (how == Meets::EchoLost) {
        // The first read not among the click's own requests.
        const QStringList own = line.mid(0, line.size() - readBack.size());
        const int settling = int(std::find_if(sent.cbegin(), sent.cend(), [&own](const QString &request) {
                                     return request.startsWith(QLatin1String("r ")) && !own.contains(request);
                                 })
                                 - sent.cbegin());
        if (settling < sent.size())
            sent.removeAt(settling);
    }
    QVERIFY2(sent == line, qPrintable(QStringLiteral("sent: ") + sent.join(QStringLiteral(", "))
                                      + QStringLiteral("\nexpected: ") + line.join(QStringLiteral(", "))));
    QCOMPARE(std::count_if(statusBar.cbegin(), statusBar.cend(),
                           [&outcome](const QList<QVariant> &m) { return m.value(0).toString() == outcome; }),
             1L);
    const QStringList log = w->runLog().mid(logFrom);
    QCOMPARE(log.count(outcome), 1);
    if (how != Meets::Confirmed) {
        for (const QString &l : log)
            QVERIFY2(!l.startsWith(QStringLiteral("Записано")), qPrintable(l));
    }
    if (waits) {
        bool told = false;
        for (const QString &t : qAsConst(seen.texts))
            told = told || t.contains(progress);
        QVERIFY2(told, qPrintable(seen.texts.join(QLatin1Char('\n'))));
    }
    QCOMPARE(dialogs.unexpected(), QStringList());
}

void tst_writeoutcome::linkClosedBeforeAnswer_data()
{
    QTest::addColumn<QString>("opener");
    QTest::addColumn<QString>("panel");
    QTest::addColumn<QString>("read");
    QTest::addColumn<bool>("list");
    QTest::addColumn<int>("cutAt");
    QTest::addColumn<QStringList>("writes");

    // Single writes: the range, then the mask.
    QTest::newRow("single writes") << "open8AI" << "AI_Modul" << "btReadParam" << false << 0x700
                                   << QStringList{"6 0700 x1", "6 0600 x1"};
    // A packet list: the mask, the filter, then the ranges.
    QStringList thermo{"6 0600 x1", "6 0505 x1"};
    for (int n = 0; n < 8; ++n)
        thermo << QStringLiteral("6 070%1 x1").arg(n);
    QTest::newRow("packet list") << "open8TI" << "TI_Modul" << "btReadSettings" << true << 0x505 << thermo;
}

// A write that went out and whose link closed before its answer came may
// have been written (the module got it): it is told as not confirmed.
// The writes of the click that were still held and never went out are
// not written.
void tst_writeoutcome::linkClosedBeforeAnswer()
{
    QFETCH(QString, opener);
    QFETCH(QString, panel);
    QFETCH(QString, read);
    QFETCH(bool, list);
    QFETCH(int, cutAt);
    QFETCH(QStringList, writes);

    QList<Write> expected;
    for (const QString &w : qAsConst(writes))
        expected << parseWrite(w);
    const int cutIndex = int(std::find_if(expected.cbegin(), expected.cend(), [cutAt](const Write &w) {
                                 return w.address == cutAt;
                             })
                             - expected.cbegin());
    QVERIFY(cutIndex < expected.size() - 1);

    SimProcess sim;
    CuttingRelay relay(sim, cutAt);
    QVERIFY(relay.isListening());
    QScopedPointer<MainWindow> w(
        newSafeWindow(sim, m_dir.path(), {SafeUnit}, {}, {{QStringLiteral("Port/TcpPort"), relay.serverPort()}}));
    QVERIFY(w);
    ModalDialogHelper dialogs;
    QScopedPointer<ModulForm> form;
    QWidget *tab = openTab(*w, opener, panel, sim, dialogs, form);
    QVERIFY2(tab, qPrintable(opener + QLatin1Char(' ') + panel));
    QVERIFY(clickButton(tab, read));
    QVERIFY(settle(sim, dialogs, form.data()));
    sim.clearLog();
    const int logFrom = w->runLog().size();
    QVERIFY(clickButton(tab, QStringLiteral("btWriteOne")) || clickButton(tab, QStringLiteral("btWriteAll")));
    QVERIFY(waitUntil([&] { return relay.cut && roadIdle(*w); }, 20000));
    QVERIFY(waitUntil([&] { return outcomeLine(form.data()).startsWith(QStringLiteral("Ошибка: ")); }, 20000));

    // The module got the writes up to the one cut, and nothing after it.
    QCOMPARE(writesOf(sim), writes.mid(0, cutIndex + 1));
    const QString cutReason = QStringLiteral("Write response error: запись не подтверждена, связь закрыта до ответа "
                                             "(Modbus-Ошибка! ответ прерван)");
    const QString outcome = outcomeLine(form.data()).mid(QStringLiteral("Ошибка: ").size());
    const QString start = list ? QStringLiteral("Обработка регистров закончена с ошибкой. ") : QString();
    const QString unconfirmed = start + failedText(expected.mid(cutIndex, 1), TimeoutReason).section(QStringLiteral(" - "), 0, 0)
                                + QStringLiteral(" - ") + cutReason + QStringLiteral(". ");
    QVERIFY2(outcome.startsWith(unconfirmed), qPrintable(outcome + QStringLiteral("\nexpected: ") + unconfirmed));
    // The rest never went out: not written, for the link that is down.
    const QString notSent = QStringLiteral("Не записано: ID:%1 ").arg(SafeUnit) + word(expected.mid(cutIndex + 1))
                            + listOf(expected.mid(cutIndex + 1)) + QStringLiteral(" - Write error: ");
    QVERIFY2(outcome.mid(unconfirmed.size()).startsWith(notSent), qPrintable(outcome + QStringLiteral("\nexpected: ") + notSent));
    // The run log has the click's outcome as one line; on the frame the
    // failed read back of a range may follow it.
    const QStringList log = w->runLog().mid(logFrom);
    QVERIFY2(std::any_of(log.cbegin(), log.cend(),
                         [&](const QString &line) { return line.startsWith(unconfirmed + notSent) && outcome.startsWith(line); }),
             qPrintable(log.join(QLatin1Char('\n')) + QStringLiteral("\nframe: ") + outcome));
    QCOMPARE(dialogs.unexpected(), QStringList());
}

void tst_writeoutcome::outcomeAfterFrameClosed_data()
{
    QTest::addColumn<bool>("readsToo");      // the module answers no read of the register either
    QTest::addColumn<bool>("openAnother");   // another frame opened at once after it

    QTest::newRow("read back answered") << false << false;
    QTest::newRow("read back unanswered") << true << false;
    QTest::newRow("another frame open") << false << true;
}

// A write clicked just before the frame's "Выход" still goes out once the
// frame has closed; its outcome, which no frame shows any more, is told on
// the main window's status bar (and in the run log), and stays there: the
// read back the closed frame had handed over behind it, which nobody waits
// for, is not sent; nor does it go on another frame opened meanwhile,
// which is about its own module. "x1" of the output box writes at once and
// reads back what it wrote; the module does not answer the write.
void tst_writeoutcome::outcomeAfterFrameClosed()
{
    QFETCH(bool, readsToo);
    QFETCH(bool, openAnother);

    QJsonObject silent{{"address", 0}, {"silent", true}};
    if (!readsToo)
        silent.insert("function", 6);
    SimProcess sim;
    // The write waits long enough for the frame to close, and for another
    // to open, before its time-out ends it, however loaded the machine.
    QScopedPointer<MainWindow> w(newSafeWindow(sim, m_dir.path(), {SafeUnit}, {{SafeUnit, QJsonArray{silent}}},
                                               {{QStringLiteral("Port/TimeOut"), 2000}}));
    QVERIFY(w);
    ModalDialogHelper dialogs;
    int logFrom = 0;
    bool handedOver = false;
    dialogs.answerWith(inFrame([&](ModulForm *frame) {
        QWidget *tab = tabOf(frame, QStringLiteral("OutputBox"));
        if (!tab || !settle(sim, dialogs, frame))
            return;
        sim.clearLog();
        logFrom = w->runLog().size();
        if (!clickButton(tab, QStringLiteral("btOne")))
            return;
        // "Выход" once the read back waits behind the write.
        const auto walks = tab->findChildren<RegisterWalk *>();
        handedOver = waitUntil(
            [&] {
                return std::any_of(walks.cbegin(), walks.cend(), [](RegisterWalk *walk) {
                    return walk->pending().registerType() != QModbusDataUnit::Invalid;
                });
            },
            5000);
    }));
    openListedModule(*w, QStringLiteral("KX-16DO ID:%1").arg(SafeUnit));
    QVERIFY(dialogs.waitAnswered());
    QVERIFY(handedOver);
    QVERIFY(!w->currentModulForm());
    QScopedPointer<ModulForm> another(openAnother ? w->buildFrame(QStringLiteral("open16DO")) : nullptr);
    const QString outcome = notWritten(false, {parseWrite(QStringLiteral("6 0000 x1"))}, TimeoutReason);
    QVERIFY2(waitUntil([&] { return w->runLog().mid(logFrom).contains(outcome); }, 20000),
             qPrintable(w->runLog().mid(logFrom).join(QLatin1Char('\n'))));
    if (another) {
        QVERIFY2(!frameStatus(another.data()).contains(outcome), qPrintable(frameStatus(another.data())));
        return;
    }
    QVERIFY(settle(sim, dialogs));
    QVERIFY(waitUntil([&] { return roadIdle(*w); }, 20000));
    QCOMPARE(writesOf(sim), QStringList{QStringLiteral("6 0000 x1")});
    QVERIFY2(w->statusBar()->currentMessage() == outcome,
             qPrintable(w->statusBar()->currentMessage() + QStringLiteral("\nlog:\n")
                        + w->runLog().mid(logFrom).join(QLatin1Char('\n'))));
    QCOMPARE(dialogs.unexpected(), QStringList());
}

void tst_writeoutcome::exceptionToldByMeaning_data()
{
    QTest::addColumn<bool>("block");         // the 1-Wire frame's own block write, else 16DO's "x1"
    QTest::addColumn<int>("code");
    QTest::addColumn<bool>("take");          // the module wrote it before the exception came
    QTest::addColumn<QString>("meaning");    // empty: the code says the write was not carried out

    QTest::newRow("16DO, 0x01 illegal function") << false << 0x01 << false << "";
    QTest::newRow("16DO, 0x02 illegal address") << false << 0x02 << false << "";
    QTest::newRow("16DO, 0x04 module failure") << false << 0x04 << false << "сбой модуля, его состояние неизвестно";
    QTest::newRow("16DO, 0x05 acknowledge, taken")
        << false << 0x05 << true << "модуль принял запрос и еще выполняет его";
    QTest::newRow("16DO, 0x0B gateway, taken")
        << false << 0x0B << true << "шлюз не получил ответа от модуля, модуль мог принять запрос";
    QTest::newRow("16DO, 0x0B gateway, not taken")
        << false << 0x0B << false << "шлюз не получил ответа от модуля, модуль мог принять запрос";
    // A frame that does not read back by itself: what it shows after the
    // write comes from the road's read after a write not confirmed.
    for (int code : {0x01, 0x02, 0x03, 0x06, 0x0A})
        QTest::addRow("1-Wire frame, 0x%02X refuses", code) << true << code << false << "";
    QTest::newRow("1-Wire frame, 0x04 module failure, taken")
        << true << 0x04 << true << "сбой модуля, его состояние неизвестно";
    QTest::newRow("1-Wire frame, 0x05 acknowledge, taken")
        << true << 0x05 << true << "модуль принял запрос и еще выполняет его";
    QTest::newRow("1-Wire frame, 0x0B gateway, not taken")
        << true << 0x0B << false << "шлюз не получил ответа от модуля, модуль мог принять запрос";
    QTest::newRow("1-Wire frame, 0x09 unknown code, taken")
        << true << 0x09 << true << "неизвестный код, модуль мог выполнить запрос";
}

// An exception answer is told by what it means: a code that says the
// write was not carried out "Не записано", any other (a gateway that
// heard no answer, a module still carrying it out, a module failure, a
// code nobody knows) "Не подтверждено" with its meaning, as a write whose
// answer never came. The window reads the register back after it either
// way, and shows what the module then holds: 16DO's "x1" by itself (all
// its lamps lit where the module took it), the 1-Wire frame's block write
// of another speed through the road's rule alone (the speed the module
// holds).
void tst_writeoutcome::exceptionToldByMeaning()
{
    QFETCH(bool, block);
    QFETCH(int, code);
    QFETCH(bool, take);
    QFETCH(QString, meaning);

    const int address = block ? 0x201 : 0;
    QJsonObject fault{{"function", 6}, {"address", address}, {"exception", code}};
    if (take)
        fault.insert("take", true);
    SimProcess sim;
    QScopedPointer<MainWindow> w(newSafeWindow(sim, m_dir.path(), {SafeUnit}, {{SafeUnit, QJsonArray{fault}}}));
    QVERIFY(w);
    ModalDialogHelper dialogs;
    QScopedPointer<ModulForm> form;
    QWidget *tab = block ? openTab(*w, QStringLiteral("open1W485A"), QStringLiteral("Wire_Modul"), sim, dialogs, form)
                         : openTab(*w, QStringLiteral("open16DO"), QStringLiteral("OutputBox"), sim, dialogs, form);
    QVERIFY(tab);
    auto *speed = child<QComboBox>(form.data(), "cbSpeed");
    QString heldSpeed;
    QString pickedSpeed;
    if (block) {
        // The block as read; another speed picked.
        QTRY_VERIFY_WITH_TIMEOUT(!speed->currentText().isEmpty(), 20000);
        heldSpeed = speed->currentText();
        speed->setFocus();
        QTest::keyClick(speed, Qt::Key_Down);
        pickedSpeed = speed->currentText();
        QVERIFY(pickedSpeed != heldSpeed);
    }
    sim.clearLog();
    const int logFrom = w->runLog().size();
    if (block)
        QVERIFY(clickButton(form.data(), QStringLiteral("btWrite")));
    else
        QVERIFY(clickButton(tab, QStringLiteral("btOne")));

    const QString codeText = QString::number(code, 16);
    const QString where = QStringLiteral("ID:%1 регистр ").arg(SafeUnit) + hex4(address);
    const QString outcome =
        (block ? QStringLiteral("Обработка регистров закончена с ошибкой. ") : QString())
        + (meaning.isEmpty()
               ? QStringLiteral("Не записано: %1 - Write response error: Modbus-Ошибка протокола "
                                "(Mobus exception: 0x%2)")
                     .arg(where, codeText)
               : QStringLiteral("Не подтверждено: %1 - Write response error: запись не "
                                "подтверждена, Modbus-Ошибка протокола (Mobus exception: 0x%2): %3")
                     .arg(where, codeText, meaning));
    QVERIFY2(waitUntil([&] { return w->runLog().mid(logFrom).contains(outcome); }, 20000),
             qPrintable(w->runLog().mid(logFrom).join(QLatin1Char('\n')) + QStringLiteral("\nexpected: ") + outcome));
    QVERIFY(settle(sim, dialogs, form.data()));
    QVERIFY(waitUntil([&] { return roadIdle(*w); }, 20000));
    QCOMPARE(outcomeLine(form.data()), QStringLiteral("Ошибка: ") + outcome);
    if (block) {
        // Read back after the write, whatever the code said: the speed
        // shows what the module holds.
        const QList<SimRequest> asked = sim.requests();
        const auto written = std::find_if(asked.cbegin(), asked.cend(), [address](const SimRequest &r) {
            return r.function == 6 && r.address == address;
        });
        QVERIFY(written != asked.cend());
        QVERIFY2(std::any_of(written, asked.cend(),
                             [address](const SimRequest &r) {
                                 return r.function == 3 && r.address <= address && address < r.address + r.count;
                             }),
                 qPrintable(simLines(sim, {3, 6}).join(QLatin1Char('\n'))));
        QCOMPARE(speed->currentText(), take ? pickedSpeed : heldSpeed);
        QCOMPARE(dialogs.unexpected(), QStringList());
        return;
    }
    // Read back after the write, whatever the code said.
    QCOMPARE(simLines(sim, {1, 3, 5, 6}),
             QStringList({QStringLiteral("%1 fn6 0000 x1=ffff").arg(SafeUnit), QStringLiteral("%1 fn3 0000 x1").arg(SafeUnit)}));
    const quint16 held = take ? 0xFFFF : heldHolding(SafeUnit, 0);
    const auto leds = tab->findChildren<QLedLabel *>();
    QVERIFY(!leds.isEmpty());
    for (QLedLabel *led : leds) {
        const int bit = led->objectName().mid(3).toInt();
        QVERIFY2(led->isOn() == bool((held >> bit) & 1), qPrintable(led->objectName()));
    }
    QCOMPARE(dialogs.unexpected(), QStringList());
}

// "x0", then lamp 1 once x0 is on the wire, then "Выход", the module
// answering neither write: the failure of each, which no frame shows any
// more, stays on the main window's status bar, named together once both
// have ended (the lamp's write going out does not hide x0's), and the run
// log has each.
void tst_writeoutcome::failuresAfterFrameClosedStay()
{
    const QJsonArray silent{QJsonObject{{"function", 6}, {"address", 0}, {"silent", true}},
                            QJsonObject{{"function", 5}, {"address", 1}, {"silent", true}}};
    SimProcess sim;
    // The writes wait long enough for the frame to close before their
    // time-outs end them, however loaded the machine.
    QScopedPointer<MainWindow> w(newSafeWindow(sim, m_dir.path(), {SafeUnit}, {{SafeUnit, silent}},
                                               {{QStringLiteral("Port/TimeOut"), 2000}}));
    QVERIFY(w);
    ModalDialogHelper dialogs;
    int logFrom = 0;
    bool clicked = false;
    dialogs.answerWith(inFrame([&](ModulForm *frame) {
        QWidget *tab = tabOf(frame, QStringLiteral("OutputBox"));
        if (!tab || !settle(sim, dialogs, frame))
            return;
        sim.clearLog();
        logFrom = w->runLog().size();
        if (!clickButton(tab, QStringLiteral("btZero")))
            return;
        if (!waitUntil([&] { return !simLines(sim, {6}).isEmpty(); }, 5000))
            return;
        auto *lamp = tab->findChild<QLedLabel *>(QStringLiteral("led1"));
        if (!lamp)
            return;
        QTest::mouseClick(lamp, Qt::LeftButton);
        clicked = true;
    }));
    openListedModule(*w, QStringLiteral("KX-16DO ID:%1").arg(SafeUnit));
    QVERIFY(dialogs.waitAnswered());
    QVERIFY(clicked);
    QVERIFY(!w->currentModulForm());

    const QString timedOut = QStringLiteral(" - ") + TimeoutReason;
    const QString x0 = QStringLiteral("Не подтверждено: ID:%1 регистр 0x0000").arg(SafeUnit) + timedOut;
    const QString lamp = QStringLiteral("Не подтверждено: ID:%1 выход 0x0001").arg(SafeUnit) + timedOut;
    QVERIFY2(waitUntil([&] { return w->runLog().mid(logFrom).contains(lamp); }, 30000),
             qPrintable(w->runLog().mid(logFrom).join(QLatin1Char('\n'))));
    QVERIFY(waitUntil([&] { return roadIdle(*w); }, 20000));
    QCOMPARE(simLines(sim, {5, 6}), QStringList({QStringLiteral("%1 fn6 0000 x1=0000").arg(SafeUnit),
                                                 QStringLiteral("%1 fn5 0001 x1=0001").arg(SafeUnit)}));
    QVERIFY(w->runLog().mid(logFrom).contains(x0));
    QCOMPARE(w->statusBar()->currentMessage(), x0 + QStringLiteral(". ") + lamp);
    QCOMPARE(dialogs.unexpected(), QStringList());
}

QTEST_MAIN(tst_writeoutcome)
#include "tst_writeoutcome.moc"
