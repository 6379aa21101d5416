/*
 * Tests the web import from end to end: finding or fetching yt-dlp and FFmpeg, running yt-dlp,
 * reading its output, and handing the kept files over or reporting a failure text. The first tests
 * call the text and cookie functions directly; the later ones mostly build an ImportWorld, set the
 * mode of its fake yt-dlp, start WebImporter::run and wait for the future. What happened is then
 * read from the result, the log, the arguments the fake received and the files left behind. Time
 * limits run on the world's fake clock, so tests step it by hand, while processes and local
 * transfers run in real time and are polled. Environment variables are shared by the whole
 * process, so tests that set them restore them with scope guards.
 */
#include "import_world.h"
#include "tool_archive.h"
#include "video_site_stub.h"

#include "features/web_import/model/tool_download.h"
#include "features/web_import/model/web_import_tools.h"
#include "features/web_import/model/web_importer.h"
#include "features/web_import/view/web_import_texts.h"

#include "log_capture.h"
#include "test_clips.h"

#include <QCryptographicHash>
#include <QDirIterator>
#include <QProcess>
#include <QStandardPaths>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

namespace {

// The address given to each import here. The fake yt-dlp stands in for the real one, so it serves
// as a value to find again at the end of the argument list.
const QString kPage = QStringLiteral("https://video.example/watch?v=clip");

// The progress as the Japanese table says it: the words the import was first given in.
QString shown(const WebImportProgress &p)
{
    // Looked up once, on the first call, and kept for the rest of the process. Naming the language
    // here keeps the expected texts independent of the language of the machine.
    static const std::unique_ptr<AppLocalizations> ja = lookupAppLocalizations(AppLocaleTag::parse(u"ja"));
    return webImportProgressText(*ja, p);
}

// Fields are separated by tabs: the sixth is the cookie's name and the seventh its value. The two
// values are easily recognised words, because cookieRetry searches the log and the console for
// them.
const QByteArray kCookieFile = "# Netscape HTTP Cookie File\n"
                               ".example.com\tTRUE\t/\tTRUE\t0\tsessionid\tSECRETSESSION\n"
                               ".example.com\tTRUE\t/\tTRUE\t0\tcsrftoken\tSECRETCSRF\n";


// Folder on the stub site under which both the archive and its checksums.sha256 are served. The
// importer is given just the archive's address, so the list has to sit beside it.
const QByteArray kFfmpegRelease = "/builds/latest/";

// An FFmpeg build as published: the installed programs (they must answer
// "-version") and documentation that brings it over the size floor.
QByteArray ffmpegBuild(ArchiveKind kind, bool withProbe, const QString &scratch)
{
    // 50 << 20 is 52428800 bytes, one more than the size that fetchFfmpeg expects to be refused.
    // The programs are copied from /usr/bin, so both must be installed on the machine that runs
    // these tests.
    QList<ArchiveItem> items{{"ffmpeg-build/doc/manual.bin", QByteArray(50 << 20, '\0')},
                             {"ffmpeg-build/bin/ffmpeg", readWholeFile(QStringLiteral("/usr/bin/ffmpeg"))}};
    // Leaving ffprobe out gives an archive that passes the size and digest checks and fails only
    // when it is unpacked.
    if (withProbe)
        items.append({"ffmpeg-build/bin/ffprobe", readWholeFile(QStringLiteral("/usr/bin/ffprobe"))});
    // An empty result means the archive could not be written. The caller has to check for it, or
    // the stub would serve an empty body and the test would fail for a misleading reason.
    if (!writeToolArchive(scratch, kind, items))
        return {};
    return readWholeFile(scratch);
}

} // namespace

// Qt Test runs each private slot as a test and calls the slot of the same name ending in _data
// first to get its rows. The class has no fields: each test builds its own world, so the order of
// the tests does not matter.
class TestWebImporter : public QObject
{
    Q_OBJECT

private slots:
    void progressLines_data()
    {
        // Each row is one line of yt-dlp output with the text and ratio it should lead to.
        QTest::addColumn<QString>("line");
        QTest::addColumn<QString>("text"); // empty: the line says nothing
        QTest::addColumn<double>("ratio"); // -1: none
        // The ratio keeps the precision of the line while the text is rounded: 45.6 gives 0.456
        // and 46%.
        QTest::newRow("percent") << "[download]  45.6% of 10.00MiB" << "落としています… 46%" << 0.456;
        QTest::newRow("whole") << "[download] 100% of 10.00MiB" << "落としています… 100%" << 1.0;
        // Digits and points that do not form a number still count as a download line, but the
        // percentage is shown as a question mark and no ratio is set.
        QTest::newRow("not a number") << "[download] 1.2.3%" << "落としています… ?%" << -1.0;
        QTest::newRow("only a point") << "[download] .%" << "落としています… ?%" << -1.0;
        // A half goes up and not to the nearest even number: 2.5 becomes 3%, where rounding to
        // even would give 2%.
        QTest::newRow("half rounds up") << "[download]   2.5% of 1MiB" << "落としています… 3%" << 0.025;
        QTest::newRow("leading point") << "[download] .5%" << "落としています… 1%" << 0.005;
        QTest::newRow("merger") << "[Merger] Merging formats into \"x.mp4\"" << "まとめています…" << -1.0;
        QTest::newRow("destination") << "[download] Destination: x" << "まとめています…" << -1.0;
        QTest::newRow("audio") << "[ExtractAudio] Destination: x.m4a" << "まとめています…" << -1.0;
        QTest::newRow("other") << "[youtube] clip: Downloading webpage" << "" << -1.0;
        // At least one space is needed between the tag and the number. Without it the line is
        // treated like any other [download] line that has no percentage.
        QTest::newRow("no space before the number") << "[download]45.6%" << "まとめています…" << -1.0;
        // The tag may stand anywhere in the line, so a prefix does not hide the progress.
        QTest::newRow("later on the line") << "WARNING: [download]   7.5% of ~1MiB" << "落としています… 8%" << 0.075;
        // The number must follow the tag directly. A percentage further on, after other words, is
        // not taken for progress.
        QTest::newRow("percent after text") << "[download] Resuming at 50%" << "まとめています…" << -1.0;
    }
    void progressLines()
    {
        QFETCH(QString, line);
        QFETCH(QString, text);
        QFETCH(double, ratio);
        const std::optional<WebImportProgress> p = progressFromLine(line);
        // An empty expected text stands for a line that yields no progress at all. The return
        // below is needed for those rows, since there is no value to look into.
        QCOMPARE(p.has_value(), !text.isEmpty());
        if (!p)
            return;
        QCOMPARE(shown(*p), text);
        // The column holds -1 where no ratio is expected, so any value from 0 up means that one
        // must be present.
        QCOMPARE(p->ratio.has_value(), ratio >= 0);
        // Compared with a tolerance because dividing a decimal percentage by 100 is not exact in
        // binary floating point.
        if (p->ratio)
            QVERIFY(qAbs(*p->ratio - ratio) < 1e-9);
    }

