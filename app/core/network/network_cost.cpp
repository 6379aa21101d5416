/*
 * Polls a cost source on a clock timer, keeps the latest result and signals it.
 */
#include "network_cost.h"

NetworkCostStream::NetworkCostStream(Clock &clock, QObject *parent)
    : NetworkCostStream(clock, [] { return std::optional<NetworkCost>(MeteredConnection::current()); }, parent)
{
}

NetworkCostStream::NetworkCostStream(Clock &clock, Source source, QObject *parent)
    : QObject(parent), m_source(std::move(source))
{
    // Nobody can be connected yet, so the first value is to be read with value().
    emitNow();
    m_refresh = clock.periodic(usFromMs(kPeriodMs), [this] { emitNow(); });
}

NetworkCostStream::~NetworkCostStream() = default;

void NetworkCostStream::emitNow()
{
    // Stored before the signal, so a slot reading value() sees the new cost. A source with no
    // answer clears the old value silently.
    m_value = m_source();
    if (m_value)
        Q_EMIT changed(*m_value);
}
