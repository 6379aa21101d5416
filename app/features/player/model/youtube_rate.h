#pragma once

// The playback rate the video site offers nearest to x (0.25 to 2.0 in steps of
// 0.25); half-way values take the lower rate.
double snapToYoutubeRate(double x);
