/*
 * Builds the command line for a yt-dlp run and turns what the program prints back into values and
 * texts the import can show. The arguments are made before the run, progress is read from one
 * output line at a time, and the failure text is put together afterwards from the exit code and
 * the error output. Nothing is remembered between calls.
 */
#include "yt_dlp_text.h"

#include "features/web_import/model/web_import_tools.h"

#include <QFileInfo>
#include <QRegularExpression>

#include <cmath>

namespace {

// Trimming the whole text first drops blank lines at its end, so the loop normally returns on its
// first step. Text that is blank throughout gives an empty string.
QString lastNonBlankLine(const QString &text)
{
    const QStringList lines = text.trimmed().split(QLatin1Char('\n'));
    for (auto it = lines.crbegin(); it != lines.crend(); ++it)
        if (!it->trimmed().isEmpty())
            return it->trimmed();
    return {};
}

} // namespace

std::optional<WebImportProgress> progressFromLine(const QString &line)
{
    // By hand rather than with regular expressions: yt-dlp prints a line per update.
    static const QString download = QStringLiteral("[download]");
    using Step = WebImportProgress::Step;
    const QStringView view(line);
    bool tagged = false; // a download, merge or audio tag without a percentage
    for (qsizetype at = view.indexOf(u'['); at >= 0; at = view.indexOf(u'[', at + 1)) {
        const QStringView tail = view.mid(at);
        if (!tail.startsWith(download)) {
            tagged = tagged || tail.startsWith(u"[Merger]") || tail.startsWith(u"[ExtractAudio]");
            continue;
        }
        tagged = true;
        qsizetype i = download.size();
        while (i < tail.size() && tail.at(i).isSpace())
            ++i;
        const qsizetype digits = i;
        while (i < tail.size() && ((tail.at(i) >= u'0' && tail.at(i) <= u'9') || tail.at(i) == u'.'))
            ++i;
        // A percentage needs white space after the tag, then digits or points, then a percent sign
        // right behind them. Otherwise the scan moves on to the next bracket, with `tagged` still
        // set.
        if (digits == download.size() || digits == i || i >= tail.size() || tail.at(i) != u'%')
            continue;
        // Digits with at most one point; anything else ("1.2.3") is no number.
        double value = 0;
        // Zero means no point has been seen; after the point it holds the weight of the last digit
        // read. In "[download]  42.5%" the digits give 42, the point sets it to 1, and the 5
        // lowers it to 0.1 and adds 0.5. The result is percent 43 and ratio 0.425.
        double scale = 0;
        bool ok = false;
        for (qsizetype k = digits; k < i; ++k) {
            const char16_t c = tail.at(k).unicode();
            if (c == u'.') {
                if (scale != 0) {
                    ok = false;
                    break;
                }
                scale = 1;
                continue;
            }
            ok = true;
            if (scale == 0) {
                value = value * 10 + (c - u'0');
            } else {
                scale /= 10;
                value += (c - u'0') * scale;
            }
        }
        // A lone point, a second point or a number too large for a double still tells that a
        // download is going on, so the step is reported without a number.
        if (!ok || !std::isfinite(value))
            return WebImportProgress{.step = Step::downloading};
        return WebImportProgress{.step = Step::downloading, .percent = qRound64(value), .ratio = value / 100.0};
    }
    if (tagged)
        return WebImportProgress{.step = Step::merging};
    return std::nullopt;
}

QString importFailureText(int exitCode, const QString &errorOutput, const std::optional<QString> &lastError,
                          const QString &logPath)
{
    static const QRegularExpression noFfmpeg(QStringLiteral("ffmpeg (is )?not (installed|available|found)"));
    const QString lower = errorOutput.toLower();
    const QString last = lastNonBlankLine(errorOutput);
    const QString tail = last.isEmpty() ? QString() : QStringLiteral("\n\n-- yt-dlp --\n") + last;
    const QString logPart = logPath.isEmpty() ? QString() : QStringLiteral("\n\n経過: ") + logPath;
    const auto has = [&lower](const char *s) { return lower.contains(QLatin1String(s)); };
    // When several phrases occur, the order of these checks decides which text is given. They
    // search the whole lowercased output, while the quoted tail keeps its original case.
    if (has("login required") || has("requested content is not available") || has("rate-limit")
        || has("empty media response"))
        return QStringLiteral("ログインが要るか、見られない投稿のようです。\n"
                              "ブラウザでその投稿が見えているか確かめて、もう一度試してください。")
               + tail + logPart;
    if (has("unsupported url"))
        return QStringLiteral("このページからは取り込めません。投稿そのもののページで試してください。") + tail + logPart;
    // `lastError` is used in this branch alone. It is joined outside the arg call, so a "%1"
    // inside it stays as it is.
    if (noFfmpeg.match(lower).hasMatch() || has("requested merging of multiple formats but ffmpeg"))
        return QStringLiteral("ffmpeg を用意できませんでした。")
               + (lastError ? QStringLiteral("\n") + *lastError : QString())
               + QStringLiteral("\n自分で入れることもできます（%1 と %2 を同じフォルダに置いて PATH に通す）。")
                     .arg(toolFileName(QStringLiteral("ffmpeg")), toolFileName(QStringLiteral("ffprobe")))
               + tail + logPart;
    return QStringLiteral("取り込めませんでした (code %1)").arg(exitCode) + tail + logPart;
}

QStringList ytDlpArguments(const QString &url, const QString &inbox, const QString &resultFile,
                           const std::optional<QString> &ffmpeg, const std::optional<QString> &cookieFile)
{
    // --print-to-file takes two values, the template and the file, so those entries must stay
    // together. The -f alternatives are tried from left to right; without ffmpeg the list names
    // only formats that come as one file, because joining separate video and audio needs it.
    QStringList args{QStringLiteral("--no-playlist"),
                     QStringLiteral("--force-overwrites"),
                     QStringLiteral("--no-continue"),
                     QStringLiteral("--newline"),
                     QStringLiteral("--no-color"),
                     QStringLiteral("--windows-filenames"),
                     QStringLiteral("--print-to-file"),
                     QStringLiteral("after_move:filepath"),
                     resultFile,
                     QStringLiteral("-f"),
                     ffmpeg ? QStringLiteral("bv*[height<=1080][ext=mp4]+ba[ext=m4a]/bv*[height<=1080]+ba/b[height<=1080]/b")
                            : QStringLiteral("b[height<=1080]/b"),
                     QStringLiteral("--merge-output-format"),
                     QStringLiteral("mp4"),
                     QStringLiteral("-o"),
                     inbox + QStringLiteral("/%(title).80B [%(id)s].%(ext)s")};
    if (ffmpeg)
        args << QStringLiteral("--ffmpeg-location") << QFileInfo(*ffmpeg).absolutePath();
    if (cookieFile)
        args << QStringLiteral("--cookies") << *cookieFile;
    // Whatever follows the double dash is read as an address, even when it starts with a dash, so
    // new options belong above this line.
    args << QStringLiteral("--") << url;
    return args;
}
