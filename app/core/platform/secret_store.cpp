/*
 * Keeps secrets by key in a JSON file, the OS keychain or memory. The system store tries the
 * keychain first and falls back to the file store it owns, calling readNow and writeNow from the
 * keychain callbacks. A write's answer names the backend that took the value; passed back as the
 * read hint, that name decides whether a keychain error is reported or the file is consulted.
 * Without keychain support compiled in, the system store uses the file alone. File and memory work
 * is finished before their futures are returned.
 */
#include "secret_store.h"

#include "standard_folders.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPromise>
#include <QTemporaryFile>

#include <filesystem>

#ifdef PALVO_HAVE_QTKEYCHAIN
#include <qt6keychain/keychain.h>
#endif

namespace {
// Wraps a result that is already known, so synchronous stores fit the future-based interface.
QFuture<SecretResult> ready(SecretResult r) { return QtFuture::makeReadyFuture(std::move(r)); }
SecretError failed(const QString &backend, const QString &message) { return {backend, message}; }
// An entry without a secret is still a success: a read uses it for a missing key, and writes and
// removes have no value to return.
SecretEntry found(const QString &backend, std::optional<QString> secret = std::nullopt)
{
    return {backend, std::move(secret)};
}
} // namespace

// ---- file

SecretResult FileSecretStore::readNow(const QString &key) const
{
    QFile file(m_path);
    // A file that does not exist yet counts as an empty store, not as an error.
    if (!file.exists())
        return found(QStringLiteral("file"));
    if (!file.open(QIODevice::ReadOnly))
        return failed(QStringLiteral("file"), file.errorString());
    QJsonParseError parseError{};
    const QJsonDocument doc = QJsonDocument::fromJson(file.readAll(), &parseError);
    if (!doc.isObject())
        return failed(QStringLiteral("file"), QStringLiteral("unreadable secret file"));
    // A missing key gives an undefined value, which is not a string, so it reads as no entry, just
    // like a number or an object would.
    const QJsonValue value = doc.object().value(key);
    return found(QStringLiteral("file"), value.isString() ? std::optional<QString>(value.toString()) : std::nullopt);
}

// Loads the entries, changes one key and replaces the whole file; nullopt as the value removes the
// key.
SecretResult FileSecretStore::writeNow(const QString &key, const std::optional<QString> &value) const
{
    QJsonObject entries;
    QFile existing(m_path);
    if (existing.exists()) {
        if (!existing.open(QIODevice::ReadOnly))
            return failed(QStringLiteral("file"), existing.errorString());
        entries = QJsonDocument::fromJson(existing.readAll()).object();
        existing.close();
    }
    // Removing an absent key returns before the disk is touched, so a remove on a store without a
    // file does not create one.
    if (value)
        entries.insert(key, *value);
    else if (!entries.contains(key))
        return found(QStringLiteral("file"));
    else
        entries.remove(key);

    const QFileInfo info(m_path);
    if (!QDir().mkpath(info.absolutePath()))
        return failed(QStringLiteral("file"), QStringLiteral("cannot create ") + info.absolutePath());
    // QTemporaryFile creates the file 0600 before anything is written to it.
    QTemporaryFile temp(info.absoluteFilePath() + QStringLiteral(".XXXXXX"));
    if (!temp.open())
        return failed(QStringLiteral("file"), temp.errorString());
    temp.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    const QByteArray bytes = QJsonDocument(entries).toJson(QJsonDocument::Compact);
    // A short write or failed flush must stop here, while the old file is still in place.
    if (temp.write(bytes) != bytes.size() || !temp.flush())
        return failed(QStringLiteral("file"), temp.errorString());
    temp.close();
    std::error_code ec;
    // The temporary file lies beside the target, so the rename stays on one file system. This call
    // replaces an existing target, which QFile::rename refuses to do.
    std::filesystem::rename(std::filesystem::path(temp.fileName().toStdU16String()),
                            std::filesystem::path(info.absoluteFilePath().toStdU16String()), ec);
    if (ec)
        return failed(QStringLiteral("file"), QString::fromStdString(ec.message()));
    // Only now may the file stay: on an earlier return the destructor deletes the temporary file,
    // so failures leave no copy of the secrets behind.
    temp.setAutoRemove(false);
    return found(QStringLiteral("file"));
}

QFuture<SecretResult> FileSecretStore::read(const QString &key, const QString &) { return ready(readNow(key)); }
QFuture<SecretResult> FileSecretStore::write(const QString &key, const QString &value)
{
    return ready(writeNow(key, value));
}
QFuture<SecretResult> FileSecretStore::remove(const QString &key) { return ready(writeNow(key, std::nullopt)); }

// ---- system

QString SystemSecretStore::defaultFilePath(const StandardFolders &folders)
{
    return QDir(folders.applicationSupport()).filePath(QStringLiteral("palvo.secrets.json"));
}

