#pragma once

#include <sys/resource.h>

// The most memory this process has held resident so far, in KiB.
inline long peakKib()
{
    rusage usage {};
    ::getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}
