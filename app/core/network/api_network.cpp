/*
 * Sends requests through a cookie-free network manager held by shared pointer. send() gives each
 * reply a reference to the manager it started on, and renew() swaps in a new one, so running
 * replies finish on the old.
 */
#include "api_network.h"

#include <QNetworkAccessManager>
#include <QNetworkCookie>
#include <QNetworkCookieJar>
#include <QNetworkReply>

namespace {
// Cookies would carry one account's state into another's requests.
class NoCookies : public QNetworkCookieJar
{
public:
    using QNetworkCookieJar::QNetworkCookieJar;
    QList<QNetworkCookie> cookiesForUrl(const QUrl &) const override { return {}; }
    bool setCookiesFromUrl(const QList<QNetworkCookie> &, const QUrl &) override { return false; }
};
} // namespace

struct ApiNetwork::Manager
{
    Manager() : network(new QNetworkAccessManager) { network->setCookieJar(new NoCookies); }
    // The last reference may be dropped inside a reply's finished signal, where deleting the
    // manager at once would destroy objects still in use.
    ~Manager() { network->deleteLater(); }
    QNetworkAccessManager *network;
};

ApiNetwork::ApiNetwork() : m_current(std::make_shared<Manager>()) {}

ApiNetwork::~ApiNetwork() = default;

QNetworkReply *ApiNetwork::send(const QNetworkRequest &request, const QByteArray &method, const QByteArray *payload)
{
    // A null payload means no body; a pointer to an empty array still takes the overload with one.
    QNetworkReply *reply = payload ? m_current->network->sendCustomRequest(request, method, *payload)
                                   : m_current->network->sendCustomRequest(request, method);
    // Each running reply keeps its manager; the last one to end lets it go.
    QObject::connect(reply, &QNetworkReply::finished, reply, [held = m_current]() mutable { held.reset(); });
    return reply;
}

void ApiNetwork::renew()
{
    m_current = std::make_shared<Manager>();
}
