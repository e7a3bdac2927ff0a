#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QVector>

#include <functional>

class MainWindow;

// A row the multimeter polls: a holding register of a unit on the
// scripted RS-485 line (Rs485Line), shown in hexadecimal; a wide row
// reads it and the next one as one 32-bit value ("32HEX", the register
// at the address the low half).
struct MultimeterRow
{
    int unit = 1;
    int address = 0;
    bool wide = false;
};

// What the multimeter shows of `row` when it shows the registers' own
// values (Rs485Line::defaultValue).
QString multimeterOwn(const MultimeterRow &row);

// What the multimeter showed of each row while it polled.
struct MultimeterSeen
{
    // "ID:1 0x601 shows 5, holds 7": a value that was not the register's
    // own default (Rs485Line::defaultValue), each once.
    QStringList wrong;
    // How many looks found each row showing its own value, in all and
    // from `lateFromMs` on.
    QVector<int> shown;
    QVector<int> shownLate;
    // When the multimeter handed each of its reads to the window, on the
    // plan's clock (none without one).
    QList<qint64> askedAt;
};

// How the multimeter polls, and what the test does meanwhile.
struct MultimeterPlan
{
    int ms = 0;          // how long it polls, at most
    // Checked after every look: the poll ends once it is true.
    std::function<bool()> until;
    int periodMs = 50;   // its interval ("edTime")
    // Called at every look (each 10 ms) with the time into the poll and
    // what each row shows ("" for "-"), before the look is counted.
    std::function<void(int ms, const QStringList &shown)> atLook;
    // Runs the event loop for `ms` between looks; empty: QTest::qWait,
    // which naps up to 10 ms between turns of the loop (a timing passes
    // one that sleeps only until the next event).
    std::function<void(int ms)> wait;
    // The clock askedAt is read on: the line's (Rs485Line::now) where the
    // test compares them with its log.
    std::function<qint64()> clock;
};

// Opens the window's multimeter ("Мультиметр...") with its list in
// `listFile`, switches off the rows the list already has, adds `rows`,
// polls them every 50 ms for `ms` and looks at what each row shows every
// 10 ms meanwhile; `atLate` is called once, `lateFromMs` into the poll.
// Then stops the poll and closes the multimeter (and with it the
// connection). False when no multimeter came up.
bool pollMultimeter(MainWindow &w, const QString &listFile, const QList<MultimeterRow> &rows, int ms,
                    MultimeterSeen *seen, int lateFromMs = -1, const std::function<void()> &atLate = {});
// The same, polled and watched as `plan` says (`shownLate` counts none).
bool pollMultimeter(MainWindow &w, const QString &listFile, const QList<MultimeterRow> &rows,
                    const MultimeterPlan &plan, MultimeterSeen *seen);
