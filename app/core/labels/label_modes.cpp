/*
 * Holds the two observable display states, combines them into the mode to show, and ties them to a
 * view tree under fixed keys.
 */
#include "core/labels/label_modes.h"

#include "core/i18n/view_context.h"

namespace {
// Installing and looking up must use the same key and state type.
constexpr const char *kRubyMode = "palvo.rubyMode";
constexpr const char *kAdultMode = "palvo.adultMode";
} // namespace

void RubyModeState::set(RubyMode mode)
{
    // Stops listeners from running when nothing changed.
    if (mode == m_value)
        return;
    m_value = mode;
    emit changed(mode);
}

void AdultModeState::set(bool adult)
{
    if (adult == m_value)
        return;
    m_value = adult;
    emit changed(adult);
}

RubyMode shownRubyMode(const RubyModeState *rubyMode, const AdultModeState *adultMode)
{
    // Adult mode wins over the choice: hiraganaOnly still shows as kanjiOnly.
    if (adultMode && adultMode->value())
        return RubyMode::kanjiOnly;
    return rubyMode ? rubyMode->value() : RubyMode::kanjiWithRuby;
}

void installLabelModes(QWidget *root, RubyModeState *rubyMode, AdultModeState *adultMode)
{
    setViewContext(root, kRubyMode, rubyMode);
    setViewContext(root, kAdultMode, adultMode);
}

RubyModeState *rubyModeOf(const QWidget *widget)
{
    return findViewContext<RubyModeState>(widget, kRubyMode);
}

AdultModeState *adultModeOf(const QWidget *widget)
{
    return findViewContext<AdultModeState>(widget, kAdultMode);
}
