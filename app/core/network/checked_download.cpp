/*
 * Streams one HTTP answer into a part file, then checks that file and moves it to its final name.
 * Bytes go from the reply's signals through onBlock() and writeAll() to disk, and every way a
 * running transfer finishes meets in end() or cancel(), where `m_ended` lets just the first one
 * act. The caller is expected to go in order: createPartFile(), PartDownload,
 * checkDownloadedFile(), then placeDownloadedFile(), which repeats none of the checks.
 */
#include "checked_download.h"

#include "core/time/clock.h"

#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTemporaryFile>

std::optional<QString> sha256OfFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    QCryptographicHash hash(QCryptographicHash::Sha256);
    // Reads the device through to its end in pieces, so a large file is not held in memory. An
    // empty file still has a digest; none means that opening or reading failed.
    if (!hash.addData(&file))
        return std::nullopt;
    return QString::fromLatin1(hash.result().toHex());
}

std::unique_ptr<QFile> createPartFile(const QString &path, QString *error)
{
    constexpr QFileDevice::Permissions ownerOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
    std::unique_ptr<QFile> file;
    bool opened = false;
    // Just the last path component counts: a folder with "XXXXXX" in its name does not select the
    // unique-name branch.
    if (QFileInfo(path).fileName().contains(QLatin1String("XXXXXX"))) {
        auto unique = std::make_unique<QTemporaryFile>(path);
        unique->setAutoRemove(false); // removed by whoever gives it up
        opened = unique->open();      // exclusive, owner-only
        file = std::move(unique);
    } else {
        // The result can be ignored: if the old file stays, NewOnly makes the open below fail and
        // its error is reported. The permissions go in with the creation, so the file never exists
        // with wider ones.
        QFile::remove(path);
        file = std::make_unique<QFile>(path);
        opened = file->open(QIODevice::WriteOnly | QIODevice::NewOnly, ownerOnly);
    }
    if (!opened) {
        if (error)
            *error = file->errorString();
        return nullptr;
    }
    return file;
}

// Cheap checks come first and hashing the whole file last. A size equal to `minimumBytes` passes.
DownloadedFileVerdict checkDownloadedFile(const QString &path, const DownloadedFileCheck &check)
{
    const QFileInfo info(path);
    if (!info.isFile())
        return DownloadedFileVerdict::missing;
    if (!isOwnRegularFile(path))
        return DownloadedFileVerdict::notOwn;
    if (info.size() < check.minimumBytes)
        return DownloadedFileVerdict::tooSmall;
    if (!check.magic.isEmpty()) {
        QFile file(path);
        // A file shorter than the magic fails here too: the read returns fewer bytes, which cannot
        // equal it.
        if (!file.open(QIODevice::ReadOnly) || file.read(check.magic.size()) != check.magic)
            return DownloadedFileVerdict::wrongStart;
    }
    if (!check.sha256)
        return DownloadedFileVerdict::noDigest;
    const std::optional<QString> digest = sha256OfFile(path);
    if (!digest)
        return DownloadedFileVerdict::unreadable;
    // Ours is lower-case hex, the expected one may be upper-case: "AB12" equals "ab12".
    if (digest->compare(*check.sha256, Qt::CaseInsensitive) != 0)
        return DownloadedFileVerdict::digestMismatch;
    return DownloadedFileVerdict::ok;
}

PlacedFile placeDownloadedFile(const QString &part, const QString &target, QString *error)
{
    QFile file(part);
    // QFile::rename() does not overwrite, so an existing target has to go first.
    QFile::remove(target);
    if (!file.rename(target)) {
        if (error)
            *error = file.errorString();
        QFile::remove(part);
        return PlacedFile::notMoved;
    }
    // Done after the rename, so the file becomes runnable only under its final name.
    if (!makeOwnerExecutable(target)) {
        QFile::remove(target);
        return PlacedFile::notExecutable;
    }
    return PlacedFile::ok;
}

// `m_file` is declared before `m_path`, so the name is read from the member already filled. The
// copy is needed because end() drops the file while partPath() must still name it for the checks.
PartDownload::PartDownload(std::unique_ptr<QFile> part, Hooks hooks)
    : m_file(std::move(part)), m_path(m_file ? m_file->fileName() : QString()), m_hooks(std::move(hooks))
{
}

PartDownload::~PartDownload()
{
    cancel();
}

QNetworkReply *PartDownload::reply() const
{
    return m_reply;
}

