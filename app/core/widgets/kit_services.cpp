/*
 * Files the animations setting under one key on the widget tree; both functions must share that
 * key to meet.
 */
#include "kit_services.h"

#include "core/i18n/view_context.h"

namespace {
constexpr const char *kAnimations = "palvo.kit.animations";
} // namespace

void installAnimationsSetting(QWidget *root, AnimationsSetting *animations)
{
    setViewContext(root, kAnimations, animations);
}

AnimationsSetting *animationsSettingFor(const QWidget *widget)
{
    return findViewContext<AnimationsSetting>(widget, kAnimations);
}
