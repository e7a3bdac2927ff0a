#include <QtTest>

#include <QCheckBox>
#include <QJsonArray>
#include <QJsonObject>
#include <QLabel>
#include <QModbusClient>
#include <QModbusReply>
#include <QPushButton>
#include <QStatusBar>
#include <QTemporaryDir>

#include <algorithm>

#include "dialogfixture.h"
#include "eventwait.h"
#include "kxresources.h"
#include "lentclick.h"
#include "linegate.h"
#include "mainwindow.h"
#include "modaldialoghelper.h"
#include "modulform.h"
#include "ptypair.h"
#include "safewrites.h"
#include "simlog.h"
#include "simprocess.h"
#include "wdtimer.h"
#include "windowfixture.h"

// The watchdog's "  Сброс  " through the real main window and frame, on a
// module whose watchdog has triggered with " Разрешить " ticked: the click
// writes the reset and then the enable off, and is told by how each write
// ended. A reset the module refused or left unanswered stays a failure on
// the frame's line, the status bar and the tab's error line, whatever
// follows it (the read of the status after it); the enable goes off only
// once the reset was confirmed.
class tst_watchdogreset : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init() { clearSettingsStore(); }
    void resetToldByEachWrite_data();
    void resetToldByEachWrite();

private:
    QTemporaryDir m_dir;
};

namespace {

enum class Meets {
    Confirmed,
    ResetRefused,   // exception 2 to the write of 0x0A00
    ResetSilent,    // the write of 0x0A00 never answered
    EnableRefused,  // the reset taken, the enable-off refused
};

// The triggered watchdog: status 4, enabled, 3 s. Written by function 16,
// which no fault of the rows touches.
bool triggerWatchdog(MainWindow &w)
{
    QModbusClient *client = w.modbusDevice();
    if (!client)
        return false;
    bool done = false;
    bool ok = false;
    const QModbusDataUnit unit(QModbusDataUnit::HoldingRegisters, WDTimer::StatusRegister, QVector<quint16>{4, 0x11E});
    QObject owner;
    const bool sent = LineGate::send(client, &owner, {unit, SafeUnit, true}, [&](QModbusReply *reply) {
        done = true;
        ok = reply && reply->error() == QModbusDevice::NoError;
        if (reply)
            reply->deleteLater();
    });
    return sent && waitUntil([&] { return done; }, 10000) && ok;
}

// The writes of the watchdog's registers that reached the module, each
// try once: "w 0A00=0000".
QStringList watchdogWrites(const SimProcess &sim)
{
    QStringList writes;
    for (const SimRequest &r : sim.requests()) {
        if (r.function != 6 || r.address < WDTimer::StatusRegister || r.address > WDTimer::HostOkRegister)
            continue;
        const QString line = QStringLiteral("w %1=%2")
                                 .arg(r.address, 4, 16, QLatin1Char('0'))
                                 .arg(r.values.value(0), 4, 16, QLatin1Char('0'))
                                 .toUpper()
                                 .replace(QLatin1String("W "), QLatin1String("w "));
        if (writes.isEmpty() || writes.last() != line)
            writes << line;
    }
    return writes;
}

} // namespace

Q_DECLARE_METATYPE(Meets)

void tst_watchdogreset::initTestCase()
{
    kxInitResources();
    QVERIFY(m_dir.isValid());
    useSettingsFolder(m_dir.filePath(QStringLiteral("config")));
    setSafeReadTimeOut(300);
}

void tst_watchdogreset::resetToldByEachWrite_data()
{
    QTest::addColumn<QString>("opener");
    QTest::addColumn<bool>("rtu");
    QTest::addColumn<Meets>("how");

    const QString ao = QStringLiteral("open4AO");
    const QString relays = QStringLiteral("open8D2R2O");
    QTest::newRow("4AO TCP, confirmed") << ao << false << Meets::Confirmed;
    QTest::newRow("4AO TCP, reset refused") << ao << false << Meets::ResetRefused;
    QTest::newRow("4AO TCP, reset silent") << ao << false << Meets::ResetSilent;
    QTest::newRow("4AO TCP, enable-off refused") << ao << false << Meets::EnableRefused;
    QTest::newRow("8D2R2O TCP, reset refused") << relays << false << Meets::ResetRefused;
    QTest::newRow("4AO RTU, reset refused") << ao << true << Meets::ResetRefused;
    QTest::newRow("4AO RTU, reset silent") << ao << true << Meets::ResetSilent;
}

