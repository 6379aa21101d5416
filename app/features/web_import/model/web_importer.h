#pragma once

#include "features/web_import/model/import_cookies.h"
#include "features/web_import/model/yt_dlp_text.h"

#include "core/result.h"

#include <QFuture>
#include <QObject>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

class Clock;

struct WebImportResult
{
    QStringList paths;            // absolute, in yt-dlp's order; empty on failure
    std::optional<QString> error; // none on success
    bool ok() const { return !paths.isEmpty(); }
};

struct WebImportEnv
{
    Clock *clock = nullptr;
    QString supportFolder; // holds share_inbox, tools and import.log
    QString tempFolder;    // the cookie files
    // Where the no-yt-dlp text sends the user.
    QString releasePage = QStringLiteral("https://github.com/yt-dlp/yt-dlp/releases/latest");
};

// A stall: this long without a sign of progress ends the import.
constexpr qint64 kImportStallUs = 180'000'000;
constexpr qint64 kImportWatchdogPeriodUs = 20'000'000;

// Runs that have started and not ended yet, in this process: their files may
// still be on their way into the share inbox.
int activeWebImportRuns();

// One web import: finds the tools, runs yt-dlp into the share inbox and hands
// back the files it made. Runs once. Disposing it (or destroying it) while the
// run goes on is safe: the run still winds down and removes its cookie files.
// UI thread.
class WebImporter : public QObject
{
    Q_OBJECT
public:
    explicit WebImporter(WebImportEnv env, QObject *parent = nullptr);
    ~WebImporter() override;

    // Never fails: a failure is a result with its text.
    QFuture<WebImportResult> run(const QString &url, const std::optional<QString> &packedCookies);
    // The user's stop: returns at once; the run ends as cancelled.
    void cancel();
    // Stops the watchdog and the progress reports.
    void dispose();

    WebImportProgress progress() const;

    struct State;

Q_SIGNALS:
    void progressChanged(const WebImportProgress &progress);

private:
    std::shared_ptr<State> m_state;
};
