#pragma once

// Shared by the engine and message tests: the local service, one device and
// the requests the service logged.

#include "../../../core/network/network_test_support.h"
#include "service_fixture.h"
#include "sync_device_harness.h"

#include "features/auth/model/auth_repository.h"
#include "features/sync/model/sync_engine.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QtTest>

// "GET /api/sync/version" for each logged request, in order.
inline QStringList requestLines(ServiceFixture &service)
{
    QStringList out;
    for (const QJsonValue &v : service.requestLog()) {
        const QJsonObject r = v.toObject();
        if (!r.value("path").toString().startsWith("/api/test/"))
            out.append(r.value("method").toString() + ' ' + r.value("path").toString());
    }
    return out;
}

// The logged bodies of POST /api/sync/changes, their changes in order. A
// change sent without awaiting its answer may not have arrived yet, so a caller
// expecting `atLeast` changes waits for them (a generous limit only against a hang).
inline QJsonArray sentChanges(ServiceFixture &service, int atLeast = 0)
{
    QJsonArray out;
    SyncDeviceHarness::spinUntil([&] {
        out = QJsonArray();
        for (const QJsonValue &v : service.requestLog()) {
            const QJsonObject r = v.toObject();
            if (r.value("method").toString() == "POST" && r.value("path").toString() == "/api/sync/changes")
                for (const QJsonValue &c : r.value("body").toObject().value("changes").toArray())
                    out.append(c);
        }
        return out.size() >= atLeast;
    });
    return out;
}

inline void clearRequestLog(ServiceFixture &service) { service.post("/api/test/log/clear"); }

// Counts the ticks that began.
struct TickCounter
{
    int began = 0;
    explicit TickCounter(SyncEngine &engine)
    {
        QObject::connect(&engine.activity, &SyncActivityHolder::changed, &engine.activity,
                         [this, busy = false](const SyncActivity &a) mutable {
                             if (a.busy && !busy)
                                 ++began;
                             busy = a.busy;
                         });
    }
};

// One change to the account made by another client, so the service's version moves.
inline void remoteChange(ServiceFixture &service, const QString &token, const QString &name)
{
    const QJsonObject change{{"type", "profile.upsert"},
                             {"id", "remote-profile"},
                             {"updatedAt", "2030-01-01T00:00:00.000Z"},
                             {"deviceUid", "other-device"},
                             {"payload", QJsonObject{{"name", name}, {"emoji", "x"}, {"color", 1}, {"sortOrder", 9}}}};
    QCOMPARE(service.post("/api/sync/changes", QJsonObject{{"changes", QJsonArray{change}}}, token).status, 200);
}
