#pragma once

#include "core/time/stall_monitor.h"

#include <benchmark/benchmark.h>

// Reports the monitor's longest stall and 99th percentile ("longest_ms",
// "p99_ms"). The baseline (an idle loop in the same run) stores its longest
// stall in `idleLongestMs`; the others report theirs over it as "ratio".
inline void reportStallsAgainstIdle(benchmark::State &state, const StallMonitor &monitor, double &idleLongestMs,
                                    bool isBaseline)
{
    const StallMonitor::Report r = monitor.report();
    const double longest = double(r.longestUs) / 1000.0;
    state.counters["longest_ms"] = longest;
    state.counters["p99_ms"] = double(r.p99Us) / 1000.0;
    if (isBaseline)
        idleLongestMs = longest;
    else if (idleLongestMs > 0)
        state.counters["ratio"] = longest / idleLongestMs;
}
