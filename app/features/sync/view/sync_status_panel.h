#pragma once

#include "features/sync/model/download_policy.h"
#include "features/sync/model/sync_activity.h"

#include <QDateTime>
#include <QPointer>
#include <QWidget>

#include <functional>

class EditLock;
class NetworkCostStream;
class QLabel;
class QPushButton;
class QVBoxLayout;
class SyncEngine;

// What the sync views read and start; the shell fills it from the scope, tests
// with a fake engine.
struct SyncViewServices
{
    SyncActivityHolder *activity = nullptr;
    std::function<void()> kick;              // starts a tick without waiting for it
    std::function<DownloadPolicy()> policy;  // none: unmeteredOnly
    NetworkCostStream *cost = nullptr;       // none: unknown
    EditLock *lock = nullptr;                // none: unlocked
    std::function<QDateTime()> now;          // none: the system's UTC time
    std::function<void(QWidget *anchor)> openDownloadSettings;
};

// After the next frame, one kick of the page's engine; nothing when the page
// went first or no engine can be had.
void kickSyncOnOpen(QWidget *page, std::function<SyncEngine *()> engine);

// The panel's content: status, last sync, counts, "Sync now" and the way to
// the download settings. The status lines follow every published activity; the
// buttons stay.
class SyncStatusPanel : public QWidget
{
    Q_OBJECT
public:
    SyncStatusPanel(const SyncViewServices &services, std::function<void()> onClose,
                    std::function<void()> onOpenDownloadSettings, QWidget *parent = nullptr);

    // What the status area shows, for tests and tools: "fault", "hold", "busy", "inSync" or "".
    QString statusKind() const { return m_statusKind; }
    void syncNow();

protected:
    void changeEvent(QEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void addButtons();
    void rebuild();

    SyncViewServices m_services;
    std::function<void()> m_onClose;
    std::function<void()> m_onOpenDownloadSettings;
    QVBoxLayout *m_column;
    QVBoxLayout *m_status = nullptr; // the status lines, made again on every change
    QPushButton *m_syncNow = nullptr;
    QPushButton *m_downloadSettings = nullptr;
    QString m_statusKind;
};

// Opens the panel anchored to `anchor`; "settings" as its result opens the
// download settings while the anchor lives.
void openSyncStatusPanel(QWidget *anchor, const SyncViewServices &services);
