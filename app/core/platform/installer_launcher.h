#pragma once

#include <QString>
#include <QStringList>

// Starts a downloaded installer as a detached process (not waited for, not ended
// with the application). Windows uses CreateProcess; elsewhere fork and exec.
class InstallerLauncher
{
public:
    struct Started
    {
        qint64 pid = 0;  // valid when error is empty
        QString error;   // why the start failed
    };
    virtual ~InstallerLauncher() = default;
    virtual Started start(const QString &program, const QStringList &arguments) = 0;
};

class ProcessInstallerLauncher final : public InstallerLauncher
{
public:
    Started start(const QString &program, const QStringList &arguments) override;
};
