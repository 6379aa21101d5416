#include "player_state.h"

namespace LoopModes {

QString name(LoopMode mode)
{
    switch (mode) {
    case LoopMode::none:
        return QStringLiteral("none");
    case LoopMode::one:
        return QStringLiteral("one");
    case LoopMode::all:
        break;
    }
    return QStringLiteral("all");
}

LoopMode fromSetting(const std::optional<QString> &text)
{
    if (text == QStringLiteral("none"))
        return LoopMode::none;
    if (text == QStringLiteral("one"))
        return LoopMode::one;
    return LoopMode::all;
}

} // namespace LoopModes
