/*
 * Drives the service's hold and jitter endpoints over the fixture's blocking HTTP calls. hold()
 * registers a rule and returns the id that the waits, release() and drop() take; the waits poll
 * state(), which fetches the list of holds and picks out that id. Nothing is kept on this side, so
 * once the service has forgotten an id, its state is empty and a wait on it returns false.
 */
#include "service_races.h"

#include "service_fixture.h"

#include <QDeadlineTimer>
#include <QJsonArray>
#include <QTest>

qint64 ServiceRaces::hold(const Hold &hold)
{
    QJsonObject body{{"path", hold.path}, {"nth", hold.nth}, {"stage", hold.answerMade ? "answer" : "request"}};
    // Only the filters that are set are sent, so a missing key is what means any.
    if (!hold.method.isEmpty())
        body.insert("method", hold.method);
    if (!hold.userUid.isEmpty())
        body.insert("userUid", hold.userUid);
    if (!hold.deviceUid.isEmpty())
        body.insert("deviceUid", hold.deviceUid);
    if (!hold.notDevices.isEmpty())
        body.insert("notDevices", QJsonArray::fromStringList(hold.notDevices));
    const ServiceFixture::Reply reply = m_service.post(QStringLiteral("/api/test/holds"), body);
    return reply.status == 200 ? reply.json().value("id").toInteger() : 0;
}

QJsonObject ServiceRaces::state(qint64 id)
{
    const QJsonArray holds = m_service.get(QStringLiteral("/api/test/holds")).json().value("holds").toArray();
    for (const QJsonValue &h : holds)
        if (h.toObject().value("id").toInteger() == id)
            return h.toObject();
    return {};
}

bool ServiceRaces::waitFor(qint64 id, const QStringList &states, int hangMs)
{
    const QDeadlineTimer deadline(hangMs);
    while (!deadline.hasExpired()) {
        const QString now = state(id).value("state").toString();
        if (states.contains(now))
            return true;
        if (now.isEmpty())
            return false; // forgotten, or the service is gone
        // Runs the event loop between polls, so client code living in the test's own thread can
        // make the awaited request meanwhile.
        QTest::qWait(20);
    }
    return false;
}

bool ServiceRaces::waitHeld(qint64 id, int hangMs)
{
    // A request that was held and already let go counts: it was there.
    return waitFor(id, {QStringLiteral("held"), QStringLiteral("released"), QStringLiteral("dropped"), QStringLiteral("done")},
                   hangMs);
}

bool ServiceRaces::waitDone(qint64 id, int hangMs) { return waitFor(id, {QStringLiteral("done")}, hangMs); }

bool ServiceRaces::release(qint64 id)
{
    return m_service.post(QStringLiteral("/api/test/holds/release"), {{"id", id}}).status == 200;
}

bool ServiceRaces::drop(qint64 id)
{
    return m_service.post(QStringLiteral("/api/test/holds/release"), {{"id", id}, {"drop", true}}).status == 200;
}

bool ServiceRaces::clear() { return m_service.post(QStringLiteral("/api/test/holds/clear")).status == 200; }

bool ServiceRaces::jitter(quint64 seed, int maxMs, const QStringList &prefixes)
{
    // The integers sent here are signed 64-bit, so the top bit is cleared: a seed of 2^63 + 5 is
    // sent as 5, the same as a seed of 5.
    return m_service
               .post(QStringLiteral("/api/test/jitter"),
                     {{"seed", qint64(seed & 0x7fffffffffffffffULL)}, {"maxMs", maxMs},
                      {"prefixes", QJsonArray::fromStringList(prefixes)}})
               .status
        == 200;
}
