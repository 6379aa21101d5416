#include "network_cost.h"

#include "core/widgets/timer_source.h"

NetworkCostStream::NetworkCostStream(std::unique_ptr<TimerSource> timers, QObject *parent)
    : QObject(parent), m_timers(timers ? std::move(timers) : std::make_unique<QtTimerSource>())
{
    emitNow();
}

NetworkCostStream::~NetworkCostStream() = default;

void NetworkCostStream::emitNow()
{
    m_value = MeteredConnection::current();
    Q_EMIT changed(*m_value);
    m_timers->start(kPeriodMs, [this] { emitNow(); });
}
