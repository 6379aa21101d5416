/*
 * Derives a device id from the machine id and caches it once found; later calls return the cached
 * value.
 */
#include "windows_routines.h"

#include <QCryptographicHash>

namespace {
std::optional<QString> g_deviceId;
StableDeviceId::Source g_source;
} // namespace

QString StableDeviceId::fromMachineId(const QString &machineId)
{
    // The digest has 64 hex characters, of which the first 32 are kept.
    const QByteArray digest = QCryptographicHash::hash(
        QStringLiteral("hulpa:tonsek:").append(machineId).toUtf8(), QCryptographicHash::Sha256);
    return QString::fromLatin1(digest.toHex().left(32));
}

std::optional<QString> StableDeviceId::get()
{
    if (g_deviceId)
        return g_deviceId;
    const std::optional<QString> machineId = g_source ? g_source() : raw();
    if (!machineId || machineId->isEmpty())
        return std::nullopt;
    g_deviceId = fromMachineId(*machineId);
    return g_deviceId;
}

void StableDeviceId::setSourceForTesting(Source source)
{
    g_source = std::move(source);
    // Drops the cached id, or get() would never ask the new source.
    g_deviceId.reset();
}
