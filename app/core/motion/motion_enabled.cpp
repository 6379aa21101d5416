/*
 * Joins the account setting with the platform's request, and spaces list items: index 3 waits 135
 * ms, index 20 is clamped to 12 and waits 540 ms.
 */
#include "motion_enabled.h"

#include "core/widgets/kit_services.h"
#include "reduced_motion.h"

#include <algorithm>

bool animationsEnabled(const QWidget *widget)
{
    const AnimationsSetting *s = animationsSettingFor(widget);
    return !s || s->animationsEnabled();
}

bool motionEnabled(const QWidget *widget) { return animationsEnabled(widget) && !ReducedMotion::isRequested(); }

std::chrono::milliseconds AppMotion::staggerFor(int index)
{
    return std::chrono::milliseconds(45 * std::clamp(index, 0, 12));
}
