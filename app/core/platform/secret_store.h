#pragma once

#include "core/result.h"

#include <QFuture>
#include <QHash>
#include <QString>

#include <optional>

class StandardFolders;

// What a secret-store call found: where the value lives and, on reading, the value.
struct SecretEntry
{
    QString backend;               // "keychain", "file" or "memory"
    std::optional<QString> secret; // read only; none when the entry does not exist
};

// The store could not answer (not "no value"). Never holds the secret.
struct SecretError
{
    QString backend;
    QString message;

    static SecretError missing() { return {QString(), QStringLiteral("no answer")}; }
};

using SecretResult = Result<SecretEntry, SecretError>;

// Secrets of this device (the session token). Calls start on the UI thread and
// answer by future; values are never logged.
class SecretStore
{
public:
    virtual ~SecretStore() = default;
    // `backendHint` is where the value was last written ("keychain" or "file"),
    // empty when unknown.
    virtual QFuture<SecretResult> read(const QString &key, const QString &backendHint = {}) = 0;
    virtual QFuture<SecretResult> write(const QString &key, const QString &value) = 0;
    virtual QFuture<SecretResult> remove(const QString &key) = 0;
};

// A JSON object of entries in one file, readable by its owner only: written to
// a temporary file created 0600 in the same folder, then moved over the old one.
class FileSecretStore : public SecretStore
{
public:
    explicit FileSecretStore(QString filePath) : m_path(std::move(filePath)) {}
    QFuture<SecretResult> read(const QString &key, const QString &backendHint = {}) override;
    QFuture<SecretResult> write(const QString &key, const QString &value) override;
    QFuture<SecretResult> remove(const QString &key) override;

    SecretResult readNow(const QString &key) const;
    SecretResult writeNow(const QString &key, const std::optional<QString> &value) const;

private:
    QString m_path;
};

// The OS credential store (service "Palvo"), else the owner-only file: any
// keychain error on writing falls back to the file.
class SystemSecretStore : public SecretStore
{
public:
    explicit SystemSecretStore(QString fallbackFilePath, QString service = QStringLiteral("Palvo"));
    // The owner-only file in the application-support folder.
    static QString defaultFilePath(const StandardFolders &folders);
    QFuture<SecretResult> read(const QString &key, const QString &backendHint = {}) override;
    QFuture<SecretResult> write(const QString &key, const QString &value) override;
    QFuture<SecretResult> remove(const QString &key) override;

private:
    FileSecretStore m_file;
    QString m_service;
};

// For tests. `setFailing(true)` makes every call answer "store failed".
class MemorySecretStore : public SecretStore
{
public:
    QFuture<SecretResult> read(const QString &key, const QString &backendHint = {}) override;
    QFuture<SecretResult> write(const QString &key, const QString &value) override;
    QFuture<SecretResult> remove(const QString &key) override;
    void setFailing(bool failing) { m_failing = failing; }
    std::optional<QString> peek(const QString &key) const;

private:
    QHash<QString, QString> m_values;
    bool m_failing = false;
};
