#include <QtTest>

#include "latetable.h"

// Programs: 4
// The late-answer table (latetable.h), a quarter of it a program.
class tst_safewrites_late : public LateTable
{
public:
    tst_safewrites_late()
        : LateTable(KX_PROGRAM - 1, KX_PROGRAMS)
    {
    }
};

QTEST_MAIN(tst_safewrites_late)
