#pragma once

#include <QByteArray>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QPair>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QUrl>

#include <memory>

class QNetworkAccessManager;

// Starts the built palvo-service on a free loopback port with a temporary store, for any test.
// The service runs with --test-control unless told otherwise; it is stopped in the destructor.
// The request helpers block on a local event loop until the answer is there (or 30 s pass).
class ServiceFixture {
public:
    struct Options {
        bool testControl = true;
        QStringList extraArgs; // more command-line arguments
    };

    struct Reply {
        int status = 0; // 0: no answer
        QByteArray body;
        QList<QPair<QByteArray, QByteArray>> headers; // names in lower case
        QJsonObject json() const;
        QByteArray header(const QByteArray &name) const;
    };
    using Headers = QList<QPair<QByteArray, QByteArray>>;

    ServiceFixture();
    explicit ServiceFixture(const Options &options);
    ~ServiceFixture();
    ServiceFixture(const ServiceFixture &) = delete;
    ServiceFixture &operator=(const ServiceFixture &) = delete;

    bool isRunning() const { return m_port != 0; }
    QString errorText() const { return m_error; }
    quint16 port() const { return m_port; }
    QUrl baseUrl() const;            // http://127.0.0.1:<port>
    QString url(const QString &path) const; // base + path
    QString storeDir() const { return m_store.path(); }
    qint64 pid() const { return m_process.processId(); }
    static QString binaryPath();

    Reply request(const QByteArray &method, const QString &pathOrUrl, const QByteArray &body = {},
                  const Headers &headers = {});
    Reply get(const QString &pathOrUrl, const QString &token = {}, const Headers &headers = {});
    Reply post(const QString &path, const QJsonObject &body = {}, const QString &token = {});

    // `palvo-service admin <args> --store <store>`; the exit code, with stdout in *output.
    int admin(const QStringList &args, QByteArray *output = nullptr) const;

    // Test-control shortcuts.
    void advanceClock(qint64 seconds);
    void injectFault(const QString &path, const QJsonObject &fault); // status, delayMs, stallAfterBytes, count
    QJsonArray requestLog();
    QJsonArray outbox();

    // A new anonymous device account: {userUid, deviceUid, token}.
    QJsonObject newDeviceAccount(const QString &stableId = {});

private:
    QTemporaryDir m_store;
    QProcess m_process;
    quint16 m_port = 0;
    QString m_error;
    std::unique_ptr<QNetworkAccessManager> m_net;
};
