#pragma once

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtGlobal>

#include <zlib.h>

// A stand-in for yt-dlp: a shell script that records each run (arguments, working
// folder, cookie file and its mode) in its own folder and behaves as the file
// "mode" (or "mode.<run>") says:
//   ok        progress lines, a clip written next to -o, its path in the result file
//   mixed     as ok, but the result file also holds blank lines and a missing path
//   fail <code> <error text>
//   hang      a progress line, then waits on a child of its own group
//   badversion / hangversion   "--version" fails / never answers
inline const char kFakeYtDlp[] = R"sh(#!/bin/sh
PATH=/usr/bin:/bin
here=$(cd "$(dirname "$0")" && pwd)
if [ "$1" = "--version" ]; then
  echo $$ > "$here/probe.pid"
  case "$(cat "$here/mode" 2>/dev/null)" in
    badversion) exit 3;;
    hangversion) sleep 1000 & wait; exit 0;;
  esac
  echo 2026.01.01; exit 0
fi
n=$(( $(cat "$here/runs" 2>/dev/null || echo 0) + 1 )); echo $n > "$here/runs"
mode=$(cat "$here/mode.$n" 2>/dev/null || cat "$here/mode" 2>/dev/null)
: > "$here/argv.$n"; for a in "$@"; do printf '%s\n' "$a" >> "$here/argv.$n"; done
pwd > "$here/cwd.$n"
result=""; out=""
while [ $# -gt 0 ]; do
  case "$1" in
    --print-to-file) result="$3"; shift 3;;
    -o) out="$2"; shift 2;;
    --cookies) stat -c %a "$2" > "$here/cookiemode.$n"; cp "$2" "$here/cookies.$n"; shift 2;;
    --) shift; break;;
    *) shift;;
  esac
done
inbox=$(dirname "$out")
set -- $mode
case "$1" in
  ok|mixed)
    echo "[youtube] clip: Downloading webpage"
    echo "[download] Destination: $inbox/clip [clip].mp4"
    echo "[download]  45.6% of 10.00MiB"
    echo "[download] 100% of 10.00MiB"
    printf 'video' > "$inbox/clip [clip].mp4"
    if [ "$1" = mixed ]; then
      printf '\n%s\n  \n%s\n' "$inbox/gone.mp4" "$inbox/clip [clip].mp4" > "$result"
    else
      printf '%s\n' "$inbox/clip [clip].mp4" > "$result"
    fi
    exit 0;;
  fail)
    code=$2; shift 2; echo "$*" >&2; exit $code;;
  hang)
    echo "[download]   1.0% of 10.00MiB"
    sleep 1000 &
    echo $! > "$here/child.pid"
    wait; exit 0;;
esac
exit 0
)sh";

class FakeYtDlp
{
public:
    // In `folder` (made when missing).
    explicit FakeYtDlp(const QString &folder) : m_folder(folder)
    {
        QDir().mkpath(folder);
        QFile script(path());
        script.open(QIODevice::WriteOnly | QIODevice::Truncate);
        script.write(kFakeYtDlp);
        script.close();
        script.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }
    QString path() const { return QDir(m_folder).filePath(QStringLiteral("yt-dlp")); }
    void setMode(const QByteArray &mode, int run = 0) const
    {
        write(run ? QStringLiteral("mode.%1").arg(run) : QStringLiteral("mode"), mode);
    }
    int runs() const { return read(QStringLiteral("runs")).trimmed().toInt(); }
    QStringList argv(int run) const
    {
        QStringList lines = QString::fromUtf8(read(QStringLiteral("argv.%1").arg(run))).split(QLatin1Char('\n'));
        if (!lines.isEmpty() && lines.last().isEmpty())
            lines.removeLast();
        return lines;
    }
    QString cwd(int run) const { return QString::fromUtf8(read(QStringLiteral("cwd.%1").arg(run))).trimmed(); }
    QString cookieMode(int run) const { return QString::fromUtf8(read(QStringLiteral("cookiemode.%1").arg(run))).trimmed(); }
    QString cookies(int run) const { return QString::fromUtf8(read(QStringLiteral("cookies.%1").arg(run))); }
    qint64 pidIn(const QString &name) const { return read(name).trimmed().toLongLong(); }

private:
    QByteArray read(const QString &name) const
    {
        QFile f(QDir(m_folder).filePath(name));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    void write(const QString &name, const QByteArray &bytes) const
    {
        QFile f(QDir(m_folder).filePath(name));
        f.open(QIODevice::WriteOnly | QIODevice::Truncate);
        f.write(bytes);
    }
    QString m_folder;
};

// gzip, as a browser extension packs a cookie file for the link.
inline QByteArray gzipped(const QByteArray &data)
{
    z_stream z{};
    deflateInit2(&z, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
    QByteArray out(int(deflateBound(&z, uLong(data.size()))) + 32, Qt::Uninitialized);
    z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(data.data()));
    z.avail_in = uInt(data.size());
    z.next_out = reinterpret_cast<Bytef *>(out.data());
    z.avail_out = uInt(out.size());
    deflate(&z, Z_FINISH);
    out.resize(qsizetype(z.total_out));
    deflateEnd(&z);
    return out;
}

inline QString packCookies(const QByteArray &file, bool padded)
{
    QByteArray::Base64Options options = QByteArray::Base64UrlEncoding;
    if (!padded)
        options |= QByteArray::OmitTrailingEquals;
    return QString::fromLatin1(gzipped(file).toBase64(options));
}

// Gone, or a zombie nobody has reaped yet.
inline bool processGone(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return true;
    const QByteArray line = stat.readAll();
    const qsizetype close = line.lastIndexOf(')');
    return close >= 0 && line.size() > close + 2 && line.at(close + 2) == 'Z';
}
