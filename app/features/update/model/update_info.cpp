/*
 * Parses the body of a version manifest into an UpdateInfo, compares versions, and builds the
 * installer name, size text and status lines. These are free functions that share no changing
 * state. Parsing stops at the first problem and returns it as a ManifestError, so a caller never
 * gets a half-filled UpdateInfo. Comparison reads both versions through versionPieces, so the same
 * lenient rules apply to each side.
 */
#include "update_info.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QStringList>

#include <array>

namespace {

std::array<int, 3> versionPieces(const QString &version)
{
    // Cutting at the first "+" drops build metadata: "2.8.19+45" gives 2, 8, 19, and "2.9" gives
    // 2, 9, 0.
    const QStringList parts = version.section(QLatin1Char('+'), 0, 0).split(QLatin1Char('.'));
    std::array<int, 3> pieces{0, 0, 0};
    for (int i = 0; i < 3 && i < parts.size(); ++i) {
        bool ok = false;
        const int value = parts.at(i).toInt(&ok);
        // toInt needs the whole piece to be a number that fits an int, so "19-beta" counts as 0,
        // as does a negative piece.
        pieces[i] = ok && value >= 0 ? value : 0;
    }
    return pieces;
}

} // namespace

std::variant<UpdateInfo, ManifestError> parseVersionManifest(const QByteArray &body)
{
    QJsonParseError parseError{};
    const QJsonDocument doc = QJsonDocument::fromJson(body, &parseError);
    if (parseError.error != QJsonParseError::NoError)
        return ManifestError{QStringLiteral("version.json: ") + parseError.errorString()};
    if (!doc.isObject())
        return ManifestError{QStringLiteral("version.json is not an object")};
    const QJsonObject o = doc.object();

    UpdateInfo info;
    for (const char *key : {"version", "downloadUrl"}) {
        if (!o.value(QLatin1String(key)).isString())
            return ManifestError{QStringLiteral("version.json: \"%1\" missing or not a string").arg(QLatin1String(key))};
    }
    info.version = o.value(QLatin1String("version")).toString();
    info.downloadUrl = o.value(QLatin1String("downloadUrl")).toString();

    // Absent and null are both accepted here. fallbackZipUrl and releaseDate are only
    // type-checked; their values are not kept.
    for (const char *key : {"fallbackZipUrl", "releaseDate", "releaseNotes", "sha256"}) {
        const QJsonValue v = o.value(QLatin1String(key));
        if (!v.isUndefined() && !v.isNull() && !v.isString())
            return ManifestError{QStringLiteral("version.json: \"%1\" is not a string").arg(QLatin1String(key))};
    }
    const QJsonValue notes = o.value(QLatin1String("releaseNotes"));
    if (notes.isString())
        info.releaseNotes = notes.toString();
    const QJsonValue digest = o.value(QLatin1String("sha256"));
    if (digest.isString()) {
        static const QRegularExpression hex(QStringLiteral("^[0-9A-Fa-f]{64}$"));
        if (!hex.match(digest.toString()).hasMatch())
            return ManifestError{QStringLiteral("version.json: \"sha256\" is not 64 hex characters")};
        // Lower-casing gives the digest one spelling, as UpdateInfo promises, whichever case the
        // manifest used.
        info.sha256 = digest.toString().toLower();
    }
    return info;
}

bool isNewerVersion(const QString &version, const QString &current)
{
    const auto a = versionPieces(version);
    const auto b = versionPieces(current);
    // The first differing piece decides, compared as a number: 2.10.0 is newer than 2.9.5 because
    // 10 > 9. Versions that differ only after "+" are equal here, so neither is newer.
    for (int i = 0; i < 3; ++i)
        if (a[i] != b[i])
            return a[i] > b[i];
    return false;
}

QString installerFileName(const QString &version)
{
    // Works per UTF-16 unit, so a character outside the basic plane becomes two underscores.
    // "../a" becomes ".._a": without separators the dots cannot lead out of the folder.
    QString safe = version;
    for (QChar &c : safe) {
        const char16_t u = c.unicode();
        const bool keep = (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || u == '.'
            || u == '+' || u == '-' || u == '_';
        if (!keep)
            c = QLatin1Char('_');
    }
    return QStringLiteral("PalvoSetup-") + safe + QStringLiteral(".exe");
}

QString formatMegabytes(qint64 bytes)
{
    return QString::number(double(bytes) / 1024.0 / 1024.0, 'f', 1) + QStringLiteral(" MB");
}

namespace UpdateStatus {
QString packaged() { return QStringLiteral("Microsoft Store 版なので確認しません"); }
QString found(const QString &version) { return QStringLiteral("新版 ") + version + QStringLiteral(" を見つけました"); }
QString upToDate(const QString &version)
{
    return QStringLiteral("いまが最新 (手元 ") + QLatin1String(kPalvoAppVersion) + QStringLiteral(" / 配布 ") + version
        + QStringLiteral(")");
}
QString httpStatus(int status) { return QStringLiteral("version.json が HTTP ") + QString::number(status); }
QString failed(const QString &error) { return QStringLiteral("確認できませんでした: ") + error; }
} // namespace UpdateStatus
