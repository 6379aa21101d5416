// Two devices of one account, each a sync_device process with its own HOME and
// XDG folders: a video added with its file on one arrives byte for byte on the
// other, and plays there.

#include "core/media/mpv_library.h"

#include "service_fixture.h"
#include "sync_device_process.h"
#include "test_clips.h"

#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <QtTest>

#include <clocale>
#include <memory>

// A macro and not a function, because QVERIFY2 returns from the function it stands in: here a
// refused command ends the test itself. Callers wrap the JSON in parentheses, since its commas
// would otherwise split the macro's arguments.
#define DO(device, command)                                                                                        \
    do {                                                                                                           \
        const QJsonObject answer_ = (device).call(command);                                                        \
        QVERIFY2(answer_.value("ok").toBool(), qPrintable(QJsonDocument(answer_).toJson(QJsonDocument::Compact))); \
    } while (false)

namespace {

QByteArray bytesOf(const QString &path)
{
    // A file that cannot be opened reads as empty, the same as an empty file, so a caller must
    // rule out emptiness before it compares contents.
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

class TestTwoDeviceFiles : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // libmpv refuses to create a handle unless LC_NUMERIC is "C", and the Qt application object
    // may have taken the user's locale by now.
    void initTestCase() { std::setlocale(LC_NUMERIC, "C"); }

    void aFileReachesTheOtherDevice()
    {
        ServiceFixture service;
        QVERIFY2(service.isRunning(), qPrintable(service.errorText()));
        QTemporaryDir homes;
        qputenv("PALVO_SYNC_DEVICE_FILES", "1");
        SyncDeviceProcess a(service.baseUrl().toString(), homes.filePath("a"), "device-a");
        SyncDeviceProcess b(service.baseUrl().toString(), homes.filePath("b"), "device-b");
        QVERIFY(a.start());
        QVERIFY(b.start());
        // The order matters: A creates the account that B then logs in to with the same address
        // and password.
        DO(a, (QJsonObject{{"cmd", "register"}, {"email", "files@example.com"}, {"password", "correct horse 42"}}));
        DO(b, (QJsonObject{{"cmd", "login"}, {"email", "files@example.com"}, {"password", "correct horse 42"}}));
        DO(a, (QJsonObject{{"cmd", "unmetered"}}));
        DO(b, (QJsonObject{{"cmd", "unmetered"}}));

        // A's video with its file.
        const QByteArray source = bytesOf(TestClips::practice6s());
        QVERIFY(!source.isEmpty());
        const QString file = QDir(homes.filePath("a")).filePath("clip.mp4");
        QVERIFY(QFile::copy(TestClips::practice6s(), file));
        // The library's content identity: the length, "-", the SHA-256 of the first MiB.
        const QString hash = QString::number(source.size()) + "-"
                             + QCryptographicHash::hash(source.left(1048576), QCryptographicHash::Sha256).toHex();
        // The row goes in as 'pending'; the first tick must move it to 'syncing', which the check
        // after "start" relies on.
        DO(a, (QJsonObject{{"cmd", "exec"},
                           {"sql", "INSERT INTO videos (title, kind, file_path, content_hash, duration_ms, sync_state) VALUES "
                                   "('practice', 'local', '" + file + "', '" + hash + "', 6000, 'pending')"}}));
        DO(a, (QJsonObject{{"cmd", "start"}})); // its first tick
        QCOMPARE(a.sql("SELECT sync_state FROM videos WHERE file_path = '" + file + "'"), QString("syncing"));

        DO(b, (QJsonObject{{"cmd", "start"}}));
        // "start" was B's first tick, so the count begins at 2 and three more ticks follow.
        for (int tick = 2; tick <= 4; ++tick)
            DO(b, (QJsonObject{{"cmd", "tick"}}));
        QCOMPARE(b.sql("SELECT COUNT(*) FROM videos"), QString("1"));
        const QString path = b.sql("SELECT file_path FROM videos WHERE title = 'practice'");
        QVERIFY2(QFile::exists(path), qPrintable(path));
        // Both devices run on one computer, so A's own path would exist and hold the right bytes
        // too. Only a path under B's home shows that B has a copy of its own.
        QVERIFY(path.startsWith(homes.filePath("b")));
        QCOMPARE(QCryptographicHash::hash(bytesOf(path), QCryptographicHash::Sha256),
                 QCryptographicHash::hash(source, QCryptographicHash::Sha256));

        const MpvApi *mpv = MpvLibrary::api();
        QVERIFY2(mpv, qPrintable(MpvLibrary::error()));
        mpv_handle *h = mpv->create();
        // Null outputs let the clip play through without a display or a sound device.
        mpv->set_option_string(h, "vo", "null");
        mpv->set_option_string(h, "ao", "null");
        QCOMPARE(mpv->initialize(h), 0);
        const QByteArray name = path.toUtf8();
        const char *load[] = {"loadfile", name.constData(), nullptr};
        QCOMPARE(mpv->command(h, load), 0);
        int reason = -1;
        QDeadlineTimer deadline(60000);
        // The reason starts at -1 because end of file is reason 0. Each wait lasts at most a
        // second, so the deadline is looked at even when no event comes.
        while (reason < 0 && !deadline.hasExpired()) {
            mpv_event *e = mpv->wait_event(h, 1.0);
            if (e->event_id == MPV_EVENT_END_FILE)
                reason = static_cast<mpv_event_end_file *>(e->data)->reason;
        }
        // Destroyed before the comparison, which would return on failure and leave the player
        // running.
        mpv->terminate_destroy(h);
        QCOMPARE(reason, int(MPV_END_FILE_REASON_EOF));
        QVERIFY(a.quit());
        QVERIFY(b.quit());
    }
};

QTEST_GUILESS_MAIN(TestTwoDeviceFiles)
#include "tst_two_device_files.moc"
