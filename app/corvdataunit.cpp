#include "corvdataunit.h"

// CorvDataUnit is a plain value record; this file keeps the type's header
// compiled with the rest of the core.
