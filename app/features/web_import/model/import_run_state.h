#pragma once

// One import run's shared state: the importer and the steps of its run hold it,
// and the run may outlive the importer.

#include "features/web_import/model/import_log.h"
#include "features/web_import/model/web_importer.h"

#include "core/platform/process_runner.h"
#include "core/time/clock.h"

#include <QNetworkReply>
#include <QPointer>

#include <atomic>
#include <memory>

struct WebImporter::State
{
    WebImportEnv env;
    QPointer<WebImporter> owner;
    WebImportProgress progress;
    QString stage = QStringLiteral("準備中");
    qint64 lastProgressAtUs = 0;
    bool cancelled = false;
    std::optional<QString> stalledStage;
    std::optional<QString> lastError;
    // This run's own folder in the share inbox: two runs of one link never write one file.
    QString runFolder;
    RunningProcess *proc = nullptr;
    QPointer<QNetworkReply> client;
    std::unique_ptr<ClockTimer> watchdog;
    // The stop as work on other threads sees it.
    std::shared_ptr<std::atomic<bool>> halt = std::make_shared<std::atomic<bool>>(false);
    ImportRunLog log;

    Clock &clock() const { return *env.clock; }
    void touch() { lastProgressAtUs = clock().nowUs(); }
    void write(const QString &message) const { log.write(message); }
    void setProgress(WebImportProgress p)
    {
        progress = std::move(p);
        if (owner)
            Q_EMIT owner->progressChanged(progress);
    }
    void mark(const QString &name, std::optional<WebImportProgress> show = std::nullopt)
    {
        stage = name;
        touch();
        write(QStringLiteral("→ ") + name);
        if (show)
            setProgress(std::move(*show));
    }
    bool stopped() const { return cancelled || stalledStage.has_value(); }
    void stopProcess()
    {
        halt->store(true);
        if (proc)
            proc->stop();
        if (client)
            client->abort();
    }
    void startWatchdog(const std::shared_ptr<State> &self)
    {
        watchdog.reset();
        std::weak_ptr<State> weak = self;
        watchdog = clock().periodic(kImportWatchdogPeriodUs, [weak] {
            const std::shared_ptr<State> s = weak.lock();
            if (!s)
                return;
            const qint64 idleUs = s->clock().nowUs() - s->lastProgressAtUs;
            if (idleUs <= kImportStallUs)
                return;
            s->write(QStringLiteral("!! %1 のまま %2 秒。打ち切る").arg(s->stage).arg(idleUs / 1'000'000));
            s->watchdog.reset();
            s->stalledStage = s->stage;
            s->cancelled = true;
            s->stopProcess();
        });
    }
};
