#include <QtTest>

#include <QComboBox>
#include <QJsonArray>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTemporaryDir>

#include "eventwait.h"
#include "kxresources.h"
#include "mainwindow.h"
#include "modaldialoghelper.h"
#include "modulform.h"
#include "readledger.h"
#include "registerwalk.h"
#include "safewrites.h"
#include "simprocess.h"
#include "unreadwrite.h"
#include "windowfixture.h"

// A write button pressed while its frame's own settings read is under
// way (the module holds the answer of one of its reads back): the click
// is refused whole, nothing of it reaches the module, and the frame says
// that the read is under way, not that nothing was read. Once the read
// has ended, the same click goes whole.
class tst_readunderway : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void clickRefusedWhole_data();
    void clickRefusedWhole();

private:
    QTemporaryDir m_dir;
};

namespace {

// How long the module holds the answer of the delayed read.
const int HeldMs = 350;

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

QPushButton *button(QWidget *tab, const QString &name)
{
    auto *b = tab->findChild<QPushButton *>(name);
    return b && b->isEnabled() ? b : nullptr;
}

// "6 0000", the writes that reached the module.
QStringList writesOf(const SimProcess &sim)
{
    QStringList writes;
    for (const SimRequest &r : sim.requests()) {
        if (r.function == 5 || r.function == 6 || r.function == 15 || r.function == 16)
            writes << QStringLiteral("%1 %2").arg(r.function).arg(r.address, 4, 16, QLatin1Char('0'));
    }
    return writes;
}

// The module holds the answer of a read now.
bool readHeld(const SimProcess &sim)
{
    const QList<SimRequest> requests = sim.requests();
    return std::any_of(requests.cbegin(), requests.cend(),
                       [](const SimRequest &r) { return r.outcome.startsWith(QLatin1String("delay")); });
}

} // namespace

void tst_readunderway::initTestCase()
{
    kxInitResources();
    QVERIFY(m_dir.isValid());
    useSettingsFolder(m_dir.filePath(QStringLiteral("config")));
    setSafeReadTimeOut(300);
}

void tst_readunderway::clickRefusedWhole_data()
{
    QTest::addColumn<QString>("opener");
    QTest::addColumn<QString>("panel");
    QTest::addColumn<QString>("read");       // the button of the settings read
    QTest::addColumn<int>("delayed");        // a holding register that read reads, answered late
    QTest::addColumn<QString>("channel");    // a channel chosen in "combo=item", or empty
    QTest::addColumn<QString>("typed");      // "edit=text" typed, or empty
    QTest::addColumn<QString>("write");
    QTest::addColumn<QStringList>("writes"); // what the click writes once the read has ended
    QTest::addColumn<QString>("registers");  // how the outcome names them

    // "Записать индивид.": the value typed (the user's own) and the range
    // as read.
    QTest::newRow("KXS-4AO, one output") << "open4AO" << "AO_Modul" << "btReadAll" << 0x10 << "cbChanels=Выход 0"
                                         << "edWriteData0=1000" << "btWriteChanel"
                                         << QStringList{"6 0000", "6 0010"} << "регистры 0x0000, 0x0010";
    QTest::newRow("KX-8AI, one channel") << "open8AI" << "AI_Modul" << "btReadParam" << 0x600 << "" << ""
                                         << "btWriteOne" << QStringList{"6 0700", "6 0600"}
                                         << "регистры 0x0700, 0x0600";
}

void tst_readunderway::clickRefusedWhole()
{
    QFETCH(QString, opener);
    QFETCH(QString, panel);
    QFETCH(QString, read);
    QFETCH(int, delayed);
    QFETCH(QString, channel);
    QFETCH(QString, typed);
    QFETCH(QString, write);
    QFETCH(QStringList, writes);
    QFETCH(QString, registers);

    SimProcess sim;
    const QJsonArray faults{QJsonObject{{"function", 3}, {"address", delayed}, {"delay_ms", HeldMs}}};
    QScopedPointer<MainWindow> w(
        newSafeWindow(sim, m_dir.path(), {SafeUnit}, {{SafeUnit, faults}}, {{QStringLiteral("Port/TimeOut"), 5000}}));
    QVERIFY(w);
    ModalDialogHelper dialogs;
    QScopedPointer<ModulForm> frame(w->buildFrame(opener));
    QVERIFY(frame);
    frame->show();
    QVERIFY(settle(sim, dialogs, frame.data()));
    QWidget *tab = tabOf(frame.data(), panel);
    QVERIFY(tab);
    QVERIFY(button(tab, read));

    // A read that has ended: what the click writes is known.
    button(tab, read)->click();
    QVERIFY(settle(sim, dialogs, frame.data()));
    if (!channel.isEmpty()) {
        auto *combo = tab->findChild<QComboBox *>(channel.section(QLatin1Char('='), 0, 0));
        QVERIFY(combo);
        combo->setCurrentIndex(combo->findText(channel.section(QLatin1Char('='), 1)));
        QVERIFY(combo->currentIndex() >= 0);
    }
    if (!typed.isEmpty()) {
        auto *edit = tab->findChild<QLineEdit *>(typed.section(QLatin1Char('='), 0, 0));
        QVERIFY(edit);
        edit->selectAll();
        QTest::keyClicks(edit, typed.section(QLatin1Char('='), 1));
    }
    QVERIFY(button(tab, write));

    const QList<RegisterWalk *> walks = tab->findChildren<RegisterWalk *>();
    int logFrom = 0;
    bool pressed = false;
    for (int attempt = 0; attempt < 5 && !pressed; ++attempt) {
        sim.clearLog();
        button(tab, read)->click();
        QVERIFY(waitUntil([&] { return readHeld(sim); }, 20000));
        // A loaded machine may let the held answer in before the press:
        // then the read is no longer under way, and the case is tried again.
        const bool underWay = std::any_of(walks.cbegin(), walks.cend(), [](RegisterWalk *r) { return r->isRunning(); });
        if (underWay) {
            logFrom = w->runLog().size();
            button(tab, write)->click();
            pressed = true;
        }
        QVERIFY(settle(sim, dialogs, frame.data()));
        QVERIFY(waitUntil([&] { return roadIdle(*w); }, 20000));
    }
    QVERIFY2(pressed, "the read ended before every press");

    QVERIFY2(writesOf(sim).isEmpty(), qPrintable(writesOf(sim).join(QStringLiteral(", "))));
    const QString outcome =
        QStringLiteral("Ошибка: Не записано: ID:%1 ").arg(SafeUnit) + registers + QStringLiteral(" - ") + ReadUnderWayText;
    const QString status = frameStatus(frame.data());
    QVERIFY2(status.startsWith(outcome), qPrintable(status + QStringLiteral("\nexpected: ") + outcome));
    // Nothing says the settings were never read.
    const QStringList unread = w->runLog().mid(logFrom).filter(UnreadWriteText);
    QVERIFY2(unread.isEmpty(), qPrintable(unread.join(QLatin1Char('\n'))));

    // The read has ended: the click goes whole.
    sim.clearLog();
    button(tab, write)->click();
    QVERIFY(settle(sim, dialogs, frame.data()));
    QVERIFY(waitUntil([&] { return roadIdle(*w); }, 20000));
    QCOMPARE(writesOf(sim), writes);
    QCOMPARE(dialogs.unexpected(), QStringList());
}

QTEST_MAIN(tst_readunderway)
#include "tst_readunderway.moc"
