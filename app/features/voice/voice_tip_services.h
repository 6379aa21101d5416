#pragma once

// The voice tips' services of one account's scope.

#include "core/scope/scope.h"
#include "core/time/clock.h"
#include "features/settings/settings_providers.h"
#include "features/voice/model/voice_locales.h"
#include "features/voice/view/voice_command_tip.h"

#include <optional>

// None while the scope has no interface language (a test's bare controls): no tips then.
inline std::optional<VoiceTipServices> voiceTipServices(Scope &scope)
{
    if (!scope.peek(resolvedLocaleProvider))
        return std::nullopt;
    return VoiceTipServices{scope.get(voiceCommandTipsEnabledProvider), scope.get(voiceFeatureAvailableProvider),
                            scope.get(activeVoiceLocaleConfigProvider), scope.get(clockProvider)};
}
