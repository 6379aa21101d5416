/*
 * Builds the rows of the device list from the JSON of the account details. The list function
 * filters the entries and hands each object to the row function, which replaces missing or odd
 * values with fallbacks, so an incomplete entry still gives a row.
 */
#include "device_rows.h"

#include "l10n/app_localizations.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace {
QString asShownText(const QJsonValue &value)
{
    if (value.isString())
        return value.toString();
    // With 17 significant digits a large whole number keeps its plain form: 1700000000000 is shown
    // as such, not as 1.7e+12.
    if (value.isDouble())
        return QString::number(value.toDouble(), 'g', 17);
    if (value.isBool())
        return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    if (value.isObject() || value.isArray()) {
        const QJsonDocument doc = value.isObject() ? QJsonDocument(value.toObject()) : QJsonDocument(value.toArray());
        return QString::fromUtf8(doc.toJson(QJsonDocument::Compact));
    }
    // An explicit null ends here. A missing key would too, but deviceRow replaces it with "-"
    // beforehand.
    return QStringLiteral("null");
}
} // namespace

QString displayPlatform(const AppLocalizations &l10n, const QString &platform)
{
    if (platform == QLatin1String("ios"))
        return QStringLiteral("iPhone / iPad");
    if (platform == QLatin1String("android"))
        return QStringLiteral("Android");
    if (platform == QLatin1String("windows"))
        return QStringLiteral("Windows PC");
    if (platform == QLatin1String("macos"))
        return QStringLiteral("Mac");
    return l10n.ui61();
}

DeviceRow deviceRow(const AppLocalizations &l10n, const QJsonObject &entry, const QString &thisDeviceUid)
{
    DeviceRow row;
    row.deviceUid = entry.value(QLatin1String("deviceUid")).toString();
    // The fallback covers a missing platform and one that is no text; the kind then stays Other.
    const QString platform = entry.value(QLatin1String("platform")).toString(QStringLiteral("unknown"));
    // Both share one kind, while displayPlatform still tells them apart in the title.
    if (platform == QLatin1String("ios") || platform == QLatin1String("macos"))
        row.kind = DeviceRow::Kind::Apple;
    else if (platform == QLatin1String("android"))
        row.kind = DeviceRow::Kind::Android;
    else if (platform == QLatin1String("windows"))
        row.kind = DeviceRow::Kind::Windows;
    const QString name = entry.value(QLatin1String("deviceName")).toString().trimmed();
    // A name of blanks alone is empty after trimming, so with platform "windows" the title is
    // "Windows PC".
    row.title = name.isEmpty() ? displayPlatform(l10n, platform) : name;
    const QJsonValue lastActive = entry.value(QLatin1String("lastActiveAt"));
    row.lastUsed = l10n.fx30(lastActive.isUndefined() ? QStringLiteral("-") : asShownText(lastActive));
    // Without the empty check, an entry lacking its id would match a caller that has no id either.
    row.isThisDevice = !row.deviceUid.isEmpty() && row.deviceUid == thisDeviceUid;
    return row;
}

QList<DeviceRow> deviceRows(const AppLocalizations &l10n, const QJsonObject &details, const QString &thisDeviceUid)
{
    QList<DeviceRow> rows;
    // A missing "devices" key, or one that is no array, reads as an empty array and gives no rows.
    for (const QJsonValue &entry : details.value(QLatin1String("devices")).toArray())
        if (entry.isObject())
            rows.append(deviceRow(l10n, entry.toObject(), thisDeviceUid));
    return rows;
}
