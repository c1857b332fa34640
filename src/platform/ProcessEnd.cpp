/*
 * Flushes stdio first, because _Exit may drop output still buffered.
 */
#include "platform/ProcessEnd.h"

#include <cstdio>
#include <cstdlib>

void ProcessEnd::withoutLibraryTeardown(int status)
{
    std::fflush(nullptr);
    std::_Exit(status);
}
