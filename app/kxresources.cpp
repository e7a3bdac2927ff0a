/*
 * Registers the embedded kxconfig resources on the first call and skips later ones.
 */
#include "kxresources.h"

#include <QtGlobal>

static void initKxconfigResources()
{
    Q_INIT_RESOURCE(kxconfig);
}

void kxInitResources()
{
    static bool done = false;
    if (!done) {
        initKxconfigResources();
        done = true;
    }
}
