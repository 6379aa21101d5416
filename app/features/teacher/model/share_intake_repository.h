#pragma once

#include "core/db/db_result.h"

#include <QByteArray>
#include <QFuture>
#include <QJsonObject>
#include <QString>

#include <memory>
#include <optional>

class AppDatabase;
class Clock;
class QNetworkAccessManager;

enum class IntakeFailure { badCode, notFound, offline, stopped, wrongPassphrase, manifestFailed, serverError };

// The outcome of one intake. Neither ok nor a failure: a passphrase is needed
// (needsPassphrase), or writing the share failed.
struct IntakeResult
{
    bool ok = false;
    std::optional<IntakeFailure> failure;
    std::optional<QString> detail; // the HTTP status, for serverError and an unexpected manifest status
    std::optional<qint64> profileId;
    bool needsPassphrase = false;
};

struct ShareIntakeLimits
{
    qint64 infoTimeoutMs = 8'000;
    qint64 manifestTimeoutMs = 12'000;
    qint64 maxBodyBytes = 32ll << 20; // a longer body counts as no JSON object
};

// Takes a teacher's share into the account's database as one new profile. The
// share requests are plain GETs to the service's share addresses: no bearer
// token, never to the host a link names. UI thread.
class ShareIntakeRepository
{
public:
    ShareIntakeRepository(AppDatabase &db, Clock &clock, ShareIntakeLimits limits = {});
    ~ShareIntakeRepository();

    // The token in a "palvo://join/<t>" link, any "/s/<t>" address, or a bare
    // 6 to 40 character code; none otherwise.
    static std::optional<QString> extractToken(const QString &text);

    // Never fails: every network, decoding and database outcome is a result.
    QFuture<IntakeResult> intake(const QString &input, const std::optional<QString> &passphrase);

    // Writes the manifest in one transaction; a value of the wrong type rolls it
    // back. Answers the new profile's id.
    QFuture<DbResult<qint64>> persistManifest(const QJsonObject &manifest, const QString &token);

private:
    AppDatabase &m_db;
    Clock &m_clock;
    ShareIntakeLimits m_limits;
    std::unique_ptr<QNetworkAccessManager> m_network;
};
