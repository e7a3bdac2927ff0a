#pragma once

#include <QList>
#include <QString>
#include <QVector>

#include <functional>

class MainWindow;

// A row the multimeter polls: a holding register of a unit on the
// scripted RS-485 line (Rs485Line), shown in hexadecimal.
struct MultimeterRow
{
    int unit = 1;
    int address = 0;
};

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
};

// Opens the window's multimeter ("Мультиметр...") with its list in
// `listFile`, switches off the rows the list already has, adds `rows`,
// polls them every 50 ms for `ms` and looks at what each row shows every
// 10 ms meanwhile; `atLate` is called once, `lateFromMs` into the poll.
// Then stops the poll and closes the multimeter (and with it the
// connection). False when no multimeter came up.
bool pollMultimeter(MainWindow &w, const QString &listFile, const QList<MultimeterRow> &rows, int ms,
                    MultimeterSeen *seen, int lateFromMs = -1, const std::function<void()> &atLate = {});
