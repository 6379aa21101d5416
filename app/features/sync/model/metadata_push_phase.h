#pragma once

// The tick's phase that tells the service of the videos it does not know
// yet (no cloud id), a batch a request: their details, memberships,
// favourites, states and notes under new cloud ids, which are stored once the
// service took them. Then what was edited while the batch was on its way.
// UI thread; silent without a session.

#include "core/async/coro.h"
#include "core/db/rows.h"

#include <QFuture>
#include <QHash>
#include <QJsonArray>

class AppDatabase;
class AuthRepository;
class SyncEngine;

class MetadataPushPhase
{
public:
    static constexpr int kBatch = 25;

    MetadataPushPhase(AppDatabase &db, SyncEngine &engine, AuthRepository &auth);

    QFuture<void> run();

private:
    Task pending();
    // True when a batch went out and its ids are stored; `full` when it held kBatch videos.
    Async<bool> batch(bool *full);
    Task sendEditsMadeMeanwhile(QList<Video> videos, QHash<qint64, QString> cloudIds, QJsonArray told);

    AppDatabase &m_db;
    SyncEngine &m_engine;
    AuthRepository &m_auth;
};
