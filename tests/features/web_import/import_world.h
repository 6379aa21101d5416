#pragma once

#include "fake_yt_dlp.h"

#include "features/web_import/model/web_importer.h"

#include "fake_clock.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFutureWatcher>
#include <QTemporaryDir>
#include <QTest>

// A support folder, a temporary folder and a PATH that holds the fake yt-dlp
// (and, when asked, the real ffmpeg and ffprobe), with a clock the test moves.
class ImportWorld
{
public:
    enum class Ffmpeg { none, pair, ffmpegOnly };

    explicit ImportWorld(Ffmpeg ffmpeg = Ffmpeg::none) : m_oldPath(qgetenv("PATH"))
    {
        QStringList path{bin()};
        if (ffmpeg != Ffmpeg::none) {
            QDir().mkpath(ffBin());
            QFile::link(QStringLiteral("/usr/bin/ffmpeg"), QDir(ffBin()).filePath(QStringLiteral("ffmpeg")));
            if (ffmpeg == Ffmpeg::pair)
                QFile::link(QStringLiteral("/usr/bin/ffprobe"), QDir(ffBin()).filePath(QStringLiteral("ffprobe")));
            path << ffBin();
        }
        qputenv("PATH", path.join(QLatin1Char(':')).toLocal8Bit());
        QDir().mkpath(temp());
    }
    // A run that goes on after its dialog or importer went still uses this world's
    // clock and folders: wait for every run to end first.
    ~ImportWorld()
    {
        if (!QTest::qWaitFor([this] { return runsStarted() == runsEnded(); }, 30000))
            qWarning("an import run did not end");
        qputenv("PATH", m_oldPath);
    }
    int runsStarted() const { return int(logMessages().filter(QStringLiteral("==== 取り込み開始 ====")).size()); }
    int runsEnded() const
    {
        int n = 0;
        for (const QString &m : logMessages())
            if (m.startsWith(QStringLiteral("==== 成功")) || m.startsWith(QStringLiteral("==== 失敗"))
                || m.startsWith(QStringLiteral("!! 例外")))
                ++n;
        return n;
    }

    QString bin() const { return root.filePath(QStringLiteral("bin")); }
    QString ffBin() const { return root.filePath(QStringLiteral("ffbin")); }
    QString support() const { return root.filePath(QStringLiteral("support")); }
    QString temp() const { return root.filePath(QStringLiteral("tmp")); }
    QString inbox() const { return support() + QStringLiteral("/share_inbox"); }
    QString tools() const { return support() + QStringLiteral("/tools"); }
    QString logPath() const { return support() + QStringLiteral("/import.log"); }

    WebImportEnv env()
    {
        WebImportEnv e;
        e.clock = &clock;
        e.supportFolder = support();
        e.tempFolder = temp();
        return e;
    }
    QString log() const
    {
        QFile f(logPath());
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    }
    // The messages of import.log, without their times.
    QStringList logMessages() const
    {
        QStringList out;
        for (const QString &line : log().split(QLatin1Char('\n')))
            if (const qsizetype at = line.indexOf(QStringLiteral("  ")); at >= 0)
                out << line.mid(at + 2);
        return out;
    }
    // One file of that name, in a run's own folder inside the share inbox.
    bool inRunFolder(const QStringList &paths, const QString &name) const
    {
        return paths.size() == 1 && QFileInfo(paths.first()).fileName() == name
            && QFileInfo(QFileInfo(paths.first()).path()).dir().path() == inbox();
    }
    QStringList tempFiles() const { return QDir(temp()).entryList(QDir::Files | QDir::Hidden); }

    // Waits for the run (a generous limit only against a hang).
    static bool finish(const QFuture<WebImportResult> &run, WebImportResult &out)
    {
        if (!QTest::qWaitFor([&] { return run.isFinished(); }, 30000))
            return false;
        out = run.result();
        return true;
    }

    FakeClock clock;
    QTemporaryDir root;
    FakeYtDlp fake{root.filePath(QStringLiteral("bin"))};

private:
    QByteArray m_oldPath;
};
