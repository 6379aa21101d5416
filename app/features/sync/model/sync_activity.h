#pragma once

#include <QDateTime>
#include <QObject>

#include <optional>

// Why the last snapshot pull failed.
enum class SyncFault { offline, signedOut, server, other };

// 0 (no answer) offline, 401 signedOut, other codes below 500 other, 500 and above server.
SyncFault syncFaultFromStatus(int status);
const char *syncFaultName(SyncFault fault);

// What the sync engine is doing, for the sync views. A new value is published
// for every change.
struct SyncActivity
{
    bool busy = false;
    int pendingUploads = 0;
    int uploadingIndex = 0;
    int uploadingTotal = 0;
    int processing = 0;
    int downloadIndex = 0;
    int downloadTotal = 0;
    qint64 downloadBytesReceived = 0;
    qint64 downloadBytesTotal = 0;
    qint64 uploadBytesSent = 0;
    qint64 uploadBytesTotal = 0;
    std::optional<QDateTime> lastSyncedAt;
    std::optional<SyncFault> fault;
    std::optional<QDateTime> lastFailedAt;

    // Sent / total clamped to 0..1; none while the total is unknown.
    std::optional<double> uploadRatio() const;
    std::optional<double> downloadRatio() const;

    friend bool operator==(const SyncActivity &, const SyncActivity &) = default;
};

// An observable holder of the latest activity. UI thread.
class SyncActivityHolder : public QObject
{
    Q_OBJECT
public:
    const SyncActivity &value() const { return m_value; }
    void set(const SyncActivity &value)
    {
        m_value = value;
        Q_EMIT changed(m_value);
    }

Q_SIGNALS:
    void changed(const SyncActivity &activity);

private:
    SyncActivity m_value;
};