    // Rows pair yt-dlp's error output and the last tool error with the beginning of the text shown
    // to the user. An empty lastError column is passed on as no error at all.
    void failureTexts_data()
    {
        QTest::addColumn<QString>("errors");
        QTest::addColumn<QString>("lastError");
        QTest::addColumn<QString>("starts");
        const QString login = "ログインが要るか、見られない投稿のようです。";
        // The match ignores case, and the blank lines at the end must not become the quoted tail:
        // the last line with content is the ERROR line, not the WARNING before it.
        QTest::newRow("login, capitals") << "WARNING: x\nERROR: Login Required\n\n" << "" << login;
        QTest::newRow("not available") << "ERROR: Requested content is not available" << "" << login;
        QTest::newRow("rate limit") << "ERROR: rate-limit reached" << "" << login;
        QTest::newRow("unsupported") << "ERROR: Unsupported URL: https://x" << ""
                                     << "このページからは取り込めません。投稿そのもののページで試してください。";
        // The tool error recorded earlier is put between the heading and the advice, so the user
        // sees why FFmpeg could not be had.
        QTest::newRow("no ffmpeg") << "ERROR: ffmpeg is not installed" << "ffmpeg: 取れませんでした"
                                   << "ffmpeg を用意できませんでした。\nffmpeg: 取れませんでした\n自分で入れることもできます";
        // This message speaks of merging formats and also leads to the FFmpeg advice. There is no
        // earlier tool error here, so its line is left out and not shown blank.
        QTest::newRow("merging") << "ERROR: You have requested merging of multiple formats but ffmpeg is missing" << ""
                                 << "ffmpeg を用意できませんでした。\n自分で入れることもできます";
        // Output that matches no known cause falls back to the general text with the exit code,
        // which is the 2 passed in by failureTexts.
        QTest::newRow("other") << "ERROR: boom" << "" << "取り込めませんでした (code 2)";
    }
    void failureTexts()
    {
        QFETCH(QString, errors);
        QFETCH(QString, lastError);
        QFETCH(QString, starts);
        const QString text = importFailureText(2, errors, lastError.isEmpty() ? std::nullopt : std::optional(lastError),
                                               QStringLiteral("/s/import.log"));
        QVERIFY2(text.startsWith(starts), qPrintable(text));
        // Works out the expected tail from the row itself. For the first row, trimming removes the
        // two newlines at the end and the last remaining line is "ERROR: Login Required".
        const QString last = errors.trimmed().split('\n').last().trimmed();
        // Whatever the heading, the text ends with the last line of yt-dlp's output and then the
        // path of the log.
        QVERIFY2(text.endsWith(QStringLiteral("\n\n-- yt-dlp --\n") + last + QStringLiteral("\n\n経過: /s/import.log")),
                 qPrintable(text));
        // The ffmpeg advice whole, naming this system's program files.
        QCOMPARE(importFailureText(1, QStringLiteral("ERROR: ffmpeg not found"), std::nullopt, QString()),
                 QStringLiteral("ffmpeg を用意できませんでした。\n自分で入れることもできます（%1 と %2 を同じフォルダに置いて PATH "
                                "に通す）。\n\n-- yt-dlp --\nERROR: ffmpeg not found")
                     .arg(toolFileName(QStringLiteral("ffmpeg")), toolFileName(QStringLiteral("ffprobe"))));
        // Without error output and without a log there is no tail and no log part.
        QCOMPARE(importFailureText(0, QStringLiteral(" \n"), std::nullopt, QString()),
                 QStringLiteral("取り込めませんでした (code 0)"));
    }

    // Covers the packed form in which cookies arrive, the summary written to the log, and the
    // removal of the session cookie that a retry depends on.
    void cookies()
    {
        // Base64 may come with or without its padding characters, and both forms must give back
        // the same file.
        for (const bool padded : {true, false}) {
            const Result<QString, QString> text = unpackCookies(packCookies(kCookieFile, padded));
            // Success is checked before value() is read, and the error is printed if unpacking
            // failed.
            QVERIFY2(text.ok(), qPrintable(text.error()));
            QCOMPARE(text.value(), QString::fromUtf8(kCookieFile));
        }
        // The header line starting with # is not counted. The added line has just two fields, so
        // it has no name to show: it still counts, giving 3, but is listed as a question mark.
        QCOMPARE(cookieSummary(QString::fromUtf8(kCookieFile) + "short\tline\n"),
                 QStringLiteral("Cookie 3 件: .example.com/sessionid, .example.com/csrftoken, ?"));
        // The whole line of the session cookie goes, while the header and the other cookie stay
        // exactly as they were. When there is nothing to remove the function returns no value,
        // which is how the importer can tell that a retry is pointless.
        QCOMPARE(withoutSessionCookie(QString::fromUtf8(kCookieFile)),
                 std::optional<QString>("# Netscape HTTP Cookie File\n.example.com\tTRUE\t/\tTRUE\t0\tcsrftoken\tSECRETCSRF\n"));
        // A value named sessionid, or a line too short to have a name, is no session cookie.
        QCOMPARE(withoutSessionCookie(QStringLiteral("a\tb\tc\td\te\tother\tsessionid\nsessionid\n")), std::nullopt);
        QVERIFY(!unpackCookies(QStringLiteral("not base64!")).ok());
        // Being valid base64 is not enough: the decoded bytes must also be in the packed form, and
        // plain text is refused.
        QVERIFY(!unpackCookies(QString::fromLatin1(QByteArray("plain text").toBase64(QByteArray::Base64UrlEncoding))).ok());
        // The limit applies to the size of the file before packing and is inclusive: exactly
        // kMaxCookieFileBytes is accepted below, one byte more is an error here.
        QVERIFY(!unpackCookies(packCookies(QByteArray(kMaxCookieFileBytes + 1, 'x'), true)).ok());
        QVERIFY(unpackCookies(packCookies(QByteArray(kMaxCookieFileBytes, 'x'), true)).ok());
    }

    // Rows cover which FFmpeg programs are installed, since that decides the format yt-dlp is
    // asked for.
    void arguments_data()
    {
        QTest::addColumn<int>("ffmpeg");
        QTest::addColumn<bool>("cookies");
        QTest::addColumn<QString>("format");
        // yt-dlp tries the choices between slashes from left to right: mp4 video with m4a audio,
        // then any video with any audio, then a single file, all up to 1080 lines high. The final
        // b has no height limit, so a page with nothing smaller still gives a file.
        const QString merged = "bv*[height<=1080][ext=mp4]+ba[ext=m4a]/bv*[height<=1080]+ba/b[height<=1080]/b";
        // Joining separate video and audio needs FFmpeg, so without it the importer asks for files
        // that already hold both.
        const QString single = "b[height<=1080]/b";
        QTest::newRow("ffmpeg and ffprobe") << int(ImportWorld::Ffmpeg::pair) << false << merged;
        // ffmpeg is present in this row, yet the expected format is the one for no FFmpeg, because
        // both programs are required.
        QTest::newRow("ffmpeg alone counts as none") << int(ImportWorld::Ffmpeg::ffmpegOnly) << false << single;
        QTest::newRow("no ffmpeg, cookies") << int(ImportWorld::Ffmpeg::none) << true << single;
    }
    void arguments()
    {
        QFETCH(int, ffmpeg);
        QFETCH(bool, cookies);
        QFETCH(QString, format);
        // The table stores the enum as an int, and it is turned back here to build the world.
        ImportWorld w{ImportWorld::Ffmpeg(ffmpeg)};
        w.fake.setMode("ok");
        WebImporter importer(w.env());
        WebImportResult result;
        // The result is filled in by finish, so nothing may be read from it until this has
        // succeeded.
        QVERIFY(ImportWorld::finish(
            importer.run(kPage, cookies ? std::optional(packCookies(kCookieFile, true)) : std::nullopt), result));
        QVERIFY2(result.ok(), qPrintable(result.error.value_or(QString())));
        // Runs of the fake are numbered from 1.
        const QStringList argv = w.fake.argv(1);
        // --print-to-file takes two values, a template and a file, so the result file stands two
        // places after the option itself.
        const qsizetype result_at = argv.indexOf(QStringLiteral("--print-to-file"));
        QVERIFY(result_at >= 0);
        // The result file and its folder differ from run to run, so they are taken from the
        // received arguments and checked separately below. All the rest must match in content and
        // order. In the name template, .80B cuts the title to 80 bytes, not characters; a Japanese
        // character usually takes three.
        QStringList expected{QStringLiteral("--no-playlist"), "--force-overwrites", "--no-continue", "--newline", "--no-color",
                             "--windows-filenames", "--print-to-file", "after_move:filepath", argv.value(result_at + 2),
                             "-f", format, "--merge-output-format", "mp4",
                             "-o", QFileInfo(argv.value(result_at + 2)).path() + "/%(title).80B [%(id)s].%(ext)s"};
        // The location is passed just when the pair is there; a lone ffmpeg is not pointed out to
        // yt-dlp.
        if (ImportWorld::Ffmpeg(ffmpeg) == ImportWorld::Ffmpeg::pair)
            expected << "--ffmpeg-location" << w.ffBin();
        if (cookies)
            expected << "--cookies" << argv.value(argv.indexOf(QStringLiteral("--cookies")) + 1);
        // The double dash ends the options, so whatever comes after it is taken as an address even
        // if it begins with a dash.
        expected << "--" << kPage;
        QCOMPARE(argv, expected);
        // The run's own folder in the share inbox holds its result file and is its working folder.
        const QString runFolder = QFileInfo(argv.value(result_at + 2)).path();
        // The run folder must lie directly in the inbox, not deeper.
        QCOMPARE(QFileInfo(runFolder).dir().path(), w.inbox());
        // The leading dot makes the file hidden on Unix, which is why tests looking for leftovers
        // must ask for hidden files as well.
        QVERIFY(QFileInfo(argv.value(result_at + 2)).fileName().startsWith(QStringLiteral(".result_")));
        // Both sides are resolved first, because the temporary folder may be reached through a
        // symbolic link and the same folder would then have two spellings.
        QCOMPARE(QDir(w.fake.cwd(1)).canonicalPath(), QDir(runFolder).canonicalPath());
        if (cookies) {
            // Mode 600 lets the owner read and write and shuts out everyone else, as the file
            // holds login data while yt-dlp runs.
            QCOMPARE(w.fake.cookieMode(1), QStringLiteral("600"));
            QVERIFY(QFileInfo(argv.value(argv.indexOf(QStringLiteral("--cookies")) + 1))
                        .fileName()
                        .startsWith(QStringLiteral("palvo-cookies-")));
        }
        // The cookie file must be gone once the import has finished, and the names of any
        // leftovers are printed.
        QVERIFY2(w.tempFiles().isEmpty(), qPrintable(w.tempFiles().join(' ')));
    }

