#pragma once

#include <QFuture>
#include <QString>
#include <QStringList>
#include <vector>

class ProcessRunner;

struct SchemeCommand
{
    QString program;
    QStringList arguments;
    friend bool operator==(const SchemeCommand &, const SchemeCommand &) = default;
};

// The per-user registration of the palvo:// scheme through the system's own
// command, run at every start of the application view (besides the first,
// direct registration at entry).
std::vector<SchemeCommand> windowsSchemeCommands(const QString &executablePath);
std::vector<SchemeCommand> posixSchemeCommands();
std::vector<SchemeCommand> schemeCommandsForThisPlatform(const QString &executablePath);

// Runs the commands one after the other; a command that cannot start is logged
// and ends the run. Exit codes are not looked at. Never fails.
QFuture<void> registerSchemeWithSystemCommand(ProcessRunner &runner, const std::vector<SchemeCommand> &commands);
