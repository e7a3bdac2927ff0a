/*
 * Stores the newest address and reports a real change.
 */
#include "modulidchange.h"

bool modulIDChanged(int *known, int id)
{
    const int before = *known;
    *known = id;
    // Any negative means none known; 0 counts as known.
    return before >= 0 && before != id;
}
