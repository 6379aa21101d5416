#pragma once

#include <QByteArray>

#include <memory>

class QNetworkAccessManager;
class QNetworkReply;
class QNetworkRequest;

// The HTTP connections the web service clients of one thread share, so that one
// kept-alive connection serves request after request. Keeps no cookies. Lives on
// the thread that sends (the UI thread).
class ApiNetwork
{
public:
    ApiNetwork();
    ~ApiNetwork();
    ApiNetwork(const ApiNetwork &) = delete;
    ApiNetwork &operator=(const ApiNetwork &) = delete;

    // Sends through the present manager; without `payload` no body goes.
    QNetworkReply *send(const QNetworkRequest &request, const QByteArray &method, const QByteArray *payload);
    // Later requests go through a new manager with fresh connections; the old
    // one goes once its running replies have ended.
    void renew();

    struct Manager;

private:
    std::shared_ptr<Manager> m_current;
};
