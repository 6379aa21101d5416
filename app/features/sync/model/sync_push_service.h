#pragma once

// Sends each local edit to the family's other devices as one change message,
// right after the edit (the change builders make it). Each message waits in
// the account database's outbox until the service took it; the tick's outbox
// phase sends what is left there. What the service must still learn is caught
// up by the tick's two bulk phases: the first full push of an account and the
// details of videos without a cloud id.
// UI thread; every operation is silent without a session.

#include "initial_push_phase.h"
#include "metadata_push_phase.h"
#include "outbox_journal.h"
#include "outbox_push_phase.h"

#include "core/db/rows.h"
#include "features/library/model/library_push_service.h"
#include "features/player/model/player_seams.h"
#include "features/profiles/model/profile_actions.h"

#include <QFuture>
#include <QJsonObject>
#include <QPointer>

class AppDatabase;
class AuthRepository;
class SyncEngine;

class SyncPushService : public LibraryPushService, public PlayerPushService, public ProfilePushSink
{
public:
    static constexpr int kMetadataBatch = MetadataPushPhase::kBatch;
    static constexpr int kInitialSlice = InitialPushPhase::kSlice;

    SyncPushService(AppDatabase &db, SyncEngine &engine, AuthRepository &auth);

    // LibraryPushService
    void pushPlaylistVideoUpsert(qint64 playlistId, qint64 videoId, qint64 sortOrder) override;
    void pushPlaylistVideoOrder(qint64 playlistId, const QList<MembershipOrder> &entries) override;
    void pushPlaylistVideoDelete(qint64 playlistId, qint64 videoId) override;
    void pushPlaylistUpsert(const Playlist &playlist) override;
    void pushPlaylistDelete(const QString &cloudPlaylistId) override;
    void pushVideoRename(const Video &video, const QString &title) override;
    // PlayerPushService
    void pushVideoState(qint64 videoId, const VideoStateFields &fields) override;
    void pushAbRange(qint64 videoId, std::optional<qint64> abStartMs, std::optional<qint64> abEndMs) override;
    void pushVideoFavorite(const Video &video, bool isFavorite) override;
    void pushNoteUpsert(const VideoNote &note) override;
    void pushNoteDelete(const QString &cloudNoteId) override;
    void pushPracticeDay(const QDateTime &date, bool goalReached, qint64 profileId, qint64 totalSeconds) override;
    // ProfilePushSink
    void pushProfileUpsert(const Profile &profile) override;

    // The notes panel's and the practice timer's pushes as futures.
    QFuture<void> sendNoteUpsert(const VideoNote &note);
    QFuture<void> sendNoteDelete(const QString &cloudNoteId);
    QFuture<void> sendPracticeDay(qint64 profileId, const QDateTime &day, qint64 totalSeconds, bool goalReached);

    // The same single edits as futures, for whoever needs to know when they were sent.
    QFuture<void> sendPlaylistVideoUpsert(qint64 playlistId, qint64 videoId, qint64 sortOrder);
    // A reorder: the playlist's whole order, kept in the outbox in one transaction, sent in slices.
    QFuture<void> sendPlaylistVideoOrder(qint64 playlistId, const QList<MembershipOrder> &entries);
    QFuture<void> sendPlaylistVideoDelete(qint64 playlistId, qint64 videoId);
    QFuture<void> sendPlaylistUpsert(const Playlist &playlist);
    QFuture<void> sendVideoRename(const Video &video, const QString &title);
    QFuture<void> sendVideoState(qint64 videoId, const VideoStateFields &fields);
    QFuture<void> sendAbRange(qint64 videoId, std::optional<qint64> abStartMs, std::optional<qint64> abEndMs);
    QFuture<void> sendVideoFavorite(const Video &video, bool isFavorite);
    QFuture<void> sendProfileUpsert(const Profile &profile);

    // The tick's bulk pushes.
    QFuture<void> pushInitialStateIfNeeded() { return m_initialPush.run(); }
    QFuture<void> pushPendingMetadata() { return m_metadataPush.run(); }
    // The single edits still in the outbox, oldest first.
    QFuture<void> pushOutbox() { return m_outboxPush.run(); }

private:
    bool enabled() const;
    // Builds the change on the database worker (none: nothing to send), keeps
    // it in the outbox, then sends it.
    template<typename Build>
    QFuture<void> sendBuilt(Build build);
    // Sends `entries` from `from` on, a slice at a time, each removed from the
    // outbox once the service took it.
    static QFuture<void> sendSlices(QPointer<SyncEngine> engine, OutboxJournal journal,
                                    QList<OutboxJournal::Entry> entries, qsizetype from);

    AppDatabase &m_db;
    OutboxJournal m_journal;
    SyncEngine &m_engine;
    AuthRepository &m_auth;
    InitialPushPhase m_initialPush;
    MetadataPushPhase m_metadataPush;
    OutboxPushPhase m_outboxPush;
};
