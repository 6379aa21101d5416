/*
 * Extends the console output with one line that divides one benchmark's time per iteration by
 * another's. ReportRuns picks the two times out of the runs as they pass through, and Finalize
 * prints the quotient if both were seen.
 */
#pragma once

#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

// Prints, after the usual table, the measured path's time per iteration over the baseline's
// (both from this run), next to the target ratio.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    RatioReporter(std::string baseline, std::string measured, double target)
        : m_baselineName(std::move(baseline)), m_measuredName(std::move(measured)), m_target(target) {}

    void ReportRuns(const std::vector<Run> &runs) override
    {
        for (const auto &r : runs) {
            // Leaves out aggregate rows such as means, and runs without iterations, which would
            // divide by zero.
            if (r.run_type != Run::RT_Iteration || r.iterations == 0)
                continue;
            // The accumulated time covers all iterations: 0.5 s over 5 gives 0.1 s.
            const double perIter = r.real_accumulated_time / static_cast<double>(r.iterations);
            // A name containing both texts counts as the baseline, and a later matching run
            // replaces an earlier one.
            if (r.benchmark_name().find(m_baselineName) != std::string::npos)
                m_baseline = perIter;
            else if (r.benchmark_name().find(m_measuredName) != std::string::npos)
                m_measured = perIter;
        }
        ConsoleReporter::ReportRuns(runs);
    }
    void Finalize() override
    {
        ConsoleReporter::Finalize();
        if (m_baseline > 0 && m_measured > 0)
            std::printf("ratio %s/%s: %.2f (target: at most %g)\n", m_measuredName.c_str(), m_baselineName.c_str(),
                        m_measured / m_baseline, m_target);
    }

private:
    std::string m_baselineName, m_measuredName;
    double m_target;
    double m_baseline = 0, m_measured = 0;
};