void tst_watchdogreset::resetToldByEachWrite()
{
    QFETCH(QString, opener);
    QFETCH(bool, rtu);
    QFETCH(Meets, how);

    QJsonArray faults;
    if (how == Meets::ResetRefused)
        faults << QJsonObject{{"function", 6}, {"address", WDTimer::StatusRegister}, {"exception", 2}};
    else if (how == Meets::ResetSilent)
        faults << QJsonObject{{"function", 6}, {"address", WDTimer::StatusRegister}, {"silent", true}};
    else if (how == Meets::EnableRefused)
        faults << QJsonObject{{"function", 6}, {"address", WDTimer::ConfigRegister}, {"exception", 2}};
    SimProcess sim;
    PtyPair pty;
    QScopedPointer<MainWindow> w(rtu ? newSafeRtuWindow(sim, pty, m_dir.path(), {SafeUnit}, {{SafeUnit, faults}})
                                     : newSafeWindow(sim, m_dir.path(), {SafeUnit}, {{SafeUnit, faults}},
                                                     {{QStringLiteral("Port/Retries"), 1}}));
    QVERIFY(w);
    QVERIFY(triggerWatchdog(*w));

    ModalDialogHelper dialogs;
    QScopedPointer<ModulForm> form(w->buildFrame(opener));
    QVERIFY(form);
    form->show();
    auto *tab = form->findChild<WDTimer *>();
    QVERIFY(tab);
    // The frame's own block read (a second after it opens, for a frame
    // that reads on opening) and the tab's two reads are done before
    // anything is compared.
    QVERIFY(!form->readsOnOpen() || waitUntil(
        [&] {
            const QList<SimRequest> asked = sim.requests();
            return std::any_of(asked.cbegin(), asked.cend(),
                               [](const SimRequest &r) { return r.function == 3 && r.address == 512; });
        },
        20000));
    QVERIFY(settle(sim, dialogs, form.data()));
    auto *status = child<QLabel>(tab, "lbStatus");
    auto *error = child<QLabel>(tab, "lbError");
    auto *enable = child<QCheckBox>(tab, "chkEnable");
    QCOMPARE(status->text(), QStringLiteral("Режим: Вкл.   Статус: Сраб."));
    QCOMPARE(enable->checkState(), Qt::Checked);

    sim.clearLog();
    const int logFrom = w->runLog().size();
    QSignalSpy bar(w->statusBar(), &QStatusBar::messageChanged);
    // What the frame's line showed from the press on.
    QStringList frameLines;
    const auto watch = [&] {
        const QString line = frameStatus(form.data()).section(QLatin1Char('\n'), 0, 0);
        if (frameLines.isEmpty() || frameLines.last() != line)
            frameLines << line;
    };
    child<QPushButton>(tab, "btReset")->click();
    watch();
    // The click has ended and its reads after it have been answered.
    QVERIFY(waitUntil(
        [&] {
            watch();
            const QString line = frameLines.last();
            return (line.startsWith(QStringLiteral("Ошибка: Не")) || line.startsWith(QStringLiteral("Статус: : Записано")))
                   && tab->findChildren<LentClick *>().isEmpty();
        },
        30000));
    QVERIFY(settle(sim, dialogs, form.data()));
    watch();
    const QString all = frameLines.join(QLatin1Char('\n'));

    const QString frameLine = frameStatus(form.data()).section(QLatin1Char('\n'), 0, 0);
    const QStringList log = w->runLog().mid(logFrom);
    QStringList barTexts;
    for (const QList<QVariant> &m : qAsConst(bar))
        barTexts << m.value(0).toString();
    const QStringList writes = watchdogWrites(sim);

    if (how == Meets::Confirmed) {
        const QString outcome = QStringLiteral("Записано: ID:%1 регистры 0x0A00, 0x0A01").arg(SafeUnit);
        QCOMPARE(frameLine, QStringLiteral("Статус: : ") + outcome);
        QVERIFY2(barTexts.contains(outcome), qPrintable(barTexts.join(QLatin1Char('\n'))));
        QCOMPARE(writes, (QStringList{"w 0A00=0000", "w 0A01=001E"}));
        QCOMPARE(status->text(), QStringLiteral("Режим: Выкл.   Статус: Не сраб."));
        QCOMPARE(enable->checkState(), Qt::Unchecked);
        QCOMPARE(error->text(), QString());
        return;
    }

    // The failed write is named first, under its headline, wherever the
    // click's outcome shows; no "Записано" stands for the click anywhere.
    const int failed = how == Meets::EnableRefused ? WDTimer::ConfigRegister : WDTimer::StatusRegister;
    const QString headline = how == Meets::ResetSilent ? QStringLiteral("Не подтверждено") : QStringLiteral("Не записано");
    const QRegularExpression named(QStringLiteral("^Ошибка: %1: ID:%2 регистры? 0x0%3 - ")
                                       .arg(headline)
                                       .arg(SafeUnit)
                                       .arg(QString::number(failed, 16).toUpper()));
    QVERIFY2(named.match(frameLine).hasMatch(), qPrintable(all));
    QVERIFY2(!all.contains(QStringLiteral("Записано")), qPrintable(all));
    const QString outcome = frameLine.mid(QStringLiteral("Ошибка: ").size());
    QVERIFY2(barTexts.contains(outcome), qPrintable(barTexts.join(QLatin1Char('\n'))));
    for (const QString &text : qAsConst(barTexts))
        QVERIFY2(!text.startsWith(QStringLiteral("Записано")), qPrintable(text));
    QCOMPARE(log.count(outcome), 1);
    for (const QString &l : log)
        QVERIFY2(!l.startsWith(QStringLiteral("Записано")), qPrintable(l));
    // The tab's error line names the failed write, past the good reads of
    // that register after it.
    QVERIFY2(error->text().startsWith(QStringLiteral("Ошибка: ID:%1 регистр 0x0%2 - ")
                                          .arg(SafeUnit)
                                          .arg(QString::number(failed, 16).toUpper())),
             qPrintable(error->text()));

    if (how == Meets::EnableRefused) {
        // The reset done, the enable still on: as the module holds them.
        QCOMPARE(writes, (QStringList{"w 0A00=0000", "w 0A01=001E"}));
        QCOMPARE(status->text(), QStringLiteral("Режим: Вкл.   Статус: Не сраб."));
        QCOMPARE(enable->checkState(), Qt::Checked);
        return;
    }
    // The reset failed: the enable-off was not sent, and says so; the
    // watchdog shows as the module holds it, triggered and enabled.
    QVERIFY2(frameLine.contains(QStringLiteral("0x0A01 - ")), qPrintable(frameLine));
    QCOMPARE(writes, QStringList{"w 0A00=0000"});
    QCOMPARE(status->text(), QStringLiteral("Режим: Вкл.   Статус: Сраб."));
    QCOMPARE(enable->checkState(), Qt::Checked);
    QCOMPARE(dialogs.unexpected(), QStringList());
}

QTEST_MAIN(tst_watchdogreset)
#include "tst_watchdogreset.moc"
