/*
 * Launches a program detached and returns either its pid or the error text.
 */
#include "installer_launcher.h"

#include <QProcess>

InstallerLauncher::Started ProcessInstallerLauncher::start(const QString &program, const QStringList &arguments)
{
    // Destroying this local on return does not end the child, which startDetached() leaves
    // independent.
    QProcess process;
    process.setProgram(program);
    process.setArguments(arguments);
    process.setStandardInputFile(QProcess::nullDevice());
    qint64 pid = 0;
    if (!process.startDetached(&pid))
        return {0, process.errorString()};
    return {pid, {}};
}
