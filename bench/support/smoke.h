#pragma once

#include <QtGlobal>

// ctest runs every benchmark once in a short form (PALVO_BENCH_SMOKE set), only to
// show it still runs; its figures are not read then.
inline bool benchSmokeRun()
{
    return qEnvironmentVariableIsSet("PALVO_BENCH_SMOKE");
}

// The amount of work for a benchmark whose size sets its run time.
inline int benchAmount(int full, int smoke)
{
    return benchSmokeRun() ? smoke : full;
}
