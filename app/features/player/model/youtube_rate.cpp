/*
 * Scans a fixed ascending list of rates for the nearest, keeping the earlier one on a tie.
 */
#include "youtube_rate.h"

#include <cmath>

double snapToYoutubeRate(double x)
{
    static constexpr double kRates[] = {0.25, 0.5, 0.75, 1.0, 1.25, 1.5, 1.75, 2.0};
    double best = kRates[0];
    for (double rate : kRates)
        if (std::abs(rate - x) < std::abs(best - x))
            best = rate;
    return best;
}
