#pragma once

#include <chrono>

class QWidget;

// The "animations_enabled" setting of the widget's account (true when none is attached).
bool animationsEnabled(const QWidget *widget);
// The setting and the platform not asking for reduced motion.
bool motionEnabled(const QWidget *widget);

namespace AppMotion {
// 45 ms per index, index clamped to 0..12.
std::chrono::milliseconds staggerFor(int index);
}
