#include "media_copy.h"

#include "core/log.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>

namespace {

constexpr char kMediaCopyLogTag[] = "Library";
const QString kStagedSuffix = QStringLiteral(".adding");

// The media folder is shared by the accounts of the device: a copy carries its
// account in its suffix (".adding-<hash of the account>"), so that one
// account's start never sweeps another's copy. The device's own (signed-out)
// copies keep the bare suffix.
QString suffixOf(const QString &owner)
{
    if (owner.isEmpty())
        return kStagedSuffix;
    return kStagedSuffix + QLatin1Char('-')
        + QString::fromLatin1(QCryptographicHash::hash(owner.toUtf8(), QCryptographicHash::Sha1).toHex().left(12));
}

QString stagedNameOf(const QString &finalName, const QString &suffix)
{
    return QLatin1Char('.') + finalName + suffix;
}

// The final name a staged file stands for; empty when it is not one.
QString finalNameOf(const QString &stagedName, const QString &suffix)
{
    if (!stagedName.startsWith(QLatin1Char('.')) || !stagedName.endsWith(suffix)
        || stagedName.size() <= suffix.size() + 1)
        return {};
    return stagedName.mid(1, stagedName.size() - 1 - suffix.size());
}

// The stem cut so that the staged name (a dot, the stem, `rest`) fits in the
// 255 bytes a file system gives a name: a family's 250-byte name still copies.
QString fittedStem(const QString &stem, const QString &rest, const QString &suffix)
{
    constexpr qsizetype kMaxNameBytes = 255;
    const qsizetype room = kMaxNameBytes - 1 - rest.toUtf8().size() - suffix.toUtf8().size();
    QString fitted = stem;
    while (!fitted.isEmpty() && fitted.toUtf8().size() > room) {
        fitted.chop(1);
        if (!fitted.isEmpty() && fitted.back().isHighSurrogate())
            fitted.chop(1);
    }
    return fitted;
}

DbError fileError(int error, const QString &detail)
{
    if (error == ENOSPC || error == EDQUOT)
        return DbError::noSpace(detail);
    if (error == EACCES || error == EPERM || error == EROFS)
        return DbError::notAllowed(detail);
    return DbError{-1, detail};
}

} // namespace

Result<StagedCopy, DbError> stageCopy(const QString &source, const QString &folder, const QString &owner,
                                      const std::atomic<bool> *stop)
{
    const QString suffix = suffixOf(owner);
    const auto stopped = [stop] { return stop && stop->load(); };
    errno = 0;
    if (!QDir().mkpath(folder))
        return failure(fileError(errno, QStringLiteral("cannot create ") + folder));
    const QString name = QFileInfo(source).fileName();
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    const QString stem = dot < 0 ? name : name.left(dot);
    const QString ext = dot < 0 ? QString() : name.mid(dot);
    QFile in(source);
    if (!in.open(QIODevice::ReadOnly))
        return failure(DbError{-1, QStringLiteral("cannot open %1: %2").arg(source, in.errorString())});
    const QDir dir(folder);
    for (qint64 n = 0;; ++n) {
        const QString rest = n == 0 ? ext : QLatin1Char('_') + QString::number(n) + ext;
        const QString candidate = fittedStem(stem, rest, suffix) + rest;
        if (QFileInfo::exists(dir.filePath(candidate)))
            continue;
        // NewOnly claims the staged name atomically, so two runs never pick the same one.
        StagedCopy copy{dir.filePath(stagedNameOf(candidate, suffix)), dir.filePath(candidate)};
        QFile out(copy.staged);
        errno = 0;
        if (!out.open(QIODevice::WriteOnly | QIODevice::NewOnly | QIODevice::Unbuffered)) {
            const int why = errno;
            // Taken by another run (it may be gone again by now: named or given up).
            if (why == EEXIST || QFileInfo::exists(copy.staged))
                continue;
            return failure(fileError(why, QStringLiteral("cannot create %1: %2").arg(copy.staged, out.errorString())));
        }
        // Another run may have named its copy between the look above and the claim.
        if (QFileInfo::exists(copy.finalPath)) {
            out.remove();
            continue;
        }
        QByteArray chunk;
        while (!(chunk = in.read(1 << 20)).isEmpty()) {
            if (stopped()) {
                out.remove();
                return failure(DbError{-1, QStringLiteral("stopped copying ") + source});
            }
            errno = 0;
            if (out.write(chunk) != chunk.size()) {
                const int why = out.error() == QFileDevice::ResourceError ? ENOSPC : errno;
                const QString error = out.errorString();
                out.remove();
                return failure(fileError(why, QStringLiteral("cannot write %1: %2").arg(copy.staged, error)));
            }
        }
        if (in.error() != QFileDevice::NoError) {
            out.remove();
            return failure(DbError{-1, QStringLiteral("cannot read %1: %2").arg(source, in.errorString())});
        }
        return copy;
    }
}

bool publishCopy(const StagedCopy &copy)
{
    if (QFile::rename(copy.staged, copy.finalPath))
        return true;
    palvoLog(kMediaCopyLogTag, QStringLiteral("could not give the copy its name: ") + copy.finalPath);
    return false;
}

int sweepStagedCopies(const QString &folder, const QString &owner,
                      const std::function<bool(const QString &path)> &filed)
{
    const QDir dir(folder);
    const QString suffix = suffixOf(owner);
    int removed = 0;
    const QStringList staged = dir.entryList({QLatin1Char('.') + QStringLiteral("*") + suffix},
                                             QDir::Files | QDir::Hidden | QDir::System);
    for (const QString &name : staged) {
        const QString finalName = finalNameOf(name, suffix);
        if (finalName.isEmpty())
            continue;
        const StagedCopy copy{dir.filePath(name), dir.filePath(finalName)};
        if (!QFileInfo::exists(copy.finalPath) && filed(copy.finalPath) && publishCopy(copy))
            continue;
        if (QFile::remove(copy.staged))
            ++removed;
        else
            palvoLog(kMediaCopyLogTag, QStringLiteral("could not remove a copy left unfinished: ") + copy.staged);
    }
    if (!staged.isEmpty())
        palvoLog(kMediaCopyLogTag, QStringLiteral("copies left unfinished: %1, removed: %2").arg(staged.size()).arg(removed));
    return removed;
}
