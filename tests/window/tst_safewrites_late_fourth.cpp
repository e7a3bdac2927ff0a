#include <QtTest>

#include "latetable.h"

// Part 4 of the late-answer table (latetable.h).
class tst_safewrites_late_fourth : public LateTable
{
public:
    tst_safewrites_late_fourth()
        : LateTable(3, 4)
    {
    }
};

QTEST_MAIN(tst_safewrites_late_fourth)
