/*
 * Runs the service binary as a child process and gives tests blocking HTTP calls to it. The
 * constructor starts the process and reads its first output line for the port; if that fails,
 * m_port stays 0 and m_error says why, so a test looks at isRunning() before its first call. get()
 * and post() build on request(), and the test-control shortcuts build on those two. The admin call
 * bypasses HTTP and runs the same binary a second time on the shared store directory.
 */
#include "service_fixture.h"

#include <QEventLoop>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>

#ifndef PALVO_SERVICE_BINARY
#error "PALVO_SERVICE_BINARY must name the built palvo-service"
#endif

QJsonObject ServiceFixture::Reply::json() const { return QJsonDocument::fromJson(body).object(); }

QByteArray ServiceFixture::Reply::header(const QByteArray &name) const
{
    const QByteArray lower = name.toLower();
    for (const auto &[key, value] : headers)
        if (key == lower)
            return value;
    return {};
}

ServiceFixture::ServiceFixture() : ServiceFixture(Options{}) {}

ServiceFixture::ServiceFixture(const Options &options) : m_net(std::make_unique<QNetworkAccessManager>())
{
    // Port 0 makes the system pick a free one, so several fixtures can run side by side; the
    // service then has to tell which it got.
    QStringList args{"--listen", "127.0.0.1:0", "--store", m_store.path()};
    if (options.testControl)
        args << "--test-control";
    args << options.extraArgs;
    // Stderr passes through to the test's own output, while stdout stays piped, since the port
    // line is read from it.
    m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_process.start(binaryPath(), args);
    if (!m_process.waitForStarted(10000)) {
        m_error = "palvo-service did not start: " + m_process.errorString();
        return;
    }
    QByteArray line;
    // A read may bring only part of the line, so pieces are joined up to the newline. The 10 s
    // limit each wait, not the whole loop.
    while (!line.contains('\n')) {
        if (!m_process.waitForReadyRead(10000)) {
            m_error = "palvo-service printed no LISTENING line";
            return;
        }
        line += m_process.readAllStandardOutput();
    }
    line = line.left(line.indexOf('\n')).trimmed();
    if (!line.startsWith("LISTENING ")) {
        m_error = "unexpected first line: " + QString::fromUtf8(line);
        return;
    }
    m_port = line.mid(10).toUShort();
}

ServiceFixture::~ServiceFixture()
{
    m_net.reset();
    if (m_process.state() != QProcess::NotRunning) {
        // Asked to stop first, killed after 5 s. It has to be gone before the members are
        // destroyed, as m_store then removes the directory it works in.
        m_process.terminate();
        if (!m_process.waitForFinished(5000)) {
            m_process.kill();
            m_process.waitForFinished(5000);
        }
    }
}

QString ServiceFixture::binaryPath() { return QStringLiteral(PALVO_SERVICE_BINARY); }

QUrl ServiceFixture::baseUrl() const { return QUrl(QStringLiteral("http://127.0.0.1:%1").arg(m_port)); }

QString ServiceFixture::url(const QString &path) const { return baseUrl().toString() + path; }

ServiceFixture::Reply ServiceFixture::request(const QByteArray &method, const QString &pathOrUrl,
                                              const QByteArray &body, const Headers &headers)
{
    const QUrl target = pathOrUrl.startsWith('/') ? QUrl(url(pathOrUrl)) : QUrl(pathOrUrl);
    QNetworkRequest req(target);
    req.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    req.setTransferTimeout(30000);
    for (const auto &[name, value] : headers)
        req.setRawHeader(name, value);
    QNetworkReply *reply = m_net->sendCustomRequest(req, method, body);
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    // A reply that has already finished will not emit finished again, and the loop would then wait
    // for ever.
    if (!reply->isFinished())
        loop.exec();
    Reply out;
    out.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    out.body = reply->readAll();
    for (const auto &[name, value] : reply->rawHeaderPairs())
        out.headers.append({name.toLower(), value});
    reply->deleteLater();
    return out;
}

ServiceFixture::Reply ServiceFixture::get(const QString &pathOrUrl, const QString &token, const Headers &headers)
{
    Headers all = headers;
    // Comes after the caller's headers, so with both given the token replaces their authorization:
    // setRawHeader overwrites an earlier value of the same name.
    if (!token.isEmpty())
        all.append({"authorization", "Bearer " + token.toUtf8()});
    return request("GET", pathOrUrl, {}, all);
}

ServiceFixture::Reply ServiceFixture::post(const QString &path, const QJsonObject &body, const QString &token)
{
    Headers headers{{"content-type", "application/json"}};
    if (!token.isEmpty())
        headers.append({"authorization", "Bearer " + token.toUtf8()});
    return request("POST", path, QJsonDocument(body).toJson(QJsonDocument::Compact), headers);
}

int ServiceFixture::admin(const QStringList &args, QByteArray *output) const
{
    QProcess p;
    p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    p.start(binaryPath(), QStringList{"admin"} + args + QStringList{"--store", m_store.path()});
    // -1 stands for no usable exit code: not started, not finished in 30 s or, below, crashed. On
    // this path *output is left untouched.
    if (!p.waitForFinished(30000))
        return -1;
    if (output)
        *output = p.readAllStandardOutput();
    return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
}

void ServiceFixture::advanceClock(qint64 seconds) { post("/api/test/clock", {{"advanceSec", seconds}}); }

void ServiceFixture::injectFault(const QString &path, const QJsonObject &fault)
{
    QJsonObject body = fault;
    body["path"] = path;
    post("/api/test/faults", body);
}

QJsonArray ServiceFixture::requestLog() { return get("/api/test/log").json().value("requests").toArray(); }

QJsonArray ServiceFixture::outbox() { return get("/api/test/outbox").json().value("mails").toArray(); }

QJsonObject ServiceFixture::newDeviceAccount(const QString &stableId)
{
    QJsonObject body{{"platform", "windows"}};
    if (!stableId.isEmpty())
        body["deviceUid"] = stableId;
    return post("/api/auth/device", body).json();
}
