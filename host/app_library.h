#pragma once

#include "shell/main.h"

#include <QLibrary>
#include <QString>

// The application library, loaded from the folder "data" beside the program.
// It stays loaded until the process ends.
class AppLibrary
{
public:
    // False with errorString() set when the library or one of its two
    // entry points is missing.
    bool load(const QString &programDir);
    QString errorString() const { return m_error; }

    PalvoRegisterPluginFn registerPlugin = nullptr;
    PalvoAppMainFn appMain = nullptr;
    PalvoPreloadFn preload = nullptr; // optional

private:
    QLibrary m_library;
    QString m_error;
};
