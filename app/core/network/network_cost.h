#pragma once

#include "core/scope/scope.h"
#include "core/time/clock.h"

#include <QObject>
#include <functional>
#include <memory>
#include <optional>


enum class NetworkCost { unmetered, metered, unknown };

// The cost of the connection now. Desktop connections count as unmetered.
class MeteredConnection
{
public:
    static NetworkCost current() { return NetworkCost::unmetered; }
};

// The connection cost of one scope: the first value at construction, then a
// fresh one every 30 s for as long as it lives. UI thread.
class NetworkCostStream : public QObject
{
    Q_OBJECT
public:
    static constexpr int kPeriodMs = 30'000;

    using Source = std::function<std::optional<NetworkCost>()>;

    explicit NetworkCostStream(Clock &clock, QObject *parent = nullptr);
    // Asks `source` instead of the system; none: no value yet.
    NetworkCostStream(Clock &clock, Source source, QObject *parent = nullptr);
    ~NetworkCostStream() override;

    std::optional<NetworkCost> value() const { return m_value; }
    // What readers that need a value take before the first one came.
    NetworkCost valueOrUnknown() const { return m_value.value_or(NetworkCost::unknown); }

Q_SIGNALS:
    void changed(NetworkCost cost); // every value, equal or not

private:
    void emitNow();

    Source m_source;
    std::unique_ptr<ClockTimer> m_refresh;
    std::optional<NetworkCost> m_value;
};

inline const Provider<NetworkCostStream> networkCostProvider{
    [](Scope &s) { return std::make_unique<NetworkCostStream>(s.get(clockProvider)); }};

// The scope's latest cost for readers that must not start the stream themselves.
inline NetworkCost currentNetworkCost(const Scope &scope)
{
    const NetworkCostStream *stream = scope.peek(networkCostProvider);
    return stream ? stream->valueOrUnknown() : NetworkCost::unknown;
}
