/*
 * Writes a time point as UTC text from whole milliseconds and the microseconds left over.
 */
#include "stamp.h"

#include <QDateTime>

QString syncStamp(std::chrono::system_clock::time_point at)
{
    using namespace std::chrono;
    const qint64 us = duration_cast<microseconds>(at.time_since_epoch()).count();
    // Rounds down before 1970 too, keeping micro within 0 to 999: -1 us gives ms -1 and micro 999.
    const qint64 ms = us >= 0 ? us / 1000 : (us - 999) / 1000;
    const int micro = int(us - ms * 1000);
    QString text = QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC).toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz"));
    if (micro != 0)
        text += QStringLiteral("%1").arg(micro, 3, 10, QLatin1Char('0'));
    return text + QLatin1Char('Z');
}

QString syncStampNow() { return syncStamp(std::chrono::system_clock::now()); }
