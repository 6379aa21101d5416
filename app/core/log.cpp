/*
 * Writes one tagged message to Qt's debug output, unquoted.
 */
#include "log.h"

#include <QDebug>

void palvoLog(const char *tag, const QString &message)
{
    qDebug().noquote() << QLatin1Char('[') + QLatin1String(tag) + QLatin1String("] ") + message;
}