SystemSecretStore::SystemSecretStore(QString fallbackFilePath, QString service)
    : m_file(std::move(fallbackFilePath)), m_service(std::move(service))
{
}

#ifdef PALVO_HAVE_QTKEYCHAIN
namespace {
// Starts a keychain job and answers when it finished. The job deletes itself.
template<typename JobT, typename Done>
QFuture<SecretResult> runJob(JobT *job, Done done)
{
    // Shared with the handler, which needs the promise after this function has returned.
    auto promise = std::make_shared<QPromise<SecretResult>>();
    promise->start();
    // Connected before start() so that the finish cannot be missed. `done` turns the job into a
    // result while the job still exists.
    QObject::connect(job, &QKeychain::Job::finished, job, [promise, job, done](QKeychain::Job *) {
        promise->addResult(done(job));
        promise->finish();
    });
    job->setAutoDelete(true);
    job->start();
    return promise->future();
}
} // namespace
#endif

QFuture<SecretResult> SystemSecretStore::read(const QString &key, const QString &backendHint)
{
    // A value last written to the file is read from there without asking the keychain.
    if (backendHint == QLatin1String("file"))
        return m_file.read(key);
#ifdef PALVO_HAVE_QTKEYCHAIN
    auto *job = new QKeychain::ReadPasswordJob(m_service);
    job->setKey(key);
    const bool keychainKnown = backendHint == QLatin1String("keychain");
    // The callback keeps this pointer until the job finishes, so the store must outlive its
    // pending calls.
    FileSecretStore *file = &m_file;
    return runJob(job, [key, keychainKnown, file](QKeychain::ReadPasswordJob *j) -> SecretResult {
        if (j->error() == QKeychain::NoError)
            return found(QStringLiteral("keychain"), j->textData());
        if (j->error() == QKeychain::EntryNotFound && keychainKnown)
            return found(QStringLiteral("keychain"));
        // With the hint "keychain", a locked keychain is an error, because the value is known to
        // be there. With an empty hint, the same failure leads to the file below.
        if (keychainKnown)
            return failed(QStringLiteral("keychain"), j->errorString());
        return file->readNow(key); // no marker: it can only be in the file, if anywhere
    });
#else
    return m_file.read(key);
#endif
}

QFuture<SecretResult> SystemSecretStore::write(const QString &key, const QString &value)
{
#ifdef PALVO_HAVE_QTKEYCHAIN
    auto *job = new QKeychain::WritePasswordJob(m_service);
    job->setKey(key);
    job->setTextData(value);
    FileSecretStore *file = &m_file;
    return runJob(job, [key, value, file](QKeychain::WritePasswordJob *j) -> SecretResult {
        if (j->error() == QKeychain::NoError) {
            file->writeNow(key, std::nullopt); // no stale copy left in the file
            return found(QStringLiteral("keychain"));
        }
        // The answer then names "file"; given back as the hint, it sends the next read straight to
        // the file.
        return file->writeNow(key, value);
    });
#else
    return m_file.write(key, value);
#endif
}

QFuture<SecretResult> SystemSecretStore::remove(const QString &key)
{
    // The file entry goes first and at once. The keychain deletion then delays the answer, which
    // carries the file's result.
    const SecretResult fileResult = m_file.writeNow(key, std::nullopt);
#ifdef PALVO_HAVE_QTKEYCHAIN
    auto *job = new QKeychain::DeletePasswordJob(m_service);
    job->setKey(key);
    return runJob(job, [fileResult](QKeychain::DeletePasswordJob *) { return fileResult; });
#else
    return ready(fileResult);
#endif
}

// ---- memory

QFuture<SecretResult> MemorySecretStore::read(const QString &key, const QString &)
{
    // Checked before the map is touched, so stored values survive a spell of failing calls.
    if (m_failing)
        return ready(failed(QStringLiteral("memory"), QStringLiteral("store unavailable")));
    return ready(found(QStringLiteral("memory"), peek(key)));
}

QFuture<SecretResult> MemorySecretStore::write(const QString &key, const QString &value)
{
    if (m_failing)
        return ready(failed(QStringLiteral("memory"), QStringLiteral("store unavailable")));
    m_values.insert(key, value);
    return ready(found(QStringLiteral("memory")));
}

QFuture<SecretResult> MemorySecretStore::remove(const QString &key)
{
    if (m_failing)
        return ready(failed(QStringLiteral("memory"), QStringLiteral("store unavailable")));
    m_values.remove(key);
    return ready(found(QStringLiteral("memory")));
}

// Ignores m_failing, so a test can look at the contents while calls fail. A stored empty string is
// a value; only an absent key gives nullopt.
std::optional<QString> MemorySecretStore::peek(const QString &key) const
{
    const auto it = m_values.constFind(key);
    return it == m_values.constEnd() ? std::nullopt : std::optional<QString>(*it);
}
