#include "motion_enabled.h"

#include "core/widgets/kit_services.h"
#include "reduced_motion.h"

#include <algorithm>

bool animationsEnabled(const QWidget *widget)
{
    const KitServices *s = kitServicesFor(widget);
    return !s || !s->animations || s->animations->animationsEnabled();
}

bool motionEnabled(const QWidget *widget) { return animationsEnabled(widget) && !ReducedMotion::isRequested(); }

std::chrono::milliseconds AppMotion::staggerFor(int index)
{
    return std::chrono::milliseconds(45 * std::clamp(index, 0, 12));
}
