#include <QtTest>

#include "latetable.h"

// Part 2 of the late-answer table (latetable.h).
class tst_safewrites_late_second : public LateTable
{
public:
    tst_safewrites_late_second()
        : LateTable(1, 4)
    {
    }
};

QTEST_MAIN(tst_safewrites_late_second)
