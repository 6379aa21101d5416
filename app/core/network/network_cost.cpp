#include "network_cost.h"

NetworkCostStream::NetworkCostStream(Clock &clock, QObject *parent) : QObject(parent)
{
    emitNow();
    m_refresh = clock.periodic(usFromMs(kPeriodMs), [this] { emitNow(); });
}

NetworkCostStream::~NetworkCostStream() = default;

void NetworkCostStream::emitNow()
{
    m_value = MeteredConnection::current();
    Q_EMIT changed(*m_value);
}