    // The stages reach the log in order, the progress moves as yt-dlp reports,
    // and the kept file comes back with the result file gone.
    void successStagesAndProgress()
    {
        ImportWorld w;
        w.fake.setMode("mixed");
        WebImporter importer(w.env());
        // Before run is called, progress() returns the default value, which is shown as the
        // preparing text.
        QCOMPARE(importer.progress(), WebImportProgress{});
        QCOMPARE(shown(importer.progress()), QStringLiteral("準備中…"));
        QList<WebImportProgress> seen;
        // Connected before run, so that the first step is recorded too.
        connect(&importer, &WebImporter::progressChanged, this, [&](const WebImportProgress &p) { seen << p; });
        WebImportResult result;
        QVERIFY(ImportWorld::finish(importer.run(kPage, std::nullopt), result));
        QVERIFY(w.inRunFolder(result.paths, QStringLiteral("clip [clip].mp4")));
        QVERIFY(QDir(QFileInfo(result.paths.first()).path()).entryList({".result_*"}, QDir::Files | QDir::Hidden).isEmpty());
        // Neighbouring updates with the same text are folded into one, since a ratio can change
        // without changing the rounded percentage.
        QStringList texts;
        for (const WebImportProgress &p : seen)
            if (texts.isEmpty() || texts.last() != shown(p))
                texts << shown(p);
        // The merging text comes before 46% here. As progressLines shows, a [download] line
        // without a percentage gives that text as well as a real merge.
        QCOMPARE(texts, (QStringList{"yt-dlp をさがしています…", "ffmpeg をさがしています…", "つないでいます…",
                                     "まとめています…", "落としています… 46%", "落としています… 100%",
                                     "取り込みます…"}));
        // The last step, handing over to the library, keeps the full ratio and does not drop back
        // to none.
        QCOMPARE(seen.last().ratio, std::optional<double>(1.0));
        QStringList stages;
        // Stage lines begin with an arrow and a space, which mid(2) removes. Keeping the first two
        // words drops details that vary from run to run, such as anything after "yt-dlp 実行中".
        for (const QString &m : w.logMessages())
            if (m.startsWith(QStringLiteral("→ ")))
                stages << m.mid(2).section(QLatin1Char(' '), 0, 1);
        QCOMPARE(stages, (QStringList{"yt-dlp をさがす", "ffmpeg をさがす", "yt-dlp を起動", "yt-dlp 実行中",
                                      "yt-dlp 終了", "ライブラリへ渡す"}));
        const QStringList log = w.logMessages();
        // yt-dlp reported four lines but a single file is kept. A reported path that does not
        // exist, like gone.mp4, is logged with exists=false and left out of the result.
        QVERIFY(log.contains(QStringLiteral("result ファイル: 4 行")));
        QVERIFY(log.contains(QStringLiteral("  \"%1/gone.mp4\" exists=false").arg(QFileInfo(result.paths.first()).path())));
        // The opening and closing lines frame the log of an import, so nothing may be written
        // before the one or after the other.
        QCOMPARE(log.first(), QStringLiteral("==== 取り込み開始 ===="));
        QVERIFY(log.contains(QStringLiteral("cookie = なし")));
        QCOMPARE(log.last(), QStringLiteral("==== 成功: 1 本 ===="));
    }

    void failures_data()
    {
        QTest::addColumn<QByteArray>("mode");
        QTest::addColumn<QString>("starts");
        QTest::addColumn<QString>("tail");
        // An exit code of 0 does not mean success: without a file to hand over the import fails,
        // and with no error output there is no yt-dlp part in the text.
        QTest::newRow("exit 0, no file") << QByteArray("fail 0") << "取り込めませんでした (code 0)" << "";
        QTest::newRow("login") << QByteArray("fail 1 ERROR: Login Required") << "ログインが要るか"
                               << "\n\n-- yt-dlp --\nERROR: Login Required";
        QTest::newRow("ffmpeg") << QByteArray("fail 1 ERROR: ffmpeg is not installed") << "ffmpeg を用意できませんでした。"
                                << "\n\n-- yt-dlp --\nERROR: ffmpeg is not installed";
    }
    void failures()
    {
        QFETCH(QByteArray, mode);
        QFETCH(QString, starts);
        QFETCH(QString, tail);
        ImportWorld w;
        w.fake.setMode(mode);
        WebImporter importer(w.env());
        WebImportResult result;
        QVERIFY(ImportWorld::finish(importer.run(kPage, std::nullopt), result));
        QVERIFY(!result.ok());
        const QString error = result.error.value_or(QString());
        QVERIFY2(error.startsWith(starts), qPrintable(error));
        // The log path always closes the text. Where the tail column is empty, this checks nothing
        // more than that ending.
        QVERIFY2(error.endsWith(tail + QStringLiteral("\n\n経過: ") + w.logPath()), qPrintable(error));
        QCOMPARE(w.fake.runs(), 1); // no cookies: no retry
        QVERIFY(w.logMessages().last().startsWith(QStringLiteral("==== 失敗: ")));
    }

