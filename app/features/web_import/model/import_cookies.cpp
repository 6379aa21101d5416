/*
 * Turns the packed cookie text of an import link back into a cookie file and offers two views of
 * such a file. Unpacking goes from base64url to gzip to UTF-8 text, and the first step that fails
 * supplies the error. The summary and the session filter work on the unpacked text, whose lines
 * are tab-separated with the domain in field 0 and the name in field 5.
 */
#include "import_cookies.h"

#include <QByteArray>
#include <QStringList>

#include <zlib.h>

namespace {

const QString kSessionCookie = QStringLiteral("sessionid");

Result<QByteArray, QString> gunzip(const QByteArray &packed)
{
    // Adding 16 to the window bits makes zlib accept only a gzip wrapper. After this succeeds,
    // each way out has to call inflateEnd, or the inflate state leaks.
    z_stream z{};
    if (inflateInit2(&z, 16 + MAX_WBITS) != Z_OK)
        return failure(QStringLiteral("gzip を開けません"));
    z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(packed.data()));
    z.avail_in = uInt(packed.size());
    QByteArray out;
    char buffer[16384];
    int rc = Z_OK;
    while (rc != Z_STREAM_END) {
        z.next_out = reinterpret_cast<Bytef *>(buffer);
        z.avail_out = sizeof buffer;
        rc = inflate(&z, Z_NO_FLUSH);
        if (rc != Z_OK && rc != Z_STREAM_END) {
            inflateEnd(&z);
            return failure(QStringLiteral("Cookie を戻せません: gzip が壊れています"));
        }
        out.append(buffer, qsizetype(sizeof buffer - z.avail_out));
        // Checked after each chunk of up to 16 KiB, so a small input that expands enormously is
        // dropped at most one buffer past the limit.
        if (out.size() > kMaxCookieFileBytes) {
            inflateEnd(&z);
            return failure(QStringLiteral("Cookie を戻せません: 1 MiB を超えています"));
        }
        // Input used up with room left in the buffer means the stream stopped before its end
        // marker. A full buffer may still have output pending, so that case goes round again.
        if (rc == Z_OK && z.avail_in == 0 && z.avail_out != 0) {
            inflateEnd(&z);
            return failure(QStringLiteral("Cookie を戻せません: gzip が途中で切れています"));
        }
    }
    inflateEnd(&z);
    return out;
}

QStringList cookieLines(const QString &text)
{
    QStringList lines;
    for (const QString &line : text.split(QLatin1Char('\n'))) {
        QString l = line;
        if (l.endsWith(QLatin1Char('\r')))
            l.chop(1);
        if (!l.trimmed().isEmpty() && !l.startsWith(QLatin1Char('#')))
            lines << l;
    }
    return lines;
}

} // namespace

Result<QString, QString> unpackCookies(const QString &packed)
{
    QByteArray base64 = packed.trimmed().toLatin1();
    // Padding is stripped and rebuilt so that both spellings reach the strict decoder alike: six
    // characters gain two "=", eight gain none.
    while (base64.endsWith('='))
        base64.chop(1);
    while (base64.size() % 4 != 0)
        base64.append('=');
    const auto decoded = QByteArray::fromBase64Encoding(
        base64, QByteArray::Base64UrlEncoding | QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        return failure(QStringLiteral("Cookie を戻せません: base64url ではありません"));
    const Result<QByteArray, QString> text = gunzip(*decoded);
    if (!text.ok())
        return failure(text.error());
    return QString::fromUtf8(text.value());
}

QString cookieSummary(const QString &cookieFile)
{
    const QStringList lines = cookieLines(cookieFile);
    QStringList names;
    for (const QString &line : lines) {
        const QStringList fields = line.split(QLatin1Char('\t'));
        names << (fields.size() < 6 ? QStringLiteral("?") : fields[0] + QLatin1Char('/') + fields[5]);
    }
    return QStringLiteral("Cookie %1 件: ").arg(lines.size()) + names.join(QStringLiteral(", "));
}

std::optional<QString> withoutSessionCookie(const QString &cookieFile)
{
    QStringList kept;
    bool dropped = false;
    // Splits the whole text instead of using cookieLines, so comments and blank lines between
    // cookies survive.
    for (const QString &line : cookieFile.split(QLatin1Char('\n'))) {
        const QStringList fields = line.split(QLatin1Char('\t'));
        QString name = fields.size() > 5 ? fields[5] : QString();
        // With CRLF line ends the name carries the "\r" when it is the last field, and would not
        // match without this.
        if (name.endsWith(QLatin1Char('\r')))
            name.chop(1);
        if (fields.size() > 5 && name == kSessionCookie) {
            dropped = true;
            continue;
        }
        kept << line;
    }
    if (!dropped)
        return std::nullopt;
    // The split leaves an empty last element after a final newline. Trimming it keeps the result
    // at exactly one closing newline.
    while (!kept.isEmpty() && kept.last().isEmpty())
        kept.removeLast();
    return kept.join(QLatin1Char('\n')) + QLatin1Char('\n');
}
