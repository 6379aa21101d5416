#pragma once

#include <benchmark/benchmark.h>

#include <chrono>
#include <utility>

// Times each iteration by hand and reports the counter "ratio": this benchmark's
// time per iteration over the baseline's, measured earlier in the same run into
// the same slot. Goals are read as ratios, never as absolute times.
template<typename F>
void measureAgainstBaseline(benchmark::State &state, double &baseline, bool isBaseline, F &&iteration,
                            bool warmFirst = false)
{
    if (warmFirst)
        iteration(); // fixtures made, page cache filled
    double total = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        iteration();
        total += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    const double perIteration = total / double(state.iterations());
    if (isBaseline)
        baseline = perIteration;
    else if (baseline > 0)
        state.counters["ratio"] = perIteration / baseline;
}
