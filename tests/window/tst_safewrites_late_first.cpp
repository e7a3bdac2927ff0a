#include <QtTest>

#include "latetable.h"

// Part 1 of the late-answer table (latetable.h).
class tst_safewrites_late_first : public LateTable
{
public:
    tst_safewrites_late_first()
        : LateTable(0, 4)
    {
    }
};

QTEST_MAIN(tst_safewrites_late_first)
