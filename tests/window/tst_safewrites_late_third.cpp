#include <QtTest>

#include "latetable.h"

// Part 3 of the late-answer table (latetable.h).
class tst_safewrites_late_third : public LateTable
{
public:
    tst_safewrites_late_third()
        : LateTable(2, 4)
    {
    }
};

QTEST_MAIN(tst_safewrites_late_third)
