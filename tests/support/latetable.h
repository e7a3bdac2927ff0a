#pragma once

#include <QObject>
#include <QTemporaryDir>

// The late-answer table over Modbus RTU (lateAnswerFaults): an answer that
// comes after its read's time-out, however late, is never taken for
// another register's, and the tab's write buttons, untouched, change
// nothing. The RTU line is slow: the table runs in parts, each a program
// of its own (tst_safewrites_late_*), which make this test object with
// their part:
//   - every row of the frames table at 1200 ms, past twice the time-out,
//     the first, a middle and the last register of each sweep late;
//   - a few rows at 700, 1700 and 2500 ms.
class LateTable : public QObject
{
    Q_OBJECT

public:
    LateTable(int part, int parts);

private slots:
    void initTestCase();
    void lateAnswerTakenForNoOther_data();
    void lateAnswerTakenForNoOther();
    void otherDelays_data();
    void otherDelays();

private:
    void check(const QString &opener, int delayMs);

    int m_part;
    int m_parts;
    QTemporaryDir m_dir;
};
