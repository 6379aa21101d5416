#pragma once

// The selector grid for a screen width: 4 columns from 700 px of usable width,
// 3 from 520, else 2; each card (w - gaps) / n - 16, clamped to 76..140.
struct ProfileGridMetrics
{
    int columns = 2;
    int cardSize = 76;
};

constexpr ProfileGridMetrics profileGridMetrics(int screenWidth)
{
    const int w = screenWidth - 48;
    const int n = w >= 700 ? 4 : w >= 520 ? 3 : 2;
    int s = (w - (n - 1) * 24) / n - 16;
    s = s < 76 ? 76 : s > 140 ? 140 : s;
    return {n, s};
}
