/*
 * Reduces an address to a key shared by requests that differ only in ids or query.
 */
#include "request_coordinator.h"

#include <QRegularExpression>
#include <QUrl>

// "/api/videos/42/url?q=light" gives "GET /api/videos/:id/url", as the host and query are dropped.
// Segments of digits, or of at least 16 hex digits and hyphens such as a UUID, count as ids. An
// invalid address is split whole.
QString requestFamilyKey(const QString &url)
{
    static const QRegularExpression digits(QStringLiteral("^\\d+$"));
    static const QRegularExpression longHex(QStringLiteral("^[0-9a-fA-F-]{16,}$"));
    const QUrl parsed(url, QUrl::StrictMode);
    QStringList segments = (parsed.isValid() ? parsed.path() : url).split(QLatin1Char('/'));
    for (QString &segment : segments) {
        if (!segment.isEmpty() && (digits.match(segment).hasMatch() || longHex.match(segment).hasMatch()))
            segment = QStringLiteral(":id");
    }
    return QLatin1String("GET ") + segments.join(QLatin1Char('/'));
}
