/*
 * Turns the user's download policy and the network's cost into a yes or no for unasked downloads,
 * smooths measured link speeds, and moves all of this to and from the account's settings as text.
 * For policy and for quality, one function writes the name and another reads it; the two must
 * agree, since the names are what the database holds. Loading starts three reads and applies them
 * in one step, while a save of policy or quality changes memory first and the database after.
 */
#include "download_policy.h"

#include "core/db/app_database.h"
#include "core/log.h"

#include <cmath>

namespace {
constexpr char kDownloadPolicyLogTag[] = "DownloadPolicy";
// 524288 bytes; a sample of exactly this size still counts.
constexpr qint64 kMinSampleBytes = 512 * 1024;
} // namespace

QString downloadPolicyName(DownloadPolicy policy)
{
    switch (policy) {
    case DownloadPolicy::always:
        return QStringLiteral("always");
    case DownloadPolicy::onDemand:
        return QStringLiteral("onDemand");
    case DownloadPolicy::unmeteredOnly:
        break;
    }
    return QStringLiteral("unmeteredOnly");
}

DownloadPolicy downloadPolicyFromName(const std::optional<QString> &name)
{
    // An absent name equals neither string, so a policy never stored ends as unmeteredOnly.
    if (name == QLatin1String("always"))
        return DownloadPolicy::always;
    if (name == QLatin1String("onDemand") || name == QLatin1String("never"))
        return DownloadPolicy::onDemand;
    return DownloadPolicy::unmeteredOnly;
}

QString downloadQualityName(DownloadQuality quality)
{
    switch (quality) {
    case DownloadQuality::normal:
        return QStringLiteral("normal");
    case DownloadQuality::light:
        return QStringLiteral("light");
    case DownloadQuality::automatic:
        break;
    }
    return QStringLiteral("auto");
}

DownloadQuality downloadQualityFromName(const std::optional<QString> &name)
{
    if (name == QLatin1String("normal"))
        return DownloadQuality::normal;
    if (name == QLatin1String("light"))
        return DownloadQuality::light;
    // Absent names end here too, so a successful read without a value replaces the start value
    // normal with automatic.
    return DownloadQuality::automatic;
}

const char *networkCostName(NetworkCost cost)
{
    switch (cost) {
    case NetworkCost::unmetered:
        return "unmetered";
    case NetworkCost::metered:
        return "metered";
    case NetworkCost::unknown:
        break;
    }
    return "unknown";
}

bool automaticDownloadAllowed(DownloadPolicy policy, NetworkCost cost)
{
    switch (policy) {
    case DownloadPolicy::unmeteredOnly:
        return cost == NetworkCost::unmetered;
    case DownloadPolicy::always:
        // Metered links pass, but even this policy waits while the cost is unknown.
        return cost != NetworkCost::unknown;
    case DownloadPolicy::onDemand:
        break;
    }
    return false;
}

void LinkSpeed::record(qint64 bytes, std::chrono::microseconds elapsed)
{
    // The cast cuts off fractions: 999 microseconds become 0 ms and are refused below, which also
    // keeps the division from a zero divisor.
    const qint64 ms = std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count();
    if (bytes < kMinSampleBytes || ms <= 0)
        return;
    // For example, 1048576 bytes in 2000 ms give 8388608 / 2 = 4194304 bit/s.
    const double sample = double(bytes) * 8.0 / (double(ms) / 1000.0);
    if (!m_value) {
        m_value = sample;
        return;
    }
    // The estimate falls faster than it rises: from 10 Mbit/s, a sample of 20 gives 7.5 + 5 =
    // 12.5, while a sample of 5 gives 6 + 2 = 8.
    const double weight = sample >= *m_value ? 0.25 : 0.4;
    m_value = *m_value * (1.0 - weight) + sample * weight;
}

void LinkSpeed::loadFrom(const std::optional<QString> &text)
{
    bool ok = false;
    // Absent text becomes an empty string, which does not parse, so the current value stays.
    const double v = text.value_or(QString()).trimmed().toDouble(&ok);
    // "1e999" parses to infinity: no speed at all, not an endless one.
    if (ok && std::isfinite(v) && v > 0)
        m_value = v;
}

std::optional<QString> LinkSpeed::persisted() const
{
    if (!m_value)
        return std::nullopt;
    return QString::number(qint64(std::llround(*m_value)));
}

QFuture<void> loadDownloadSettings(AppDatabase &db, DownloadSettings &settings, LinkSpeed &speed, QObject *context)
{
    auto policy = db.getSetting(QString::fromLatin1(DownloadSettingKeys::policy));
    auto quality = db.getSetting(QString::fromLatin1(DownloadSettingKeys::quality));
    auto bps = db.getSetting(QString::fromLatin1(DownloadSettingKeys::linkBps));
    // The reads finish in queue order, so the last one finishing means all did.
    // Only while the owner of settings and speed lives: the reads can outlast it.
    return bps.then(context, [policy, quality, &settings, &speed](const DbResult<std::optional<QString>> &link) {
        // Calling result() on an unfinished future would block; the queue order means both earlier
        // reads have ended by now.
        if (policy.result().ok())
            settings.policy = downloadPolicyFromName(policy.result().value());
        if (quality.result().ok())
            settings.quality = downloadQualityFromName(quality.result().value());
        if (link.ok())
            speed.loadFrom(link.value());
    });
}

QFuture<void> saveDownloadPolicy(AppDatabase &db, DownloadSettings &settings, DownloadPolicy policy)
{
    settings.policy = policy;
    // The continuation drops the write's status: the future tells that the write ended, not
    // whether it succeeded.
    return db.setSetting(QString::fromLatin1(DownloadSettingKeys::policy), downloadPolicyName(policy)).then([](auto) {});
}

QFuture<void> saveDownloadQuality(AppDatabase &db, DownloadSettings &settings, DownloadQuality quality)
{
    settings.quality = quality;
    return db.setSetting(QString::fromLatin1(DownloadSettingKeys::quality), downloadQualityName(quality))
        .then([](auto) {});
}

QFuture<void> saveLinkSpeed(AppDatabase &db, const LinkSpeed &speed)
{
    const std::optional<QString> text = speed.persisted();
    // With nothing measured or loaded, the stored speed is left alone, and the caller still gets a
    // finished future to chain on.
    if (!text)
        return QtFuture::makeReadyFuture();
    return db.setSetting(QString::fromLatin1(DownloadSettingKeys::linkBps), *text).then([](auto) {});
}

void debugLogPolicy(DownloadPolicy policy, NetworkCost cost)
{
    palvoLog(kDownloadPolicyLogTag, QStringLiteral("policy=%1 cost=%2 auto=%3")
                          .arg(downloadPolicyName(policy), QLatin1String(networkCostName(cost)),
                               automaticDownloadAllowed(policy, cost) ? QStringLiteral("true")
                                                                      : QStringLiteral("false")));
}
