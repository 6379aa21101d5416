#pragma once

// The service's snapshot as JSON: its ten top-level keys, and the readers of
// a record's fields. A value of the wrong JSON type throws MalformedSnapshot,
// which ends the pull.

#include <QJsonArray>
#include <QJsonObject>
#include <QString>

#include <optional>
#include <stdexcept>

struct MalformedSnapshot : std::runtime_error
{
    using std::runtime_error::runtime_error;
};

// Absent or null reads as empty.
struct SnapshotContent
{
    QJsonArray profiles, videos, playlists, playlistVideos, videoStates, videoNotes, profileSettings, practiceDays,
        recordings;
    QJsonObject deletions;

    // Throws MalformedSnapshot for a key of another JSON type.
    static SnapshotContent read(const QJsonObject &snapshot);
};

// One record's fields: absent or null give none; another JSON type throws.
class SnapshotRecord
{
public:
    explicit SnapshotRecord(const QJsonObject &record) : m_record(record) {}

    std::optional<QString> text(const QString &key) const;
    QString textOr(const QString &key, const QString &fallback = {}) const;
    // Finite numbers only.
    std::optional<double> real(const QString &key) const;
    // The fraction is dropped.
    std::optional<qint64> integer(const QString &key) const;
    // Absent or null: false.
    bool flag(const QString &key) const;

private:
    const QJsonObject &m_record;
};