// Call once, with a part that was really created: the handlers write to `m_file` without testing
// it.
void PartDownload::start(QNetworkAccessManager &network, const QNetworkRequest &request)
{
    QNetworkReply *reply = network.get(request);
    m_reply = reply;
    if (m_hooks.clock && m_hooks.noAnswerLimitUs > 0)
        m_noAnswer = m_hooks.clock->singleShot(m_hooks.noAnswerLimitUs, [this] { end({Failure::noAnswer, 0, {}}); });
    // Every handler's context is this download's own: none runs once it is gone.
    if (m_hooks.allowRedirect)
        QObject::connect(reply, &QNetworkReply::redirected, &m_context, [this, reply](const QUrl &to) {
            // Under Qt's user-verified redirect policy the reply waits for redirectAllowed()
            // before it follows.
            if (!m_hooks.allowRedirect(to))
                end({Failure::redirect, 0, {}});
            else
                Q_EMIT reply->redirectAllowed();
        });
    QObject::connect(reply, &QNetworkReply::metaDataChanged, &m_context, [this] { onAnswered(); });
    QObject::connect(reply, &QNetworkReply::readyRead, &m_context, [this] { onBlock(); });
    QObject::connect(reply, &QNetworkReply::finished, &m_context, [this] { onFinished(); });
    // Its manager went first.
    QObject::connect(reply, &QObject::destroyed, &m_context,
                     [this] { end({Failure::network, 0, QStringLiteral("the transfer was dropped")}); });
}

void PartDownload::onAnswered()
{
    const int status = m_reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    // Headers arrive for each hop, so the no-answer limit keeps running until a final status.
    if (status >= 300 && status < 400)
        return; // followed
    m_noAnswer.reset();
    if (status != 200)
        return end({Failure::status, status, {}});
    const QVariant length = m_reply->header(QNetworkRequest::ContentLengthHeader);
    if (m_hooks.answered)
        m_hooks.answered(length.isValid() ? std::optional<qint64>(length.toLongLong()) : std::nullopt);
    // The hook may have called cancel(); arming now would start a timer for a transfer that is
    // over.
    if (m_ended)
        return;
    armIdle();
}

void PartDownload::armIdle()
{
    // Replaces the timer before it, so the limit counts from the latest block and not from the
    // start.
    if (m_hooks.clock && m_hooks.idleLimitUs > 0)
        m_idle = m_hooks.clock->singleShot(m_hooks.idleLimitUs, [this] { end({Failure::idle, 0, {}}); });
}

bool PartDownload::writeAll(const QByteArray &block)
{
    // A short write counts as failure. The download has then already ended and the file is gone,
    // so callers must return at once.
    if (m_file->write(block) == block.size())
        return true;
    end({Failure::write, 0, m_file->errorString()});
    return false;
}

void PartDownload::onBlock()
{
    if (m_hooks.stopped && m_hooks.stopped())
        return end({Failure::stopped, 0, {}});
    const QByteArray block = m_reply->readAll();
    if (block.isEmpty() || !writeAll(block))
        return;
    m_received += block.size();
    armIdle();
    if (m_hooks.received)
        m_hooks.received(m_received);
}

void PartDownload::onFinished()
{
    const int status = m_reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    // Looked at before error(), because Qt also reports an HTTP error status as a network error: a
    // 404 ends as `status` with 404, not as `network`. 0 means no HTTP status came.
    if (status != 0 && status != 200)
        return end({Failure::status, status, {}});
    if (m_reply->error() != QNetworkReply::NoError)
        return end({Failure::network, 0, m_reply->errorString()});
    // Takes what no readyRead handler has read yet. Often this is empty, and writing zero bytes
    // succeeds.
    const QByteArray rest = m_reply->readAll();
    if (!writeAll(rest))
        return;
    m_received += rest.size();
    if (!rest.isEmpty() && m_hooks.received)
        m_hooks.received(m_received);
    // The hook above may have cancelled, which leaves `m_file` null for the flush.
    if (m_ended)
        return;
    // QFile buffers writes, so a full disk may show up only here.
    if (!m_file->flush())
        return end({Failure::write, 0, m_file->errorString()});
    end({Failure::none, 0, {}});
}

void PartDownload::stopTransfer()
{
    m_noAnswer.reset();
    m_idle.reset();
    if (QNetworkReply *reply = m_reply) {
        // Order matters: abort() emits finished() at once, so the handlers are cut off before it,
        // or onFinished() would run again during the stop. If the reply was destroyed first, the
        // QPointer is already null and this block is skipped.
        m_reply = nullptr;
        reply->disconnect();
        reply->abort();
        reply->deleteLater();
    }
}

void PartDownload::end(Outcome outcome)
{
    if (std::exchange(m_ended, true))
        return;
    stopTransfer();
    if (m_file) {
        m_file->close();
        if (!outcome.ok())
            m_file->remove();
        m_file.reset(); // a temporary file's descriptor stays open until then
    }
    // `done` may destroy this object: nothing after it.
    if (const auto done = m_hooks.done)
        done(outcome);
}

// After a successful end() this does nothing, so destroying a finished download keeps its file.
void PartDownload::cancel()
{
    if (std::exchange(m_ended, true))
        return;
    stopTransfer();
    if (m_file) {
        m_file->close();
        m_file->remove();
        m_file.reset();
    }
}
