#pragma once

// Races set up at the service of a ServiceFixture (started with its test
// control): a chosen request held until the test lets it go or drops it, and
// seeded random delays before the sync's requests. Waits poll the service's
// own account of its holds, so they end on the state, not on a time; the
// time-out only catches a hang.

#include <QJsonObject>
#include <QString>
#include <QStringList>

class ServiceFixture;

class ServiceRaces
{
public:
    explicit ServiceRaces(ServiceFixture &service) : m_service(service) {}

    struct Hold
    {
        QString path;              // exact, e.g. "/api/sync/changes"
        QString method;            // empty: any
        QString userUid;           // empty: any account
        QString deviceUid;         // empty: any caller
        QStringList notDevices;    // callers never held: the devices already there, when the one to hold is new
        int nth = 1;               // the nth such request from now on
        bool answerMade = false;   // held with its answer made (the handler ran), else before its handler
    };

    // The hold's id, or 0 when the service refused it.
    qint64 hold(const Hold &hold);
    // The hold as the service sees it: state "armed", "held", "released",
    // "dropped" or "done" (the held request went on), "seen", "heldDevice".
    QJsonObject state(qint64 id);
    // Until the held request is there; false when it never came (or hangMs passed).
    bool waitHeld(qint64 id, int hangMs = 90000);
    // Until a released or dropped request went on; false on a hang.
    bool waitDone(qint64 id, int hangMs = 90000);
    // Lets the held request go on (or the rule go, when nothing is held yet).
    bool release(qint64 id);
    // Answers the held request 503 without running it: as if it never arrived.
    bool drop(qint64 id);
    // Every hold let go and forgotten.
    bool clear();

    // Each request under one of `prefixes` waits a random 0..maxMs before its
    // handler, drawn in arrival order from `seed`; maxMs 0 ends the delays.
    bool jitter(quint64 seed, int maxMs, const QStringList &prefixes = {QStringLiteral("/api/sync/")});

private:
    bool waitFor(qint64 id, const QStringList &states, int hangMs);
    ServiceFixture &m_service;
};
