#pragma once

#include <QJsonObject>
#include <QList>
#include <QString>

class AppLocalizations;

// One line of the devices page, made from an entry of the account details.
struct DeviceRow
{
    enum class Kind { Apple, Android, Windows, Other };
    QString deviceUid;
    Kind kind = Kind::Other;
    QString title;    // the trimmed name, else the platform's name
    QString lastUsed; // "Last used: ..." with the value as sent, "-" when absent
    bool isThisDevice = false;
    friend bool operator==(const DeviceRow &, const DeviceRow &) = default;
};

QString displayPlatform(const AppLocalizations &l10n, const QString &platform);
DeviceRow deviceRow(const AppLocalizations &l10n, const QJsonObject &entry, const QString &thisDeviceUid);
// The "devices" list of an account-details answer; entries that are no object are skipped.
QList<DeviceRow> deviceRows(const AppLocalizations &l10n, const QJsonObject &details, const QString &thisDeviceUid);
