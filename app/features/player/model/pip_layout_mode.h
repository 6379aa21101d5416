#pragma once

#include "features/settings/model/setting_enums.h"

#include "core/scope/scope.h"

#include <QObject>

// Where the player page puts the camera panel: beside the video or over it. The
// start-up sets it from "recording_pip_layout"; the page's toggle changes it and
// stores the new value. UI thread.
class PipLayoutModeState : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;
    PipLayoutMode value() const { return m_value; }
    void set(PipLayoutMode mode)
    {
        if (mode == m_value)
            return;
        m_value = mode;
        Q_EMIT changed(mode);
    }

Q_SIGNALS:
    void changed(PipLayoutMode mode);

private:
    PipLayoutMode m_value = PipLayoutMode::sideBySide;
};

inline const Provider<PipLayoutModeState> pipLayoutModeProvider{
    [](Scope &) { return std::make_unique<PipLayoutModeState>(); }};
