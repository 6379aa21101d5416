#pragma once

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

class Clock;
class ClockTimer;
class QFile;
class QNetworkAccessManager;
class QNetworkReply;
class QNetworkRequest;
class QUrl;

// A downloaded program counts only once its partial file passed every check:
// fetched into an exclusive owner-only ".part", checked (owner, size, start,
// SHA-256), then renamed into place and made runnable. Shared by the updater
// and the tool downloads. UI thread, except the file checks (any thread).

// Lower-case hex SHA-256 of a file, or none when it cannot be read.
std::optional<QString> sha256OfFile(const QString &path);

// Outside Windows: whether `path` is a regular file (no link) of this user
// (lstat). Always true on Windows.
bool isOwnRegularFile(const QString &path);

// Runnable and writable by its owner only (no-op on Windows).
bool makeOwnerExecutable(const QString &path);

// Creates `path` anew (a stale one is removed), exclusively and owner-only,
// open for writing. With "XXXXXX" in its name a unique name is made instead,
// for a shared folder. None when it cannot be created; `error` says why.
std::unique_ptr<QFile> createPartFile(const QString &path, QString *error = nullptr);

struct DownloadedFileCheck
{
    qint64 minimumBytes = 0;
    QByteArray magic;              // how the file must begin; empty: anything
    std::optional<QString> sha256; // none: no digest to compare, refused
};

// The first check a file fails, in this order.
enum class DownloadedFileVerdict { ok, missing, notOwn, tooSmall, wrongStart, noDigest, unreadable, digestMismatch };

// Checks only; deleting a refused file is the caller's choice.
DownloadedFileVerdict checkDownloadedFile(const QString &path, const DownloadedFileCheck &check);

enum class PlacedFile { ok, notMoved, notExecutable };

// Renames a checked partial file to `target`, replacing what is there, and
// makes it runnable by its owner. Whatever fails is deleted.
PlacedFile placeDownloadedFile(const QString &part, const QString &target, QString *error = nullptr);

// One GET streamed into an already created partial file. The part is removed
// on failure and on cancel; a complete one is flushed, closed and left for the
// checks.
class PartDownload
{
public:
    enum class Failure { none, status, network, write, noAnswer, idle, redirect, stopped };
    struct Outcome
    {
        Failure failure = Failure::none;
        int status = 0;   // Failure::status
        QString error;    // network or file error text
        bool ok() const { return failure == Failure::none; }
    };

    struct Hooks
    {
        // Limits need a clock; 0: none.
        Clock *clock = nullptr;
        qint64 noAnswerLimitUs = 0; // until the headers
        qint64 idleLimitUs = 0;     // between blocks
        std::function<bool(const QUrl &to)> allowRedirect; // none: the request's policy alone
        std::function<bool()> stopped;                     // checked before each block
        std::function<void(std::optional<qint64> total)> answered; // a 200's length
        std::function<void(qint64 received)> received;             // after each block
        std::function<void(const Outcome &)> done;                 // once; never after cancel()
    };

    PartDownload(std::unique_ptr<QFile> part, Hooks hooks);
    ~PartDownload(); // cancels a running transfer
    PartDownload(const PartDownload &) = delete;
    PartDownload &operator=(const PartDownload &) = delete;

    void start(QNetworkAccessManager &network, const QNetworkRequest &request);
    // Aborts and removes the part; `done` is not called.
    void cancel();

    QString partPath() const { return m_path; }
    QNetworkReply *reply() const;
    qint64 received() const { return m_received; }

private:
    void onAnswered();
    void armIdle();
    void onBlock();
    void onFinished();
    bool writeAll(const QByteArray &block);
    void end(Outcome outcome);
    void stopTransfer();

    std::unique_ptr<QFile> m_file;
    QString m_path;
    Hooks m_hooks;
    QPointer<QNetworkReply> m_reply;
    std::unique_ptr<ClockTimer> m_noAnswer;
    std::unique_ptr<ClockTimer> m_idle;
    qint64 m_received = 0;
    bool m_ended = false;
    QObject m_context; // the context of the reply's handlers
};
