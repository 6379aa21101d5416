#include "seams.h"

#include "core/db/app_database.h"
#include "core/log.h"

#include <QRegularExpression>

std::optional<QString> ShareTokenSeam::extractToken(const QString &text) const
{
    static const QRegularExpression join(QStringLiteral("^palvo://join/([A-Za-z0-9_\\-]+)"));
    static const QRegularExpression share(QStringLiteral("/s/([A-Za-z0-9_\\-]+)"));
    static const QRegularExpression bare(QStringLiteral("^[A-Za-z0-9_\\-]{6,40}$"));
    const QString trimmed = text.trimmed();
    for (const QRegularExpression *re : {&join, &share}) {
        const QRegularExpressionMatch m = re->match(trimmed);
        if (m.hasMatch())
            return m.captured(1);
    }
    if (bare.match(trimmed).hasMatch())
        return trimmed;
    return std::nullopt;
}

QFuture<void> WriteDrainSeam::drain()
{
    AppDatabase *db = AppDatabase::current();
    if (!db || db->isClosed())
        return QtFuture::makeReadyFuture();
    // The queue is first in, first out: an empty job finishes after every earlier one.
    return db->run([](SqlSession &) { return true; }).then([](auto) {});
}
