#pragma once

// A library over a real database file in a temporary support folder, with a
// push service that records what reached it and a grabber double.

#include "../../core/db/db_test_support.h"

#include "features/library/model/library_repository.h"

#include <memory>
#include <QFile>
#include <QMutex>

#include <stdexcept>

// A second connection that waits while the worker writes (thumbnails land in
// the background), unlike a bare one that fails with "database is locked".
class PatientDb : public RawDb
{
public:
    explicit PatientDb(const QString &path) : RawDb(path, 10000) {}
};

// Records every push; each entry also says whether the change was already
// committed when it arrived (checked through a second connection).
class RecordingPush : public LibraryPushService
{
public:
    explicit RecordingPush(QString dbPath) : m_path(std::move(dbPath)) {}
    QStringList calls;

    void pushPlaylistVideoUpsert(qint64 playlistId, qint64 videoId, qint64 sortOrder) override
    {
        const QString stored = PatientDb(m_path).text(
            QStringLiteral("SELECT sort_order FROM playlist_videos WHERE playlist_id = %1 AND video_id = %2")
                .arg(playlistId)
                .arg(videoId));
        calls << QStringLiteral("member+ %1 %2 %3%4").arg(playlistId).arg(videoId).arg(sortOrder)
                     .arg(stored.isEmpty() ? QStringLiteral(" UNCOMMITTED") : QString());
    }
    void pushPlaylistVideoDelete(qint64 playlistId, qint64 videoId) override
    {
        calls << QStringLiteral("member- %1 %2").arg(playlistId).arg(videoId);
    }
    void pushPlaylistUpsert(const Playlist &playlist) override
    {
        calls << QStringLiteral("playlist+ %1 %2 %3").arg(playlist.id).arg(playlist.name).arg(playlist.sortOrder);
    }
    void pushPlaylistDelete(const QString &cloudPlaylistId) override { calls << QStringLiteral("playlist- ") + cloudPlaylistId; }
    void pushVideoRename(const Video &video, const QString &title) override
    {
        calls << QStringLiteral("rename %1 %2").arg(video.id).arg(title);
    }

private:
    QString m_path;
};

// Scripted stand-in for the hidden player; logs every call in order.
struct FakeGrabberScript
{
    QMutex mutex;
    QStringList log;
    QByteArray picture = QByteArray("\xFF\xD8\xFF\xE0 fake jpeg", 14);
    QString firstFrameFailure;     // non-empty: the first frame never comes
    QString throwOnOpenFor;        // a path whose open throws
    int running = 0;
    int mostAtOnce = 0;

    void note(const QString &entry)
    {
        QMutexLocker lock(&mutex);
        log << entry;
    }
};

// Holds its script: a picture still being made when its queue goes finishes on
// its own thread, after the fixture that queued it may be gone.
class FakeGrabber : public FrameGrabber
{
public:
    explicit FakeGrabber(std::shared_ptr<FakeGrabberScript> script) : m_script(std::move(script)), m_s(*m_script)
    {
        QMutexLocker lock(&m_s.mutex);
        m_s.mostAtOnce = qMax(m_s.mostAtOnce, ++m_s.running);
    }
    ~FakeGrabber() override
    {
        m_s.note(QStringLiteral("dispose"));
        QMutexLocker lock(&m_s.mutex);
        --m_s.running;
    }
    void open(const QString &path) override
    {
        m_s.note(QStringLiteral("open ") + QFileInfo(path).fileName());
        if (path == m_s.throwOnOpenFor)
            throw std::runtime_error("cannot open on purpose");
    }
    QString waitForFirstFrame(int timeoutMs) override
    {
        m_s.note(QStringLiteral("wait %1").arg(timeoutMs));
        return m_s.firstFrameFailure;
    }
    void seek(double seconds) override { m_s.note(QStringLiteral("seek %1").arg(seconds)); }
    QByteArray screenshotJpeg() override
    {
        m_s.note(QStringLiteral("shot"));
        return m_s.picture;
    }

private:
    std::shared_ptr<FakeGrabberScript> m_script;
    FakeGrabberScript &m_s;
};

struct LibraryFixture
{
    DbFixture f;
    RecordingPush push{f.path()};
    std::shared_ptr<FakeGrabberScript> script = std::make_shared<FakeGrabberScript>();
    FakeGrabberScript &grabber = *script;
    QStringList settles; // the pauses the queue asked for
    QTemporaryDir sources;
    std::unique_ptr<LibraryRepository> repo;
    QString owner; // the account of the next start; empty: signed out

    explicit LibraryFixture(FrameGrabberFactory grabbers = {}, const QString &root = {}) : f(root)
    {
        f.open();
        start(std::move(grabbers));
    }
    // A repository over the file, as a start of the program makes one.
    void start(FrameGrabberFactory grabbers = {})
    {
        repo.reset();
        LibraryRepository::Services services;
        services.db = f.db.get();
        services.supportFolder = f.folders.applicationSupport();
        services.owner = owner;
        services.push = [this]() -> LibraryPushService * { return &push; };
        services.grabbers = grabbers ? std::move(grabbers) : FrameGrabberFactory([script = script](QSize size) {
            script->note(QStringLiteral("create %1x%2").arg(size.width()).arg(size.height()));
            return std::make_unique<FakeGrabber>(script);
        });
        services.settle = [script = script](int ms) { script->note(QStringLiteral("settle %1").arg(ms)); };
        repo = std::make_unique<LibraryRepository>(std::move(services));
    }
    ~LibraryFixture() { repo.reset(); }

    bool sql(const QString &statements) { return PatientDb(f.path()).exec(statements); }
    QString text(const QString &query) { return PatientDb(f.path()).text(query); }

    // A source file outside the support folder.
    QString source(const QString &name, const QByteArray &content)
    {
        const QString path = QDir(sources.path()).filePath(name);
        QDir().mkpath(QFileInfo(path).path());
        QFile file(path);
        file.open(QIODevice::WriteOnly);
        file.write(content);
        return path;
    }
    QString media(const QString &name) const { return QDir(repo->mediaFolder()).filePath(name); }
};
