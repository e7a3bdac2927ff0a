#pragma once

// Every module frame of the openers' tables after a good read, with each
// of its reads failing in turn (the frame is switched to a copy of the
// module where that read fails, an exception or, in some rows at every
// third read, no answer):
// what that read and the reads a stopped sweep left out should have
// filled is unread, nothing shows a value the module did not give, and a
// status line names the register.
//
// A row runs every read of its frame once more for each of them, and a
// loaded machine takes minutes over a few rows: the frames table runs in
// parts, two functions to a program and several programs
// (tst_honestfaults_*), each far from the time limits.

#include "honestframes.h"

namespace honestfaults {

// A good read, then each read in turn fails: what that read fills is
// unread, everything else shows the module's value or is unread, and a
// status line names the register.
inline void failedRead(const QString &folder)
{
    QFETCH(QString, opener);
    const Row &row = rowOf(opener);
    ModalDialogHelper dialogs;
    const QList<Read> reads = goodRead(opener).reads;
    QVERIFY(!reads.isEmpty());
    QJsonObject units{{QString::number(Unit), unitProfile(row)}};
    for (int i = 0; i < reads.size(); ++i) {
        const Read &r = reads.at(i);
        QJsonObject fault{{"function", r.function}, {"address", r.address}};
        if (row.silentFaults && i % 3 == 0)
            fault.insert("silent", true);
        else
            fault.insert("exception", 2);
        units.insert(QString::number(FaultUnits + i), unitProfile(row, QJsonArray{fault}));
    }
    SimProcess sim;
    auto w = window(sim, folder, units, row.silentFaults ? 1000 : 5000);
    QVERIFY(w);
    std::unique_ptr<ModulForm> frame(openFrame(*w, opener, Unit));
    bool done = false;
    readEverything(*w, frame.get(), sim, &done);
    QVERIFY(done);
    const QMap<QString, Reading> good = shownIn(frame.get(), row);

    QStringList problems;
    auto *altId = frameWidget<QLineEdit>(frame.get(), QStringLiteral("edAltID"));
    auto *status = frameWidget<QLabel>(frame.get(), QStringLiteral("lbStatus"));
    QVERIFY(altId && status);
    for (int i = 0; i < reads.size(); ++i) {
        const Read &r = reads.at(i);
        if (isFrameBlock(r) && opener != QLatin1String(rows().first().opener))
            continue;
        const int unit = FaultUnits + i;
        altId->setText(QString::number(unit));
        QMetaObject::invokeMethod(frame.get(), "on_btID_clicked");
        const int from = sim.requests().size();
        if (!runAction(*w, frame.get(), r.action)) {
            problems << r.text() + QStringLiteral(": the reads did not end");
            continue;
        }
        // What this action should have filled and the module did not
        // answer: the read that failed, and those a stopped sweep did not
        // make.
        QList<SimRequest> answered;
        const QList<SimRequest> requests = sim.requests();
        for (int k = from; k < requests.size(); ++k) {
            if (requests.at(k).unit == unit && requests.at(k).outcome.isEmpty())
                answered << requests.at(k);
        }
        const QMap<QString, Reading> shown = shownIn(frame.get(), row);
        for (const Shown &s : shownOf(row)) {
            bool ofAction = false;
            for (const Read &o : reads)
                ofAction = ofAction || (o.action == r.action && o.covers(s.bank, s.address));
            bool wasAnswered = false;
            for (const SimRequest &a : answered)
                wasAnswered = wasAnswered || Read{a.function, a.address, a.count, QString()}.covers(s.bank, s.address);
            const Reading now = shown.value(s.key);
            if (ofAction && !wasAnswered && now.number)
                problems << r.text() + QStringLiteral(": %1 shows \"%2\"").arg(s.key, now.text);
        }
        for (auto it = shown.cbegin(); it != shown.cend(); ++it) {
            const Reading before = good.value(it.key());
            if (it->editable && !keysOf(row).contains(it.key()))
                continue;
            if (it->number && !sameText(it->text, before.text))
                problems << r.text() + QStringLiteral(": %1 shows \"%2\", the module's read showed \"%3\"")
                                           .arg(it.key(), it->text, before.text);
        }
        // Any read over the failing register fails, and may be the one named.
        QStringList addresses;
        for (const Read &o : reads) {
            if (o.covers(bankOfFunction(r.function), r.address))
                addresses << hexAddress(o.address);
        }
        // A read that gets no answer is told once its time-out has passed.
        if (!QTest::qWaitFor([&] { return statusNames(frame.get(), addresses); }, 5000))
            problems << r.text() + QStringLiteral(": the status says \"%1\"").arg(status->text());
    }
    QVERIFY2(reportProblems(problems), "the lines above");
    QCOMPARE(dialogs.unexpected(), QStringList());
}

} // namespace honestfaults
