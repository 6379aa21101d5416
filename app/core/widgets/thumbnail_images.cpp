/*
 * Decodes picture files on a thread pool and keeps the most recently used images. load() queues a
 * read whose result goes to the callback, while cached() looks in the same store without touching
 * the disk. One mutex guards the store and is released while a file is decoded.
 */
#include "thumbnail_images.h"

#include "core/async/finished_here.h"

#include <QDateTime>
#include <QFileInfo>
#include <QHash>
#include <QMutex>
#include <QPointer>
#include <QThread>
#include <QThreadPool>
#include <QWaitCondition>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>

struct ThumbnailImages::Cache
{
    struct Entry
    {
        QDateTime modified;
        qint64 bytes = -1;
        QImage image;
        quint64 used = 0;
    };

    explicit Cache(int capacity) : capacity(capacity) {}

    // Pool thread.
    QImage read(const QString &path)
    {
        const QFileInfo info(path);
        if (!info.isFile()) {
            const QMutexLocker lock(&mutex);
            entries.remove(path);
            return {};
        }
        const QDateTime modified = info.lastModified();
        const qint64 bytes = info.size();
        QMutexLocker lock(&mutex);
        // Many views of one picture ask at once: one decodes, the others wait for it.
        while (decoding.contains(path))
            decoded.wait(&mutex);
        auto it = entries.find(path);
        // A file whose time or size has changed counts as a miss and is decoded again.
        if (it != entries.end() && it->modified == modified && it->bytes == bytes) {
            it->used = ++clock;
            return it->image;
        }
        // Marked before the lock is released, so another thread asking for this path waits while
        // other paths go on.
        decoding.insert(path);
        lock.unlock();
        const QImage image(path);
        lock.relock();
        decoding.remove(path);
        decoded.wakeAll();
        ++decodes;
        threads.insert(QThread::currentThread());
        // A file that fails to decode is stored as a null image, so it is not tried again until it
        // changes or its entry is evicted.
        entries.insert(path, Entry{modified, bytes, image, ++clock});
        while (entries.size() > capacity) {
            auto oldest = entries.begin();
            for (auto e = entries.begin(); e != entries.end(); ++e)
                if (e->used < oldest->used)
                    oldest = e;
            entries.erase(oldest);
        }
        return image;
    }

    const int capacity;
    mutable QMutex mutex;
    QHash<QString, Entry> entries;
    QSet<QString> decoding;
    QWaitCondition decoded;
    quint64 clock = 0;
    int decodes = 0;
    QSet<QThread *> threads;
};

// A capacity below 1 is raised to 1, since the eviction loop would otherwise remove the image just
// added.
ThumbnailImages::ThumbnailImages(int capacity, QThreadPool *pool, QObject *parent)
    : QObject(parent), m_cache(std::make_shared<Cache>(std::max(1, capacity))),
      m_pool(pool ? pool : QThreadPool::globalInstance())
{
}

// Running jobs hold the cache, never this object.
ThumbnailImages::~ThumbnailImages() = default;

QImage ThumbnailImages::cached(const QString &path) const
{
    const QMutexLocker lock(&m_cache->mutex);
    // An unknown path gives a null image. A lookup here does not renew the entry's place in the
    // eviction order.
    return m_cache->entries.value(path).image;
}

void ThumbnailImages::load(const QString &path, QObject *receiver, std::function<void(const QImage &)> done)
{
    finishedHere(QtConcurrent::run(m_pool, [cache = m_cache, path] { return cache->read(path); }), this)
        .then(this, [receiver = QPointer<QObject>(receiver), done = std::move(done)](const QImage &image) {
            // The receiver may be destroyed while the file is being read; its callback is then
            // dropped.
            if (receiver && done)
                done(image);
        });
}

QSet<QThread *> ThumbnailImages::decodeThreads() const
{
    const QMutexLocker lock(&m_cache->mutex);
    return m_cache->threads;
}

int ThumbnailImages::decodeCount() const
{
    const QMutexLocker lock(&m_cache->mutex);
    return m_cache->decodes;
}
