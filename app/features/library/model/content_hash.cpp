/*
 * Builds a file's identity from its size and a hash of its opening bytes. Reading only a prefix
 * keeps long files cheap, and the size tells apart files that begin alike but differ in length.
 */
#include "content_hash.h"

#include <QFile>
#include <QtConcurrent/QtConcurrentRun>

#include <openssl/evp.h>

QuickContentHash quickContentHash(const QString &path, qint64 maxReadChunk)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return failure(QStringLiteral("cannot open %1: %2").arg(path, file.errorString()));
    const qint64 length = file.size();
    const qint64 wanted = qMin(length, kQuickHashPrefixBytes);
    QByteArray prefix(wanted, Qt::Uninitialized);
    qint64 have = 0;
    // One read may return less than asked; keep going until the prefix is in.
    while (have < wanted) {
        // With 1000 bytes wanted and a cap of 400, the reads ask for 400, 400 and 200.
        const qint64 ask = maxReadChunk > 0 ? qMin(maxReadChunk, wanted - have) : wanted - have;
        const qint64 got = file.read(prefix.data() + have, ask);
        if (got < 0)
            return failure(QStringLiteral("cannot read %1: %2").arg(path, file.errorString()));
        // The file got shorter after its size was taken. Going on would loop forever, and stopping
        // quietly would hash uninitialized bytes.
        if (got == 0)
            return failure(QStringLiteral("%1 ended after %2 of %3 bytes").arg(path).arg(have).arg(wanted));
        have += got;
    }
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int digestLength = 0;
    if (EVP_Digest(prefix.constData(), size_t(prefix.size()), digest, &digestLength, EVP_sha256(), nullptr) != 1)
        return failure(QStringLiteral("SHA-256 failed for ") + path);
    const QByteArray hex = QByteArray(reinterpret_cast<const char *>(digest), int(digestLength)).toHex();
    return QString::number(length) + QLatin1Char('-') + QString::fromLatin1(hex);
}

QFuture<QuickContentHash> computeQuickContentHash(const QString &path)
{
    // The path is captured by value because the caller's string may be gone before the task runs.
    return QtConcurrent::run([path] { return quickContentHash(path); });
}
