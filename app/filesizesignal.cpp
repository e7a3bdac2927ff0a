/*
 * Ignores SIGXFSZ where the platform defines it; elsewhere the call does nothing.
 */
#include "filesizesignal.h"

#include <csignal>

void ignoreFileSizeSignal()
{
#ifdef SIGXFSZ
    std::signal(SIGXFSZ, SIG_IGN);
#endif
}
