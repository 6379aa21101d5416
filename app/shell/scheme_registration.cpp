/*
 * Builds the system commands that tie the palvo scheme to this program and runs them in order. The
 * build target picks the list: registry writes through reg on Windows, one xdg-mime call
 * elsewhere. The caller gets a future, while runFrom() steps through a shared copy of the list,
 * starting each command when the one before has ended.
 */
#include "scheme_registration.h"

#include "core/log.h"
#include "core/platform/process_runner.h"

#include <QPromise>
#include <memory>

namespace {
constexpr char kSchemeRegistrationLogTag[] = "palvo://";
} // namespace

std::vector<SchemeCommand> windowsSchemeCommands(const QString &executablePath)
{
    QString path = executablePath;
    path.replace(QLatin1Char('/'), QLatin1Char('\\'));
    const QString key = QStringLiteral("HKCU\\Software\\Classes\\palvo");
    const QString reg = QStringLiteral("reg");
    // For C:/Apps/p.exe the last command stores "C:\Apps\p.exe" "%1". The quotes keep a path with
    // spaces in one piece, and Windows puts the link in place of %1.
    return {
        {reg, {"add", key, "/ve", "/t", "REG_SZ", "/d", "URL:Palvo Protocol", "/f"}},
        {reg, {"add", key, "/v", "URL Protocol", "/t", "REG_SZ", "/d", QString(), "/f"}},
        {reg,
         {"add", key + QStringLiteral("\\shell\\open\\command"), "/ve", "/t", "REG_SZ", "/d",
          QLatin1Char('"') + path + QStringLiteral("\" \"%1\""), "/f"}},
    };
}

std::vector<SchemeCommand> posixSchemeCommands()
{
    return {{QStringLiteral("xdg-mime"), {"default", "palvo.desktop", "x-scheme-handler/palvo"}}};
}

std::vector<SchemeCommand> schemeCommandsForThisPlatform(const QString &executablePath)
{
#ifdef _WIN32
    return windowsSchemeCommands(executablePath);
#else
    Q_UNUSED(executablePath);
    return posixSchemeCommands();
#endif
}

namespace {
void runFrom(ProcessRunner &runner, std::shared_ptr<const std::vector<SchemeCommand>> commands, std::size_t index,
             std::shared_ptr<QPromise<void>> done)
{
    // Reached after the last command, and at once for an empty list.
    if (index >= commands->size()) {
        done->finish();
        return;
    }
    const SchemeCommand &c = (*commands)[index];
    // The runner is held by reference and must live until the run ends; the list and the promise
    // are shared, so the callback keeps them alive.
    runner.run(c.program, c.arguments).then([&runner, commands, index, done](const ProcessRunner::Result &r) {
        if (!r.started) {
            palvoLog(kSchemeRegistrationLogTag, QStringLiteral("scheme register failed: %1").arg(r.error));
            done->finish();
            return;
        }
        runFrom(runner, commands, index + 1, done);
    });
}
} // namespace

QFuture<void> registerSchemeWithSystemCommand(ProcessRunner &runner, const std::vector<SchemeCommand> &commands)
{
    auto done = std::make_shared<QPromise<void>>();
    done->start();
    QFuture<void> future = done->future();
    runFrom(runner, std::make_shared<const std::vector<SchemeCommand>>(commands), 0, done);
    return future;
}
