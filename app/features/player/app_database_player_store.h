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

    void getSetting(const QString &key, StoreDone<std::optional<QString>> done) override;
    void setSetting(const QString &key, const QString &value, StoreWritten done) override;
    void video(qint64 id, StoreDone<std::optional<Video>> done) override;
    void playlistVideos(qint64 playlistId, StoreDone<QList<Video>> done) override;
    void videoState(qint64 videoId, StoreDone<std::optional<PlayerVideoState>> done) override;
    void upsertVideoState(const VideoStateWrite &row, StoreWritten done) override;
    void upsertMetronome(const MetronomeWrite &row, StoreWritten done) override;
    void setFavorite(qint64 videoId, bool favorite, const QDateTime &updatedAt, StoreWritten done) override;
    void setDurationMs(qint64 videoId, qint64 durationMs, StoreWritten done) override;

private:
    AppDatabase &m_db;
};
