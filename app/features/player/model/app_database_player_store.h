/*
 * Declares a PlayerStore whose reads and writes go through a borrowed AppDatabase. Each call takes
 * a callback: reads hand it a DbResult that must be tested with ok() before its value is used, and
 * a single row that may be absent comes as an optional inside that result.
 */
#pragma once

#include "player_store.h"

#include <QObject>
#include <QPointer>

class AppDatabase;

// PlayerStore over the account database. Lives on the UI thread; every answer is
// delivered there (through the database's futures), in call order.
class AppDatabasePlayerStore : public QObject, public PlayerStore
{
    Q_OBJECT

public:
    explicit AppDatabasePlayerStore(AppDatabase &db, QObject *parent = nullptr);

    void getSetting(const QString &key, PlayerStoreDone<std::optional<QString>> done) override;
    void setSetting(const QString &key, const QString &value, PlayerStoreWritten done) override;
    void video(qint64 id, PlayerStoreDone<std::optional<Video>> done) override;
    void playlistVideos(qint64 playlistId, PlayerStoreDone<QList<Video>> done) override;
    void videoState(qint64 videoId, PlayerStoreDone<std::optional<VideoState>> done) override;
    void upsertVideoState(const VideoStateWrite &row, PlayerStoreWritten done) override;
    void upsertMetronome(const MetronomeWrite &row, PlayerStoreWritten done) override;
    void setFavorite(qint64 videoId, bool favorite, const QDateTime &updatedAt, PlayerStoreWritten done) override;
    void setDurationMs(qint64 videoId, qint64 durationMs, PlayerStoreWritten done) override;

private:
    // Borrowed, not owned: the database must outlive this store.
    AppDatabase &m_db;
};
