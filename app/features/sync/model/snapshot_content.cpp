/*
 * Reads the service's JSON snapshot with strict types. read() checks only that the top-level parts
 * are arrays or an object; the fields of a single record are checked when a SnapshotRecord getter
 * asks for them. Absent and null both count as not given, while a wrong type throws
 * MalformedSnapshot.
 */
#include "snapshot_content.h"

#include <cmath>

namespace {

[[noreturn]] void malformed(const QString &key, const char *expected)
{
    throw MalformedSnapshot(QStringLiteral("\"%1\" is not %2").arg(key, QLatin1String(expected)).toStdString());
}

} // namespace

SnapshotContent SnapshotContent::read(const QJsonObject &snapshot)
{
    SnapshotContent c;
    const auto array = [&](const char *key, QJsonArray &into) {
        const QJsonValue v = snapshot.value(QLatin1String(key));
        if (v.isUndefined() || v.isNull())
            return;
        // Without this check toArray() would quietly turn a wrong type into an empty list, as if
        // the snapshot held no such rows.
        if (!v.isArray())
            malformed(QLatin1String(key), "an array");
        into = v.toArray();
    };
    array("profiles", c.profiles);
    array("videos", c.videos);
    array("playlists", c.playlists);
    array("playlistVideos", c.playlistVideos);
    array("videoStates", c.videoStates);
    array("videoNotes", c.videoNotes);
    array("profileSettings", c.profileSettings);
    array("practiceDays", c.practiceDays);
    array("recordings", c.recordings);
    const QJsonValue d = snapshot.value(QLatin1String("deletions"));
    if (!d.isUndefined() && !d.isNull()) {
        if (!d.isObject())
            malformed(QStringLiteral("deletions"), "an object");
        c.deletions = d.toObject();
    }
    return c;
}

std::optional<QString> SnapshotRecord::text(const QString &key) const
{
    const QJsonValue v = m_record.value(key);
    if (v.isUndefined() || v.isNull())
        return std::nullopt;
    if (!v.isString())
        malformed(key, "text");
    return v.toString();
}

// The fallback stands in only for an absent or null value; an empty text is kept, and a wrong type
// still throws.
QString SnapshotRecord::textOr(const QString &key, const QString &fallback) const
{
    return text(key).value_or(fallback);
}

std::optional<double> SnapshotRecord::real(const QString &key) const
{
    const QJsonValue v = m_record.value(key);
    if (v.isUndefined() || v.isNull())
        return std::nullopt;
    if (!v.isDouble() || !std::isfinite(v.toDouble()))
        malformed(key, "a number");
    return v.toDouble();
}

std::optional<qint64> SnapshotRecord::integer(const QString &key) const
{
    const std::optional<double> v = real(key);
    if (!v)
        return std::nullopt;
    // The bound lies just below the qint64 limit of about 9.22e18, beyond which the conversion
    // would be undefined.
    if (std::fabs(*v) > 9.0e18)
        malformed(key, "a whole number in range");
    // Fractions are cut towards zero: 2.9 gives 2 and -2.9 gives -2.
    return qint64(std::trunc(*v));
}

bool SnapshotRecord::flag(const QString &key) const
{
    const QJsonValue v = m_record.value(key);
    if (v.isUndefined() || v.isNull())
        return false;
    if (!v.isBool())
        malformed(key, "a flag");
    return v.toBool();
}
