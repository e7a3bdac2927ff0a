#include "userwrite.h"

namespace {
int depth = 0;
}

UserWrite::UserWrite()
{
    ++depth;
}

UserWrite::~UserWrite()
{
    --depth;
}

bool UserWrite::active()
{
    return depth > 0;
}