    // Each row fails its first run with a login error; what differs is whether a second run
    // happens and how it ends.
    void cookieRetry_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QByteArray>("second");
        QTest::addColumn<int>("runs");
        QTest::addColumn<bool>("ok");
        QTest::newRow("retry succeeds") << kCookieFile << QByteArray("ok") << 2 << true;
        // The second error would normally be reported as an unsupported page. The expected text is
        // still the login one, because the first failure says more about the real cause than the
        // run with fewer cookies.
        QTest::newRow("retry fails: first text kept") << kCookieFile << QByteArray("fail 1 ERROR: Unsupported URL") << 2
                                                      << false;
        // With no session cookie in the file a second run would be the same as the first, so there
        // is just one.
        QTest::newRow("no session cookie: no retry")
            << QByteArray(".example.com\tTRUE\t/\tTRUE\t0\tcsrftoken\tSECRETCSRF\n") << QByteArray("ok") << 1 << false;
    }
    void cookieRetry()
    {
        QFETCH(QByteArray, file);
        QFETCH(QByteArray, second);
        QFETCH(int, runs);
        QFETCH(bool, ok);
        // Created before the world, so that it also captures what is printed while the world and
        // the importer are set up.
        LogCapture console;
        ImportWorld w;
        // The second argument is the number of the run that the mode applies to, so the two runs
        // can end differently.
        w.fake.setMode("fail 1 ERROR: Login Required", 1);
        w.fake.setMode(second, 2);
        WebImporter importer(w.env());
        WebImportResult result;
        // Kept in a variable because its length is looked for in the log and its content must not
        // appear there.
        const QString packed = packCookies(file, false);
        QVERIFY(ImportWorld::finish(importer.run(kPage, packed), result));
        QCOMPARE(w.fake.runs(), runs);
        QCOMPARE(result.ok(), ok);
        if (!ok)
            QVERIFY2(result.error.value_or(QString()).startsWith(QStringLiteral("ログインが要るか")),
                     qPrintable(result.error.value_or(QString())));
        // The first run receives the cookies byte for byte as they were packed, session cookie
        // included.
        QCOMPARE(w.fake.cookies(1), QString::fromUtf8(file));
        if (runs == 2) {
            // The retry's cookie file needs the same tight permissions as the first one. It lacks
            // the session cookie and keeps the others.
            QCOMPARE(w.fake.cookieMode(2), QStringLiteral("600"));
            QVERIFY(!w.fake.cookies(2).contains(QStringLiteral("sessionid")));
            QVERIFY(w.fake.cookies(2).contains(QStringLiteral("csrftoken")));
            QVERIFY(w.logMessages().contains(QStringLiteral("Cookie 付きで失敗。sessionid を外して試し直す")));
        }
        // The log records how long the packed value is and, in the next check, which cookies it
        // holds by domain and name.
        QVERIFY(w.logMessages().contains(QStringLiteral("cookie = %1 文字").arg(packed.size())));
        QVERIFY(w.logMessages().contains(file == kCookieFile
                                             ? QStringLiteral("Cookie 2 件: .example.com/sessionid, .example.com/csrftoken")
                                             : QStringLiteral("Cookie 1 件: .example.com/csrftoken")));
        // Neither the cookie values nor the packed text, which could be unpacked to get them, may
        // reach the log file or the console.
        for (const QString &secret : {QStringLiteral("SECRETSESSION"), QStringLiteral("SECRETCSRF"), packed}) {
            QVERIFY(!w.log().contains(secret));
            QVERIFY(!console.contains(secret));
        }
        QVERIFY2(w.tempFiles().isEmpty(), qPrintable(w.tempFiles().join(' ')));
    }

    void badCookieValue()
    {
        ImportWorld w;
        w.fake.setMode("ok");
        WebImporter importer(w.env());
        WebImportResult result;
        // The value is not base64, so the import fails while unpacking, before yt-dlp is run: the
        // count of runs below stays 0.
        QVERIFY(ImportWorld::finish(importer.run(kPage, QStringLiteral("%%%")), result));
        QVERIFY(!result.ok());
        QVERIFY2(result.error.value_or(QString()).contains(QStringLiteral("Cookie を戻せません")),
                 qPrintable(result.error.value_or(QString())));
        QCOMPARE(w.fake.runs(), 0);
        QVERIFY(w.tempFiles().isEmpty());
        // An empty value is none.
        WebImporter second(w.env());
        // Uses the same world again. The first import ran nothing, so the run made here is the
        // fake's number 1.
        QVERIFY(ImportWorld::finish(second.run(kPage, QString()), result));
        QVERIFY(result.ok());
        QVERIFY(!w.fake.argv(1).contains(QStringLiteral("--cookies")));
    }

    // 180 s without a sign of progress are not yet a stall; the next check is.
    void watchdog()
    {
        ImportWorld w;
        // In this mode the fake reports a little progress, starts a child process and then stays
        // silent.
        w.fake.setMode("hang");
        WebImporter importer(w.env());
        QSignalSpy progress(&importer, &WebImporter::progressChanged);
        const QFuture<WebImportResult> run = importer.run(kPage, std::nullopt);
        // Waits in real time until the last sign of progress has been taken in. Moving the clock
        // earlier would start the 180 s at the wrong moment.
        QVERIFY(QTest::qWaitFor([&] { return shown(importer.progress()) == QStringLiteral("落としています… 1%"); }, 30000));
        QVERIFY(QTest::qWaitFor([&] { return w.fake.pidIn(QStringLiteral("child.pid")) > 0; }, 30000));
        const qint64 child = w.fake.pidIn(QStringLiteral("child.pid"));
        w.clock.advanceUs(kImportStallUs);
        // The check at 180 s ran within the advance; a stall would have been
        // written to the log there, before anything was stopped.
        QVERIFY2(w.logMessages().filter(QStringLiteral("打ち切る")).isEmpty(), qPrintable(w.log()));
        // An empty optional compares less than any value, so this proves both that another check
        // is still planned and that it lies in the future.
        QVERIFY(w.clock.nextDueUs() > std::optional<qint64>(w.clock.nowUs()));
        QVERIFY(!run.isFinished());
        QVERIFY(!processGone(child));
        // The checks come every 20 s, and one acts when more than 180 s have passed. At exactly
        // 180 s nothing happens, so the stall is noticed at 180 + 20 = 200 s, the number expected
        // in the log.
        w.clock.advanceUs(kImportWatchdogPeriodUs);
        WebImportResult result;
        QVERIFY(ImportWorld::finish(run, result));
        // Takes the full stage line from the log without its arrow, since the error text and the
        // log both quote the stage with all its details.
        const QString stage = w.logMessages().filter(QStringLiteral("→ yt-dlp 実行中")).value(0).mid(2);
        QVERIFY(!stage.isEmpty());
        // The user is told 3 minutes, which is the limit, while the log line below gives the 200
        // seconds that really passed.
        QCOMPARE(result.error, std::optional<QString>(QStringLiteral("「%1」のまま 3 分すすみませんでした。\n詳しくは import.log を見てください:\n%2")
                                                          .arg(stage, w.logPath())));
        QVERIFY(w.logMessages().contains(QStringLiteral("!! %1 のまま 200 秒。打ち切る").arg(stage)));
        // The child must end along with yt-dlp. Its end is waited for in real time, as the system
        // may take a moment to remove the process.
        QVERIFY(QTest::qWaitFor([&] { return processGone(child); }, 10000));
    }

    // A stop during the run ends yt-dlp and what it started; the importer may
    // go at once and the run still cleans up.
    void cancelDuringRun()
    {
        ImportWorld w;
        w.fake.setMode("hang");
        // Held by a pointer so that it can be destroyed in the middle of the run.
        auto importer = std::make_unique<WebImporter>(w.env());
        const QFuture<WebImportResult> run = importer->run(kPage, packCookies(kCookieFile, true));
        // Cancelling before the child exists would not show that the whole group of processes is
        // ended.
        QVERIFY(QTest::qWaitFor([&] { return w.fake.pidIn(QStringLiteral("child.pid")) > 0; }, 30000));
        const qint64 child = w.fake.pidIn(QStringLiteral("child.pid"));
        QCOMPARE(activeWebImportRuns(), 1); // its files are still on their way into the inbox
        importer->cancel();
        // The importer goes before the run has ended. The future must still deliver a result, so
        // the run cannot depend on the importer being alive.
        importer.reset();
        WebImportResult result;
        QVERIFY(ImportWorld::finish(run, result));
        QCOMPARE(result.error, std::optional<QString>(QStringLiteral("やめました。")));
        // The count has to return to 0 once the run is over, even though the importer that started
        // it no longer exists.
        QCOMPARE(activeWebImportRuns(), 0);
        QVERIFY(QTest::qWaitFor([&] { return processGone(child); }, 10000));
        QCOMPARE(w.fake.runs(), 1); // cancelled: no retry
        QVERIFY(w.tempFiles().isEmpty());
        QVERIFY(w.logMessages().contains(QStringLiteral("やめる が押された")));
    }

    // A stop while the tools are looked for starts no yt-dlp run.
    void cancelDuringSearch()
    {
        ImportWorld w;
        w.fake.setMode("hangversion");
        WebImporter importer(w.env());
        const QFuture<WebImportResult> run = importer.run(kPage, std::nullopt);
        // The pid file shows that the version check has started, so the cancel falls in the middle
        // of the search.
        QVERIFY(QTest::qWaitFor([&] { return w.fake.pidIn(QStringLiteral("probe.pid")) > 0; }, 30000));
        importer.cancel();
        // The fake does not answer the version check, so the search goes on only when its 20 s
        // limit has passed on the fake clock.
        w.clock.advanceUs(20'000'000); // the probe's limit
        WebImportResult result;
        QVERIFY(ImportWorld::finish(run, result));
        QCOMPARE(result.error, std::optional<QString>(QStringLiteral("やめました。")));
        // Version checks are not counted as runs, so 0 means that no download was started after
        // the cancel.
        QCOMPARE(w.fake.runs(), 0);
    }

    // A yt-dlp on PATH that does not answer in 20 s is stopped and the one in the
    // tools folder is used; one that fails "--version" is passed over at once.
    void probeSkipsBrokenTool_data()
    {
        // The mode is given to the copy in the tools folder. That copy is looked at first, and the
        // working one in w.fake is what the import must fall back to.
        QTest::addColumn<QByteArray>("toolsMode");
        QTest::newRow("never answers") << QByteArray("hangversion");
        QTest::newRow("fails") << QByteArray("badversion");
    }
    void probeSkipsBrokenTool()
    {
        QFETCH(QByteArray, toolsMode);
        ImportWorld w;
        w.fake.setMode("ok");
        FakeYtDlp own(w.tools());
        own.setMode(toolsMode);
        WebImporter importer(w.env());
        const QFuture<WebImportResult> run = importer.run(kPage, std::nullopt);
        QVERIFY(QTest::qWaitFor([&] { return own.pidIn(QStringLiteral("probe.pid")) > 0; }, 30000));
        const qint64 probe = own.pidIn(QStringLiteral("probe.pid"));
        // A copy that hangs holds the search up until the fake clock passes 20 s, which the short
        // real wait confirms. One that fails its check needs no step of the clock.
        if (toolsMode == "hangversion") {
            QTest::qWait(20);
            QVERIFY(!run.isFinished());
            w.clock.advanceUs(20'000'000);
        }
        WebImportResult result;
        QVERIFY(ImportWorld::finish(run, result));
        QVERIFY2(result.ok(), qPrintable(result.error.value_or(QString())));
        // The broken copy was asked for its version and nothing else; the download went to the
        // other one.
        QCOMPARE(own.runs(), 0);
        QCOMPARE(w.fake.runs(), 1);
        QVERIFY(w.logMessages().contains(QStringLiteral("findYtDlp = ") + w.fake.path()));
        // A check that was given up must not leave its process behind.
        QVERIFY(QTest::qWaitFor([&] { return processGone(probe); }, 10000));
    }

    // Where the tools are found: the tools folder's copy when it answers, else
    // the one on PATH when it answers; an ffmpeg without ffprobe counts as none.
    void toolsAreFoundInTheToolsFolderFirst_data()
    {
        QTest::addColumn<QString>("tool");
        QTest::addColumn<QString>("onPath");  // "", "ok", "fails", "alone" (ffmpeg without ffprobe)
        QTest::addColumn<QString>("inTools");
        QTest::addColumn<QString>("found");   // "path", "tools" or ""
        // Both tools follow the same six rules, so their rows come from one loop. The two rows
        // about a missing ffprobe apply to ffmpeg alone and are added after it.
        for (const QString tool : {QStringLiteral("yt-dlp"), QStringLiteral("ffmpeg")}) {
            const QByteArray name = tool.toLatin1();
            QTest::addRow("%s: only on PATH", name.constData()) << tool << "ok" << "" << "path";
            QTest::addRow("%s: only in the tools folder", name.constData()) << tool << "" << "ok" << "tools";
            QTest::addRow("%s: both, the tools folder wins", name.constData()) << tool << "ok" << "ok" << "tools";
            QTest::addRow("%s: a failing tools copy", name.constData()) << tool << "ok" << "fails" << "path";
            QTest::addRow("%s: a failing PATH copy alone", name.constData()) << tool << "fails" << "" << "";
            QTest::addRow("%s: nowhere", name.constData()) << tool << "" << "" << "";
        }
        QTest::newRow("ffmpeg: without ffprobe in the tools folder") << "ffmpeg" << "ok" << "alone" << "path";
        QTest::newRow("ffmpeg: without ffprobe on PATH") << "ffmpeg" << "alone" << "" << "";
    }
    void toolsAreFoundInTheToolsFolderFirst()
    {
        QFETCH(QString, tool);
        QFETCH(QString, onPath);
        QFETCH(QString, inTools);
        QFETCH(QString, found);
        QTemporaryDir root;
        const QString path = root.filePath(QStringLiteral("bin"));
        const QString tools = webImportToolsDir(root.filePath(QStringLiteral("support")));
        const auto place = [&](const QString &folder, const QString &mode) {
            if (mode.isEmpty())
                return;
            QDir().mkpath(folder);
            QStringList names{tool};
            // For ffmpeg the partner program is added unless the mode is "alone". With "fails"
            // both are present and both fail.
            if (tool == QLatin1String("ffmpeg") && mode != QLatin1String("alone"))
                names << QStringLiteral("ffprobe");
            for (const QString &name : names) {
                QFile script(QDir(folder).filePath(toolFileName(name)));
                QVERIFY(script.open(QIODevice::WriteOnly));
                // The exit code is all that separates a working tool from a broken one here. The
                // shell is named by its full path, so the scripts run although PATH is replaced
                // below.
                script.write(mode == QLatin1String("fails") ? "#!/bin/sh\nexit 3\n" : "#!/bin/sh\nexit 0\n");
                script.close();
                // Without the execute permission the programs could not be started, and each row
                // would look like "nowhere".
                script.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
            }
        };
        place(path, onPath);
        place(tools, inTools);
        const QByteArray oldPath = qgetenv("PATH");
        // PATH is replaced and not extended, so tools installed on the machine cannot be found by
        // accident. The guard puts it back even when a check returns early.
        qputenv("PATH", path.toLocal8Bit());
        const auto restore = qScopeGuard([&] { qputenv("PATH", oldPath); });
        // This clock is not moved, so no time limit can run out and the programs' exit codes alone
        // decide.
        FakeClock clock;
        QFuture<std::optional<QString>> looking =
            tool == QLatin1String("yt-dlp") ? findYtDlp(clock, tools) : findFfmpeg(clock, tools);
        QVERIFY(QTest::qWaitFor([&] { return looking.isFinished(); }, 30000));
        // Not found is written as an empty string, matching the value_or below.
        const QString expected = found == QLatin1String("path")    ? QDir(path).filePath(toolFileName(tool))
                                 : found == QLatin1String("tools") ? QDir(tools).filePath(toolFileName(tool))
                                                                   : QString();
        QCOMPARE(looking.result().value_or(QString()), expected);
    }

    // A yt-dlp fetched from the release host is kept only when its size, its
    // beginning and the digest its release publishes all pass.
    void fetchYtDlp_data()
    {
        QTest::addColumn<int>("size");
        QTest::addColumn<QByteArray>("start");
        QTest::addColumn<int>("status");
        QTest::addColumn<int>("sums"); // 0: right digest, 1: another digest, 2: no entry
        QTest::addColumn<QString>("error"); // empty: kept
        // The literal is split because a hexadecimal escape takes in all hex digits that follow:
        // written as one, the E would become part of the escape.
        const QByteArray elf("\x7f" "ELF", 4);
        // 3145728 is 3 * 1048576. The limit is inclusive, so this size is kept and 3145727 in the
        // next row is refused.
        QTest::newRow("exactly the floor") << 3145728 << elf << 200 << 0 << "";
        QTest::newRow("one byte short") << 3145727 << elf << 200 << 0
                                        << "yt-dlp: 中身が足りません（3145727 バイト）。";
        // Large enough to pass the size check, so it is the first bytes that give it away.
        QTest::newRow("an error page") << 4000000 << QByteArray("<html>") << 200 << 0
                                       << "yt-dlp: 実行ファイルではないものが落ちてきました。";
        QTest::newRow("not found") << 3145728 << elf << 404 << 0 << "yt-dlp: サーバーが HTTP 404 を返しました。\n";
        QTest::newRow("digest differs") << 3145728 << elf << 200 << 1 << "yt-dlp: SHA-256 が公開値と合いません。";
        // The checksum list is served but names another file, which counts as having no published
        // digest.
        QTest::newRow("no digest published") << 3145728 << elf << 200 << 2
                                             << "yt-dlp: SHA-256 の公開値を取れませんでした。";
    }
    void fetchYtDlp()
    {
        QFETCH(int, size);
        QFETCH(QByteArray, start);
        QFETCH(int, status);
        QFETCH(int, sums);
        QFETCH(QString, error);
        ImportWorld w;
        // With the fake removed there is no yt-dlp to be found, which forces the importer to fetch
        // one.
        QFile::remove(w.fake.path());
        VideoSiteStub site;
        QByteArray body(size, 'x');
        // Overwrites the first bytes without changing the length, so the row's size stays exact.
        body.replace(0, start.size(), start);
        const QByteArray release = "/yt-dlp/yt-dlp/releases/latest/download/";
        site.paths.insert(release + "yt-dlp_linux", StubAnswer{status, body});
        // One added byte gives a digest that is well formed but belongs to other content.
        const QByteArray digest = QCryptographicHash::hash(sums == 1 ? body + "!" : body, QCryptographicHash::Sha256).toHex();
        // Each line of the list holds the digest, two spaces and the file name.
        site.paths.insert(release + "SHA2-256SUMS",
                          StubAnswer{200, digest + "  " + (sums == 2 ? "yt-dlp.exe" : "yt-dlp_linux") + "\n"});
        // Sends the tool downloads to the stub. The guard removes the variable again, so later
        // tests are not sent to a site that is gone.
        qputenv("PALVO_TOOLS_BASE_URL", site.url().toString().toUtf8());
        const auto unset = qScopeGuard([] { qunsetenv("PALVO_TOOLS_BASE_URL"); });
        WebImporter importer(w.env());
        WebImportResult result;
        // The import's own outcome is not checked for the kept file: after its first four bytes it
        // is filler and cannot run as a program.
        QVERIFY(ImportWorld::finish(importer.run(kPage, std::nullopt), result));
        const QString target = w.tools() + QStringLiteral("/yt-dlp");
        // The download is written under a .part name, and in each row, kept or refused, that file
        // must be gone afterwards.
        QVERIFY(!QFileInfo::exists(target + QStringLiteral(".part")));
        if (error.isEmpty()) {
            QVERIFY(QFileInfo::exists(target));
            // Qt gives one hex digit each to owner, current user, group and others. The mask
            // 0x7777 covers all four and the expected value is 0x7700, so group and others have no
            // access.
            QCOMPARE(QFileInfo(target).permissions() & 0x7777,
                     QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner | QFileDevice::ReadUser
                         | QFileDevice::WriteUser | QFileDevice::ExeUser);
            QVERIFY(w.logMessages().contains(QStringLiteral("fetchYtDlp = ") + target));
            return;
        }
        QVERIFY(!QFileInfo::exists(target)); // never renamed, never run
        const QString text = result.error.value_or(QString());
        QVERIFY2(text.startsWith(QStringLiteral("yt-dlp を用意できませんでした。\n\n") + error), qPrintable(text));
        if (status == 404)
            QVERIFY(text.contains(site.url().toString() + QString::fromUtf8(release) + QStringLiteral("yt-dlp_linux")));
        // Two tries, then it gives up.
        QCOMPARE(site.count(release + "yt-dlp_linux"), 2);
        QVERIFY(w.logMessages().contains(QStringLiteral("fetchYtDlp = 取れなかった")));
    }

    // When the built-in transfer fails the system's curl tries the same address;
    // without curl its absence is added to the earlier error.
    void curlFallback_data()
    {
        QTest::addColumn<bool>("withCurl");
        QTest::newRow("curl") << true;
        QTest::newRow("no curl") << false;
    }
    void curlFallback()
    {
        QFETCH(bool, withCurl);
        ImportWorld w;
        QFile::remove(w.fake.path());
        // Linked in for one row alone; the other expects the message that curl was not found.
        if (withCurl)
            QVERIFY(QFile::link(QStringLiteral("/usr/bin/curl"), w.bin() + QStringLiteral("/curl")));
        VideoSiteStub site;
        const QByteArray release = "/yt-dlp/yt-dlp/releases/latest/download/";
        // An answer of 503 makes the built-in transfer fail. No checksum list is served, as the
        // download does not get that far.
        site.paths.insert(release + "yt-dlp_linux", StubAnswer{503, "busy"});
        qputenv("PALVO_TOOLS_BASE_URL", site.url().toString().toUtf8());
        const auto unset = qScopeGuard([] { qunsetenv("PALVO_TOOLS_BASE_URL"); });
        WebImporter importer(w.env());
        WebImportResult result;
        QVERIFY(ImportWorld::finish(importer.run(kPage, std::nullopt), result));
        const QString text = result.error.value_or(QString());
        const QString url = site.url().toString() + QString::fromUtf8(release) + QStringLiteral("yt-dlp_linux");
        // Exit code 22 is curl's way of reporting an HTTP error. Two tries with two routes make at
        // least 4 requests, and curl's own repeats can add more, so the count has no upper limit.
        if (withCurl) {
            // Both routes on each of the two tries (curl repeats a passing fault itself).
            QVERIFY2(text.contains(QStringLiteral("yt-dlp を取れませんでした (curl 22)\n")), qPrintable(text));
            QVERIFY(site.count(release + "yt-dlp_linux") >= 4);
        } else {
            // The earlier HTTP error stays in front, with the missing curl added on a line of its
            // own. With one route for each of two tries there are exactly 2 requests.
            QVERIFY2(text.contains(QStringLiteral("yt-dlp: サーバーが HTTP 503 を返しました。\n") + url
                                   + QStringLiteral("\n(curl が見つかりません)")),
                     qPrintable(text));
            QCOMPARE(site.count(release + "yt-dlp_linux"), 2);
        }
        QVERIFY(!QFileInfo::exists(w.tools() + QStringLiteral("/yt-dlp")));
        QVERIFY(!QFileInfo::exists(w.tools() + QStringLiteral("/yt-dlp.part")));
    }

    // Without a length only the received size shows, on an indeterminate bar.
    void downloadWithoutLength()
    {
        ImportWorld w;
        QFile::remove(w.fake.path());
        VideoSiteStub site;
        const QByteArray release = "/yt-dlp/yt-dlp/releases/latest/download/";
        // Exactly 3 MiB, which meets the size floor and gives a round 3 MB in the text.
        QByteArray body(3 * 1048576, 'x');
        body.replace(0, 4, QByteArray("\x7f" "ELF", 4));
        site.paths.insert(release + "yt-dlp_linux", StubAnswer{200, body, false, true, -1});
        qputenv("PALVO_TOOLS_BASE_URL", site.url().toString().toUtf8());
        const auto unset = qScopeGuard([] { qunsetenv("PALVO_TOOLS_BASE_URL"); });
        WebImporter importer(w.env());
        QList<WebImportProgress> seen;
        connect(&importer, &WebImporter::progressChanged, this, [&](const WebImportProgress &p) { seen << p; });
        WebImportResult result;
        QVERIFY(ImportWorld::finish(importer.run(kPage, std::nullopt), result));
        // The whole value is compared, so the fields not named here must be at their defaults,
        // with no total and no ratio.
        const WebImportProgress threeMegabytes{
            .step = WebImportProgress::Step::fetchingTool, .tool = QStringLiteral("yt-dlp"), .megabytes = 3};
        QVERIFY(seen.contains(threeMegabytes));
        QCOMPARE(shown(threeMegabytes), QStringLiteral("yt-dlp を取ってきます… 3 MB"));
        // Goes through all updates of the import, so neither a total nor a ratio may appear at any
        // point.
        for (const WebImportProgress &p : seen)
            QVERIFY2(!p.totalMegabytes && !p.ratio, qPrintable(shown(p)));
    }

    // A transfer that stops sending fails after 60 s without data, then once more.
    void downloadStalls()
    {
        ImportWorld w;
        QFile::remove(w.fake.path());
        VideoSiteStub site;
        const QByteArray release = "/yt-dlp/yt-dlp/releases/latest/download/";
        site.paths.insert(release + "yt-dlp_linux", StubAnswer{200, QByteArray(4000000, 'x'), false, true, 1});
        qputenv("PALVO_TOOLS_BASE_URL", site.url().toString().toUtf8());
        const auto unset = qScopeGuard([] { qunsetenv("PALVO_TOOLS_BASE_URL"); });
        WebImporter importer(w.env());
        const QFuture<WebImportResult> run = importer.run(kPage, std::nullopt);
        // Waits until the first data has been counted, still under one megabyte and so shown as 0
        // MB. The idle limit is measured from received data, so the clock must not move before
        // that.
        const auto firstByte = [&] {
            return QTest::qWaitFor([&] { return shown(importer.progress()) == QStringLiteral("yt-dlp を取ってきます… 0 MB"); },
                                   30000);
        };
        QVERIFY(firstByte());
        // One microsecond before the limit the first transfer must still be waiting. The short
        // real wait gives a second request the chance to show up if the limit came too early.
        w.clock.advanceUs(kDownloadIdleLimitUs - 1);
        QTest::qWait(20);
        QCOMPARE(site.count(release + "yt-dlp_linux"), 1);
        // The last microsecond completes the limit, and the second try starts.
        w.clock.advanceUs(1);
        QVERIFY(QTest::qWaitFor([&] { return site.count(release + "yt-dlp_linux") == 2; }, 30000));
        QVERIFY(firstByte());
        // The second try runs into the same limit, after which the import gives up and reports it.
        w.clock.advanceUs(kDownloadIdleLimitUs);
        WebImportResult result;
        QVERIFY(ImportWorld::finish(run, result));
        QVERIFY2(result.error.value_or(QString()).contains(QStringLiteral("60 秒のあいだ 1 バイトも届きませんでした")),
                 qPrintable(result.error.value_or(QString())));
        QVERIFY(!QFileInfo::exists(w.tools() + QStringLiteral("/yt-dlp.part")));
    }

    // With no FFmpeg installed and an archive source set, a build whose size
    // and published digest pass yields ffmpeg and ffprobe in the tools folder,
    // and yt-dlp is pointed at them. A build that fails leaves the tools folder
    // empty and the import goes on without FFmpeg.
    void fetchFfmpeg_data()
    {
        QTest::addColumn<QString>("asset"); // empty: no source set
        QTest::addColumn<int>("body");      // 0: full build, 1: without ffprobe, 2: bytes under the floor, 3: no archive
        QTest::addColumn<int>("sums");      // 0: right digest, 1: another digest, 2: no entry
        QTest::addColumn<QString>("error"); // the start of the log's "!! " line; empty: fetched
        QTest::newRow("verified zip") << "ffmpeg-build.zip" << 0 << 0 << "";
        QTest::newRow("verified tar") << "ffmpeg-build.tar" << 0 << 0 << "";
        QTest::newRow("no ffprobe") << "ffmpeg-build.zip" << 1 << 0 << "ffmpeg: zip に ffprobe が入っていませんでした。";
        QTest::newRow("digest differs") << "ffmpeg-build.zip" << 0 << 1 << "ffmpeg: SHA-256 が公開値と合いません。";
        QTest::newRow("no digest published") << "ffmpeg-build.zip" << 0 << 2 << "ffmpeg: SHA-256 の公開値を取れませんでした。";
        // 52428799 is one byte less than 50 * 1048576.
        QTest::newRow("one byte under the floor") << "ffmpeg-build.zip" << 2 << 0
                                                  << "ffmpeg: 中身が足りません（52428799 バイト）。";
        // This body has exactly the smallest allowed size and a matching digest, so it gets as far
        // as unpacking and fails there.
        QTest::newRow("not an archive") << "ffmpeg-build.zip" << 3 << 0 << "ffmpeg を用意できませんでした: アーカイブを";
        QTest::newRow("no source set") << "" << 0 << 0 << "";
    }
    void fetchFfmpeg()
    {
        QFETCH(QString, asset);
        QFETCH(int, body);
        QFETCH(int, sums);
        QFETCH(QString, error);
        ImportWorld w;
        w.fake.setMode("ok");
        QByteArray bytes;
        // Values 0 and 1 need a real archive; the others are plain filler of a chosen length. An
        // asset name that does not end in .tar gives a zip.
        if (body <= 1)
            bytes = ffmpegBuild(asset.endsWith(QStringLiteral(".tar")) ? ArchiveKind::tar : ArchiveKind::zip, body == 0,
                                w.root.filePath(QStringLiteral("build")));
        else
            bytes = QByteArray(body == 2 ? 52428799 : 52428800, 'x');
        // Stops here if the archive could not be built, before anything is served.
        QVERIFY(!bytes.isEmpty());
        VideoSiteStub site;
        const QByteArray path = kFfmpegRelease + asset.toUtf8();
        site.paths.insert(path, StubAnswer{200, bytes});
        const QByteArray digest = QCryptographicHash::hash(sums == 1 ? bytes + "!" : bytes, QCryptographicHash::Sha256).toHex();
        // The list starts with an unrelated entry, so the digest has to be found by file name and
        // not by position. With sums at 2 the right digest stands under another name and must
        // still not be accepted.
        site.paths.insert(kFfmpegRelease + "checksums.sha256",
                          StubAnswer{200, "0000  other.zip\n" + digest + "  " + (sums == 2 ? "other.tar" : asset.toUtf8()) + "\n"});
        // Without an asset the variable stays unset, which turns fetching FFmpeg off.
        if (!asset.isEmpty())
            qputenv("PALVO_FFMPEG_ARCHIVE_URL", (site.url().toString() + QString::fromUtf8(path)).toUtf8());
        const auto unset = qScopeGuard([] { qunsetenv("PALVO_FFMPEG_ARCHIVE_URL"); });
        WebImporter importer(w.env());
        QList<WebImportProgress> seen;
        connect(&importer, &WebImporter::progressChanged, this, [&](const WebImportProgress &p) { seen << p; });
        WebImportResult result;
        QVERIFY(ImportWorld::finish(importer.run(kPage, std::nullopt), result));
        // Must hold for each row: the import can do without FFmpeg, so a failed fetch is logged
        // and the import carries on.
        QVERIFY2(result.ok(), qPrintable(result.error.value_or(QString())));

        const QStringList argv = w.fake.argv(1);
        const QStringList log = w.logMessages();
        // Hidden files are included, so partly unpacked or temporary files would show up as well.
        const QStringList tools = QDir(w.tools()).entryList(QDir::Files | QDir::Hidden);
        if (asset.isEmpty()) {
            // No source means no request at all, and the log has no fetching stage.
            QVERIFY(site.requests.isEmpty());
            QVERIFY(!log.contains(QStringLiteral("→ ffmpeg を取ってくる")));
            QVERIFY(!argv.contains(QStringLiteral("--ffmpeg-location")));
            return;
        }
        QVERIFY(log.contains(QStringLiteral("→ ffmpeg を取ってくる")));
        // The archive is requested once even when its content is refused, unlike yt-dlp, which
        // gets two tries.
        QCOMPARE(site.count(path), 1);
        if (error.isEmpty()) {
            QCOMPARE(tools, (QStringList{"ffmpeg", "ffprobe"})); // the archive is gone
            QCOMPARE(argv.value(argv.indexOf(QStringLiteral("--ffmpeg-location")) + 1), w.tools());
            // With the fetched pair the importer asks for separate video and audio, as it does
            // when FFmpeg was already installed.
            QCOMPARE(argv.value(argv.indexOf(QStringLiteral("-f")) + 1),
                     QStringLiteral("bv*[height<=1080][ext=mp4]+ba[ext=m4a]/bv*[height<=1080]+ba/b[height<=1080]/b"));
            QVERIFY(log.contains(QStringLiteral("fetchFfmpeg = ") + w.tools() + QStringLiteral("/ffmpeg")));
            QVERIFY(log.contains(QStringLiteral("zip から取り出した: ffprobe")));
            QStringList texts;
            for (const WebImportProgress &p : seen)
                texts << shown(p);
            QVERIFY(texts.contains(QStringLiteral("ffmpeg を取り出しています…")));
            QVERIFY(texts.contains(QStringLiteral("ffprobe を取り出しています…")));
            // The next import finds the pair where this one left it.
            WebImporter again(w.env());
            QVERIFY(ImportWorld::finish(again.run(kPage, std::nullopt), result));
            // The count is still 1 after the second import, so the pair was found in the tools
            // folder and not fetched again.
            QCOMPARE(site.count(path), 1);
            QCOMPARE(w.fake.argv(2).value(w.fake.argv(2).indexOf(QStringLiteral("--ffmpeg-location")) + 1), w.tools());
            return;
        }
        QVERIFY2(tools.isEmpty(), qPrintable(tools.join(' ')));
        QVERIFY(!argv.contains(QStringLiteral("--ffmpeg-location")));
        // Without the pair the importer falls back to formats that need no merging.
        QVERIFY(argv.contains(QStringLiteral("b[height<=1080]/b")));
        // The filter looks for the start of the message anywhere in a log line, since the rest may
        // hold details.
        QVERIFY2(!log.filter(QStringLiteral("!! ") + error).isEmpty(), qPrintable(log.join('\n')));
        QVERIFY(log.contains(QStringLiteral("fetchFfmpeg = 取れなかった (続ける)")));
    }

    // A transfer that hangs where no limit of its own catches it (curl waiting
    // on a silent host) is ended by the watchdog, and yt-dlp never starts.
    void ffmpegDownloadStalls()
    {
        ImportWorld w;
        w.fake.setMode("ok");
        QVERIFY(QFile::link(QStringLiteral("/usr/bin/curl"), w.bin() + QStringLiteral("/curl")));
        VideoSiteStub site;
        const QByteArray path = kFfmpegRelease + "ffmpeg-build.zip";
        site.paths.insert(path, StubAnswer{200, {}, true});
        qputenv("PALVO_FFMPEG_ARCHIVE_URL", (site.url().toString() + QString::fromUtf8(path)).toUtf8());
        const auto unset = qScopeGuard([] { qunsetenv("PALVO_FFMPEG_ARCHIVE_URL"); });
        WebImporter importer(w.env());
        const QFuture<WebImportResult> run = importer.run(kPage, std::nullopt);
        QVERIFY(QTest::qWaitFor([&] { return site.count(path) == 1; }, 30000));
        // Passing the limit for the first answer ends the built-in transfer. The second request
        // then comes from curl, which does not follow the fake clock.
        w.clock.advanceUs(kDownloadHeadLimitUs); // the built-in transfer gives up, curl waits on
        QVERIFY(QTest::qWaitFor([&] { return site.count(path) == 2; }, 30000));
        // The limit plus one full period guarantees a check later than 180 s after the last
        // progress, wherever the checks happen to fall.
        w.clock.advanceUs(kImportStallUs + kImportWatchdogPeriodUs);
        WebImportResult result;
        QVERIFY(ImportWorld::finish(run, result));
        QCOMPARE(result.error,
                 std::optional<QString>(QStringLiteral("「ffmpeg を取ってくる」のまま 3 分すすみませんでした。\n詳しくは import.log を見てください:\n")
                                        + w.logPath()));
        // A fetch that fails lets the import go on without FFmpeg, but a stall ends the whole
        // import, so yt-dlp is not run.
        QCOMPARE(w.fake.runs(), 0);
        QVERIFY(QDir(w.tools()).entryList(QDir::Files | QDir::Hidden).isEmpty());
    }

    // With no yt-dlp installed and none to fetch, the error must tell the user how to put one in
    // place by hand.
    void noYtDlp()
    {
        ImportWorld w;
        QFile::remove(w.fake.path());
        qputenv("PALVO_TOOLS_BASE_URL", "http://127.0.0.1:1"); // nobody there
        const auto unset = qScopeGuard([] { qunsetenv("PALVO_TOOLS_BASE_URL"); });
        WebImporter importer(w.env());
        WebImportResult result;
        QVERIFY(ImportWorld::finish(importer.run(kPage, std::nullopt), result));
        const QString error = result.error.value_or(QString());
        QVERIFY2(error.startsWith(QStringLiteral("yt-dlp を用意できませんでした。\n")), qPrintable(error));
        // The text ends with the file name to use, the folder to put it in, written with the
        // system's own separators, and the page that offers it.
        QVERIFY2(error.endsWith(QStringLiteral("\n%1 をここに置けば、取ってこずにそれを使います:\n%2\n配っている場所: %3")
                                    .arg(toolFileName(QStringLiteral("yt-dlp")), QDir::toNativeSeparators(w.tools()),
                                         w.env().releasePage)),
                 qPrintable(error));
        QVERIFY(w.logMessages().contains(QStringLiteral("findYtDlp = 見つからない")));
    }
};

// Supplies main with the application object and event loop that futures, processes and transfers
// need. The .moc file is included below because a class with Q_OBJECT is defined in this source
// file and not in a header.
QTEST_MAIN(TestWebImporter)
#include "tst_web_importer.moc"
