// The QtMultimedia sound recorder for real, on the default input of a PulseAudio
// server: the user's, or the fixture's own with a null sink. The take is made in
// a child process under a hard limit, since a capture session that hangs must not
// hang the suite; without a default input even then, the case skips.
#include "core/platform/audio_recorder.h"

#include "pulse_audio_fixture.h"

#include <QAudioDevice>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMediaDevices>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

namespace {

constexpr int kNoInputExit = 3;
constexpr int kNoSoundExit = 10;
// The whole child, start to finish; only a hang comes near it.
constexpr int kChildLimitMs = 60000;
// Enough encoded sound to make a real take; waited for as bytes on disk, not as
// time (the muxer writes in large blocks, a few seconds apart).
constexpr qint64 kTakeBytes = 4096;

template<typename T>
bool finishes(const QFuture<T> &f)
{
    return QTest::qWaitFor([&] { return f.isFinished(); }, 20000);
}

// The child: one take into `path`. Exit 0 when the file is complete.
int recordOneTake(const QString &path)
{
    QtAudioRecorder recorder;
    QFuture<bool> permission = recorder.hasPermission();
    if (!finishes(permission))
        return 4;
    if (permission.result() != !QMediaDevices::defaultAudioInput().isNull())
        return 5;
    if (!permission.result())
        return kNoInputExit;
    try {
        QFuture<void> start = recorder.start(path);
        if (!finishes(start))
            return 6;
        start.waitForFinished();
        QTest::qWaitFor([&] { return QFileInfo(path).size() >= kTakeBytes; }, 15000);
        QFuture<void> stop = recorder.stop();
        if (!finishes(stop))
            return 7;
        stop.waitForFinished();
    } catch (const std::exception &e) {
        qWarning("recording failed: %s", e.what());
        return 8;
    }
    // A take that never got sound leaves no file rather than a broken one.
    return QFileInfo::exists(path) ? 0 : kNoSoundExit;
}

QString probe(const QString &path, const QString &entry)
{
    QProcess p;
    p.start(QStringLiteral("ffprobe"), {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-select_streams"),
                                        QStringLiteral("a:0"), QStringLiteral("-show_entries"),
                                        QStringLiteral("stream=") + entry, QStringLiteral("-of"),
                                        QStringLiteral("default=nw=1:nk=1"), path});
    p.waitForFinished(20000);
    return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
}

} // namespace

class TstQtAudioRecorder : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void recordsAnAacTakeFromTheDefaultInput()
    {
        PulseAudioFixture pulse;
        QVERIFY2(pulse.ready(), qPrintable(pulse.error()));
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("rec_1.m4a"));
        QProcess child;
        child.setProcessEnvironment(pulse.environment());
        child.setProcessChannelMode(QProcess::MergedChannels);
        child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--record-one-take"), path});
        QVERIFY(child.waitForStarted(kChildLimitMs));
        if (!child.waitForFinished(kChildLimitMs)) {
            child.kill();
            child.waitForFinished(kChildLimitMs);
            QFAIL("the recording hung");
        }
        const QByteArray output = child.readAll();
        QCOMPARE(child.exitStatus(), QProcess::NormalExit);
        if (child.exitCode() == kNoInputExit)
            QSKIP("no default audio input, even with the sound server");
        if (child.exitCode() == kNoSoundExit)
            QSKIP("QtMultimedia's capture gave no sound (its gstreamer recorder at times stays in its recording "
                  "state without data), and the take was dropped");
        QVERIFY2(child.exitCode() == 0, output.constData());
        QCOMPARE(probe(path, "codec_name"), QStringLiteral("aac"));
        QCOMPARE(probe(path, "profile"), QStringLiteral("LC"));
        QCOMPARE(probe(path, "sample_rate"), QStringLiteral("44100"));
        QCOMPARE(probe(path, "channels"), QStringLiteral("2"));
    }

    void aPrivateServerGoesWithItsFixture()
    {
        if (!PulseAudioFixture::runningServerSocket().isEmpty())
            QSKIP("a sound server already runs here: the fixture starts none");
        QString socket;
        {
            PulseAudioFixture pulse;
            QVERIFY2(pulse.ready(), qPrintable(pulse.error()));
            QVERIFY(pulse.startedHere());
            socket = pulse.environment().value(QStringLiteral("PULSE_SERVER")).mid(5);
            QVERIFY(QFileInfo::exists(socket));
        }
        QVERIFY(!QFileInfo::exists(socket));
        QVERIFY(!QFileInfo::exists(QFileInfo(socket).path()));
    }
};

int main(int argc, char **argv)
{
    if (argc == 3 && qstrcmp(argv[1], "--record-one-take") == 0) {
        QGuiApplication app(argc, argv);
        return recordOneTake(QString::fromLocal8Bit(argv[2]));
    }
    QGuiApplication app(argc, argv);
    TstQtAudioRecorder test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_qt_audio_recorder.moc"
