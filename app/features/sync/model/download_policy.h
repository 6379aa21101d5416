#pragma once

// When cloud videos download by themselves and which copy is fetched, with the
// measured link speed; stored in the account's app settings.

#include "core/network/network_cost.h"
#include "core/scope/scope.h"
#include "features/player/model/player_seams.h"

#include <QFuture>

class QObject;
#include <QString>

#include <chrono>
#include <optional>

class AppDatabase;

enum class DownloadPolicy { unmeteredOnly, always, onDemand };

QString downloadPolicyName(DownloadPolicy policy);
// "never" is the older name of onDemand; anything unknown gives unmeteredOnly.
DownloadPolicy downloadPolicyFromName(const std::optional<QString> &name);
// "auto" for automatic; anything unknown gives automatic.
QString downloadQualityName(DownloadQuality quality);
DownloadQuality downloadQualityFromName(const std::optional<QString> &name);
const char *networkCostName(NetworkCost cost);

// Whether a download may start without the user asking: unmeteredOnly on an
// unmetered link, always on any link whose cost is known, onDemand never.
bool automaticDownloadAllowed(DownloadPolicy policy, NetworkCost cost);

// The smoothed download throughput in bit/s; absent until measured or loaded.
class LinkSpeed
{
public:
    std::optional<double> value() const { return m_value; }
    // Samples under 512 KiB or of no whole millisecond are ignored; a faster
    // sample weighs 0.25, a slower one 0.4.
    void record(qint64 bytes, std::chrono::microseconds elapsed);
    // Only a number above 0 replaces the value.
    void loadFrom(const std::optional<QString> &text);
    // Rounded, decimal, no fraction; none without a value.
    std::optional<QString> persisted() const;

private:
    std::optional<double> m_value;
};

// The two choices of the download settings, with their start values before loading.
struct DownloadSettings
{
    DownloadPolicy policy = DownloadPolicy::unmeteredOnly;
    DownloadQuality quality = DownloadQuality::normal;
};

inline const Provider<DownloadSettings> downloadSettingsProvider{
    [](Scope &) { return std::make_unique<DownloadSettings>(); }};

namespace DownloadSettingKeys {
inline constexpr char policy[] = "download_policy";
inline constexpr char quality[] = "download_quality";
inline constexpr char linkBps[] = "download_link_bps";
} // namespace DownloadSettingKeys

// Reads the three settings into `settings` and `speed`; a failed read keeps the value it had.
QFuture<void> loadDownloadSettings(AppDatabase &db, DownloadSettings &settings, LinkSpeed &speed, QObject *context);
// The state first, then the stored name.
QFuture<void> saveDownloadPolicy(AppDatabase &db, DownloadSettings &settings, DownloadPolicy policy);
QFuture<void> saveDownloadQuality(AppDatabase &db, DownloadSettings &settings, DownloadQuality quality);
QFuture<void> saveLinkSpeed(AppDatabase &db, const LinkSpeed &speed);
void debugLogPolicy(DownloadPolicy policy, NetworkCost cost);
