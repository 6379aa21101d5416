/*
 * Shapes each outgoing change as one JSON object, with make as the common envelope that the
 * upsert, favourite and deletion builders go through. Some functions return only a payload, which
 * the caller wraps itself. Rows without a single id of their own, such as memberships, settings
 * and practice days, are addressed by two parts joined with a colon. deletionChange takes the
 * membership form apart again, so both sides must keep the same order and separator.
 */
#include "change_message.h"

#include "features/settings/model/settings_repository.h"

#include <QDateTime>
#include <QJsonValue>
#include <QRegularExpression>
#include <QVariant>
#include <QUuid>

QString newCloudId() { return QUuid::createUuid().toString(QUuid::WithoutBraces).toLower(); }

// A null value reads as an empty string and so falls back to now, as do a space in place of the T
// and an offset such as +02:00. The fraction may be missing or have one to six digits.
QString storedStampOr(const QVariant &stored, const QString &now)
{
    static const QRegularExpression kStamp(QStringLiteral("^\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d(\\.\\d{1,6})?Z$"));
    const QString stamp = stored.toString();
    return kStamp.match(stamp).hasMatch() ? stamp : now;
}

namespace ChangeMessage {

// An absent time or payload leaves its key out entirely. An empty object still counts as a payload
// and is sent as one.
QJsonObject make(const QString &type, const QString &id, const std::optional<QJsonObject> &payload,
                 const std::optional<QString> &updatedAt)
{
    QJsonObject change{{QStringLiteral("type"), type}, {QStringLiteral("id"), id}};
    if (updatedAt)
        change.insert(QStringLiteral("updatedAt"), *updatedAt);
    if (payload)
        change.insert(QStringLiteral("payload"), *payload);
    return change;
}

QJsonObject videoMeta(const Video &video)
{
    // An unknown duration or hash is sent as null, so these keys are present every time. Numbers
    // go through double, which holds whole values exactly up to 2^53.
    QJsonObject payload{
        {QStringLiteral("title"), video.title},
        {QStringLiteral("durationMs"), video.durationMs ? QJsonValue(double(*video.durationMs)) : QJsonValue()},
        {QStringLiteral("contentHash"), video.contentHash ? QJsonValue(*video.contentHash) : QJsonValue()},
        {QStringLiteral("kind"), video.kind},
    };
    // An empty id is treated like a missing one and its key is left out.
    if (video.youtubeId && !video.youtubeId->isEmpty())
        payload.insert(QStringLiteral("youtubeId"), *video.youtubeId);
    return payload;
}

QJsonObject profileUpsert(const Profile &profile)
{
    return {{QStringLiteral("name"), profile.name},
            {QStringLiteral("emoji"), profile.emoji},
            {QStringLiteral("color"), double(profile.color)},
            {QStringLiteral("sortOrder"), double(profile.sortOrder)}};
}

// The profile's cloud id is passed in because the playlist holds only the local profile id, which
// has no meaning outside this database.
QJsonObject playlistUpsert(const Playlist &playlist, const QString &profileCloudId)
{
    return {{QStringLiteral("profileId"), profileCloudId},
            {QStringLiteral("name"), playlist.name},
            {QStringLiteral("color"), double(playlist.color)},
            {QStringLiteral("sortOrder"), double(playlist.sortOrder)},
            {QStringLiteral("isUncategorized"), playlist.isUncategorized},
            {QStringLiteral("loopChecked"), playlist.loopChecked}};
}

// The playlist comes first: p1 and v1 give "p1:v1". deletionChange relies on this order.
QString membershipKey(const QString &playlistCloudId, const QString &videoCloudId)
{
    return playlistCloudId + QLatin1Char(':') + videoCloudId;
}

// The two ids appear in the key and again in the payload, so a reader of the payload need not
// split the key.
QJsonObject membershipUpsert(const QString &playlistCloudId, const QString &videoCloudId, qint64 sortOrder,
                             const std::optional<QString> &updatedAt)
{
    return make(QStringLiteral("playlist_video.upsert"), membershipKey(playlistCloudId, videoCloudId),
                QJsonObject{{QStringLiteral("playlistId"), playlistCloudId},
                            {QStringLiteral("videoId"), videoCloudId},
                            {QStringLiteral("sortOrder"), double(sortOrder)}},
                updatedAt);
}

QJsonObject favorite(const QString &videoCloudId, bool isFavorite, const QString &updatedAt)
{
    return make(QStringLiteral("video.favorite"), videoCloudId, QJsonObject{{QStringLiteral("isFavorite"), isFavorite}},
                updatedAt);
}

QJsonObject noteUpsert(const QString &noteCloudId, const QString &videoCloudId, qint64 positionMs, const QString &body,
                       const QString &updatedAt)
{
    return make(QStringLiteral("note.upsert"), noteCloudId,
                QJsonObject{{QStringLiteral("videoId"), videoCloudId},
                            {QStringLiteral("positionMs"), double(positionMs)},
                            {QStringLiteral("body"), body}},
                updatedAt);
}

// The time is required here, unlike for memberships and practice days, so a setting's message has
// an updatedAt in every case.
QJsonObject settingUpsert(const QString &profileCloudId, const QString &key, const QString &value,
                          const QString &updatedAt)
{
    return make(QStringLiteral("settings.upsert"), profileCloudId + QLatin1Char(':') + key,
                QJsonObject{{QStringLiteral("profileId"), profileCloudId},
                            {QStringLiteral("key"), key},
                            {QStringLiteral("value"), value}},
                updatedAt);
}

// Profile and date form the key, so repeated messages for one day share an id, and each carries
// the total it was given rather than an increment.
QJsonObject practiceDayUpsert(const QString &profileCloudId, const QString &date, qint64 totalSeconds,
                              bool goalReached, const std::optional<QString> &updatedAt)
{
    return make(QStringLiteral("practice_day.upsert"), profileCloudId + QLatin1Char(':') + date,
                QJsonObject{{QStringLiteral("profileId"), profileCloudId},
                            {QStringLiteral("date"), date},
                            {QStringLiteral("totalSeconds"), double(totalSeconds)},
                            {QStringLiteral("goalReached"), goalReached}},
                updatedAt);
}

// The conversion to local time comes before the date is taken, or an evening could land on the
// wrong day: 2024-05-01 23:30 UTC is 2024-05-02 on a device at UTC+2. Zero padding keeps month and
// day at two digits.
QString practiceDate(const QDateTime &day)
{
    const QDate date = day.toLocalTime().date();
    return QStringLiteral("%1-%2-%3")
        .arg(date.year(), 4, 10, QLatin1Char('0'))
        .arg(date.month(), 2, 10, QLatin1Char('0'))
        .arg(date.day(), 2, 10, QLatin1Char('0'));
}

// The deleted row may be gone already, so the message is built from the recorded type and id
// alone, without a database read or a time.
std::optional<QJsonObject> deletionChange(const QString &entityType, const QString &cloudId)
{
    if (cloudId.isEmpty())
        return std::nullopt;
    static const QHash<QString, QString> plain{{QStringLiteral("video"), QStringLiteral("video.delete")},
                                               {QStringLiteral("profile"), QStringLiteral("profile.delete")},
                                               {QStringLiteral("playlist"), QStringLiteral("playlist.delete")},
                                               {QStringLiteral("note"), QStringLiteral("note.delete")}};
    // These types need nothing but their id, so the payload is left out.
    if (const auto it = plain.constFind(entityType); it != plain.constEnd())
        return make(*it, cloudId, std::nullopt);
    // What remains must be a membership; an unknown type yields no message.
    if (entityType != QLatin1String("membership"))
        return std::nullopt;
    // Splits at the first colon: in "p1:v1" it is at 2, giving "p1" and "v1". A colon that is
    // missing (-1), first (":v1") or last ("p1:") would leave an id empty, so no message is made.
    const qsizetype colon = cloudId.indexOf(QLatin1Char(':'));
    if (colon <= 0 || colon == cloudId.size() - 1)
        return std::nullopt;
    return make(QStringLiteral("playlist_video.delete"), cloudId,
                QJsonObject{{QStringLiteral("playlistId"), cloudId.left(colon)},
                            {QStringLiteral("videoId"), cloudId.mid(colon + 1)}});
}

} // namespace ChangeMessage

// The set is built on the first call and shared afterwards. Names must match exactly, including
// case, so a renamed setting stored under a literal here has to be changed here too.
bool isDeviceLocalSettingKey(const QString &key)
{
    // The display mode and the picture layout go by their own names among the profile settings.
    static const QSet<QString> keys{QStringLiteral("is_adult_mode"),         SettingKeys::kioskMode.name(),
                                    SettingKeys::editLocked.name(),          SettingKeys::voiceEnabled.name(),
                                    SettingKeys::voiceLocale.name(),         QStringLiteral("pip_layout_mode"),
                                    SettingKeys::pipPlaybackMirrorEnabled.name()};
    return keys.contains(key);
}
