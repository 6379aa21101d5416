#pragma once

// The outgoing change messages of the sync: their stamps, the cloud ids made
// on this device and the builders shared by the engine and the push service.

#include "core/db/rows.h"
#include "core/time/stamp.h"

#include <QJsonObject>
#include <QString>
#include <QVariant>

#include <chrono>
#include <optional>

// A version-4 UUID, lower case with hyphens.
QString newCloudId();

// A row's stored stamp when it is one the service reads ("2024-05-01T09:30:00.123Z"),
// else `now`: rows of older versions may hold none or another form.
QString storedStampOr(const QVariant &stored, const QString &now);

namespace ChangeMessage {

// {"type", "id", "updatedAt" when given, "payload" when given}; the sender adds "deviceUid".
QJsonObject make(const QString &type, const QString &id, const std::optional<QJsonObject> &payload,
                 const std::optional<QString> &updatedAt = std::nullopt);

// The full "video.meta_upsert" payload: title, durationMs, contentHash, kind, youtubeId when set.
QJsonObject videoMeta(const Video &video);
QJsonObject profileUpsert(const Profile &profile);
QJsonObject playlistUpsert(const Playlist &playlist, const QString &profileCloudId);
QJsonObject membershipUpsert(const QString &playlistCloudId, const QString &videoCloudId, qint64 sortOrder,
                             const std::optional<QString> &updatedAt = std::nullopt);
QString membershipKey(const QString &playlistCloudId, const QString &videoCloudId);
QJsonObject favorite(const QString &videoCloudId, bool isFavorite, const QString &updatedAt);
QJsonObject noteUpsert(const QString &noteCloudId, const QString &videoCloudId, qint64 positionMs, const QString &body,
                       const QString &updatedAt);
// One profile setting, under "<profile>:<key>".
QJsonObject settingUpsert(const QString &profileCloudId, const QString &key, const QString &value,
                          const QString &updatedAt);
// One day's practice, under "<profile>:<date>".
QJsonObject practiceDayUpsert(const QString &profileCloudId, const QString &date, qint64 totalSeconds,
                              bool goalReached, const std::optional<QString> &updatedAt = std::nullopt);
// "YYYY-MM-DD" of the day's local calendar fields.
QString practiceDate(const QDateTime &day);

// The message for one row of the pending deletions, or none when the row
// cannot make one (it is dropped unsent).
std::optional<QJsonObject> deletionChange(const QString &entityType, const QString &cloudId);

} // namespace ChangeMessage

// Profile settings that stay on this device: never sent, never taken.
bool isDeviceLocalSettingKey(const QString &key);
