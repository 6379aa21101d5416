/*
 * Serves the web import with what it needs from the app: it opens the import dialog with an
 * environment filled in anew for each call, writes log lines under the application support folder,
 * and puts files on a pending list held in the scope. Callers receive it from makeWebImportSeam as
 * the interface alone. It holds the scope by reference, so the scope must outlive it.
 */
#include "seams.h"

#include "features/library/library_providers.h"
#include "features/web_import/model/import_log.h"
#include "features/web_import/view/web_import_dialog.h"

#include "core/platform/platform.h"
#include "core/time/clock.h"

namespace {

class WebImportService final : public WebImportSeam
{
public:
    explicit WebImportService(Scope &scope) : m_scope(scope) {}

    QFuture<bool> allowed() override { return QtFuture::makeReadyFuture(true); }

    QFuture<QStringList> showDialog(QWidget *context, const QString &url,
                                    const std::optional<QString> &cookies) override
    {
        WebImportEnv env;
        // The run may outlive the account's scope (a sign-out while it goes on).
        env.clock = &QtClock::process();
        env.supportFolder = Platform::folders().applicationSupport();
        env.tempFolder = Platform::folders().temporary();
        return showWebImportDialog(context, env, url, cookies);
    }

    void log(const QString &line) override { webImportLog(Platform::folders().applicationSupport(), line); }

    void addPendingFiles(const QStringList &files) override
    {
        PendingSharedFiles &pending = m_scope.get(pendingSharedFilesProvider);
        QStringList all = pending.value();
        // Checking against the growing list also drops repeats within one call: [a] with b, b, a
        // added becomes [a, b].
        for (const QString &file : files)
            if (!all.contains(file))
                all << file;
        pending.set(all);
    }

private:
    Scope &m_scope;
};

} // namespace

std::unique_ptr<WebImportSeam> makeWebImportSeam(Scope &scope)
{
    return std::make_unique<WebImportService>(scope);
}
