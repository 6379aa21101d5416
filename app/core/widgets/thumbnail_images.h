#pragma once

#include "core/scope/scope.h"

#include <QImage>
#include <QObject>
#include <QSet>
#include <QString>

#include <functional>
#include <memory>

class QThread;
class QThreadPool;

// Thumbnail pictures checked and decoded on a pool thread, kept in a small cache
// keyed by path and file time, so that a view built again shows its picture at
// once. Lives on the UI thread; its jobs share only the locked cache.
class ThumbnailImages : public QObject
{
    Q_OBJECT
public:
    explicit ThumbnailImages(int capacity = 600, QThreadPool *pool = nullptr, QObject *parent = nullptr);
    ~ThumbnailImages() override;

    // The picture last decoded for `path`, whatever its file time now; null when none.
    QImage cached(const QString &path) const;
    // Looks at the file and decodes it unless the cache holds it at its present
    // time. `done` runs on the UI thread with the picture (null when the file is
    // gone or holds no image), unless `receiver` went first.
    void load(const QString &path, QObject *receiver, std::function<void(const QImage &)> done);

    // Where and how often pictures were decoded, for tests and benchmarks.
    QSet<QThread *> decodeThreads() const;
    int decodeCount() const;

    struct Cache;

private:
    std::shared_ptr<Cache> m_cache;
    QThreadPool *m_pool;
};

// The account's picture cache, offered to its pages by the app view.
inline const Provider<ThumbnailImages> thumbnailImagesProvider{[](Scope &) { return std::make_unique<ThumbnailImages>(); }};
