/*
 * Reads database rows into the model's videos and playlists, and turns a stored video state into a
 * change message. The select texts and the row readers belong together: a caller completes the
 * text, runs it and passes the row on, and the column names are the only link between them. A
 * column missing from a row is not reported; it reads as null, zero or empty text.
 */
#include "sync_rows.h"

#include "change_message.h"

namespace SyncRows {

// The query runs in full and the other rows are dropped, so a caller that cares which row it gets
// must order the query itself.
std::optional<QVariantMap> first(SqlSession &s, const QString &sql, const QVariantList &args)
{
    const QList<QVariantMap> rows = s.select(sql, args);
    return rows.isEmpty() ? std::nullopt : std::optional<QVariantMap>(rows.first());
}

// Ends in a space so that a condition can be appended directly. The last two columns are not
// copied into the video by the reader below; code that needs them takes them from the row.
QString videoSelect()
{
    return QStringLiteral(
        "SELECT id, title, kind, duration_ms, content_hash, youtube_id, is_favorite, cloud_video_id, favorite_updated_at, "
        "updated_at_iso, title_updated_at FROM videos ");
}

// Nullable columns set their field only when a value is there, so an unknown duration stays apart
// from a duration of 0.
Video video(const QVariantMap &row)
{
    Video v;
    v.id = row.value(QStringLiteral("id")).toLongLong();
    v.title = row.value(QStringLiteral("title")).toString();
    v.kind = row.value(QStringLiteral("kind")).toString();
    const QVariant duration = row.value(QStringLiteral("duration_ms"));
    if (!duration.isNull())
        v.durationMs = duration.toLongLong();
    const QVariant hash = row.value(QStringLiteral("content_hash"));
    if (!hash.isNull())
        v.contentHash = hash.toString();
    const QVariant youtube = row.value(QStringLiteral("youtube_id"));
    if (!youtube.isNull())
        v.youtubeId = youtube.toString();
    v.isFavorite = row.value(QStringLiteral("is_favorite")).toLongLong() != 0;
    const QVariant cloud = row.value(QStringLiteral("cloud_video_id"));
    if (!cloud.isNull())
        v.cloudVideoId = cloud.toString();
    const QVariant favoriteAt = row.value(QStringLiteral("favorite_updated_at"));
    if (!favoriteAt.isNull())
        v.favoriteUpdatedAt = favoriteAt.toString();
    return v;
}

// There is no matching select text here, so the caller's query must name all seven columns; a
// forgotten one would turn into 0, false or an empty name.
Playlist playlist(const QVariantMap &row)
{
    Playlist p;
    p.id = row.value(QStringLiteral("id")).toLongLong();
    p.profileId = row.value(QStringLiteral("profile_id")).toLongLong();
    p.name = row.value(QStringLiteral("name")).toString();
    p.color = row.value(QStringLiteral("color")).toLongLong();
    p.sortOrder = row.value(QStringLiteral("sort_order")).toLongLong();
    p.isUncategorized = row.value(QStringLiteral("is_uncategorized")).toLongLong() != 0;
    p.loopChecked = row.value(QStringLiteral("loop_checked")).toLongLong() != 0;
    return p;
}

QString stateSelect()
{
    return QStringLiteral(
        "SELECT video_id, mirrored, rotation, ab_start_ms, ab_end_ms, metronome_enabled, metronome_bpm, "
        "metronome_offset_ms, updated_at_iso FROM video_states ");
}

QJsonObject stateChange(const QVariantMap &st, const QString &videoCloudId, const QString &stamp)
{
    // An unset A-B end goes out as an explicit JSON null, so it stays distinct from a range end at
    // 0 ms.
    const auto number = [](const QVariant &v) { return v.isNull() ? QJsonValue() : QJsonValue(double(v.toLongLong())); };
    return ChangeMessage::make(
        QStringLiteral("video.state.update"), videoCloudId,
        QJsonObject{{QStringLiteral("mirrored"), st.value(QStringLiteral("mirrored")).toLongLong() != 0},
                    {QStringLiteral("rotation"), double(st.value(QStringLiteral("rotation")).toLongLong() & 3)},
                    {QStringLiteral("abStartMs"), number(st.value(QStringLiteral("ab_start_ms")))},
                    {QStringLiteral("abEndMs"), number(st.value(QStringLiteral("ab_end_ms")))},
                    {QStringLiteral("metronomeEnabled"), st.value(QStringLiteral("metronome_enabled")).toLongLong() != 0},
                    {QStringLiteral("metronomeBpm"), double(st.value(QStringLiteral("metronome_bpm")).toLongLong())},
                    {QStringLiteral("metronomeOffsetMs"),
                     double(st.value(QStringLiteral("metronome_offset_ms")).toLongLong())}},
        stamp);
}

// Compares the whole object, so the payload needs exactly these seven keys. A field added to the
// state message must be added here as well, or no state would count as default again. A tempo of
// 0, which is what a null column gives, is not the default, since that is 120.
bool isDefaultState(const QJsonObject &payload)
{
    static const QJsonObject kDefault{{QStringLiteral("mirrored"), false},
                                      {QStringLiteral("rotation"), 0.0},
                                      {QStringLiteral("abStartMs"), QJsonValue()},
                                      {QStringLiteral("abEndMs"), QJsonValue()},
                                      {QStringLiteral("metronomeEnabled"), false},
                                      {QStringLiteral("metronomeBpm"), 120.0},
                                      {QStringLiteral("metronomeOffsetMs"), 0.0}};
    return payload == kDefault;
}

} // namespace SyncRows
