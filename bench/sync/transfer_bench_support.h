/*
 * Makes repeatable test data, puts it on the service in the three steps sign, PUT and complete,
 * and fetches it again over plain sockets. storeVideo() returns the id under which the video is
 * then known, and targetOf() turns a URL into the path and query that rawGet() puts on its request
 * line. The functions share no state, and each rawGet() call has its own socket and buffers, so
 * several threads can call it at once if each passes its own target memory.
 */
#pragma once

// Shared by the transfer benchmarks: a video stored on the stand-in, and a
// plain blocking HTTP/1.1 client on loopback, so the server is what gets measured.

#include "service_fixture.h"

#include <httplib.h>

#include <QByteArray>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QUrl>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

// The same seed gives the same bytes. Data is filled in 32-bit words, so pass a length divisible
// by four: with 10, two words are written and the last two bytes stay unset.
inline QByteArray benchBytes(qint64 length, quint32 seed)
{
    QByteArray out(length, Qt::Uninitialized);
    QRandomGenerator rng(seed);
    rng.fillRange(reinterpret_cast<quint32 *>(out.data()), length / 4);
    return out;
}

// Signs, PUTs and completes `bytes` as a video of the account; its cloud id, or empty.
inline QString storeVideo(ServiceFixture &service, const QString &token, const QByteArray &bytes)
{
    const QJsonObject sign = service
                                 .post("/api/uploads/sign",
                                       {{"durationMs", 1000}, {"sizeBytes", double(bytes.size())}, {"title", "bench"},
                                        {"contentHash", "bench"}, {"extension", "mp4"}},
                                       token)
                                 .json();
    const QString id = sign.value("videoId").toString();
    const QUrl put(sign.value("url").toString());
    // Connects to loopback on the service's port and takes just the path and query from the signed
    // URL. The query stays percent-encoded, so it is sent as it was issued.
    httplib::Client client("127.0.0.1", service.port());
    client.set_write_timeout(300);
    const std::size_t size = std::size_t(bytes.size());
    // The library asks for data by offset until the whole size is sent. Each call hands over at
    // most 1 MiB, so 2.5 MiB take at least three calls.
    auto res = client.Put(
        (put.path() + "?" + put.query(QUrl::FullyEncoded)).toStdString(), size,
        [&](std::size_t offset, std::size_t length, httplib::DataSink &sink) {
            return sink.write(bytes.constData() + offset, std::min<std::size_t>(length, 1u << 20));
        },
        "application/octet-stream");
    if (!res || res->status != 200)
        return {};
    // The upload is completed only after the PUT was answered with 200; a failure in either leaves
    // the caller with an empty id.
    if (service.post("/api/uploads/" + id + "/complete", {}, token).status != 200)
        return {};
    return id;
}

// The question mark is added only when there is a query: "/a" stays "/a", and with x=1 it becomes
// "/a?x=1".
inline std::string targetOf(const QUrl &url)
{
    return (url.path() + (url.hasQuery() ? "?" + url.query(QUrl::FullyEncoded) : QString())).toStdString();
}

struct RawAnswer
{
    int status = 0; // 0: no answer
    // Bytes of the body that really arrived, which is less than announced if the connection ended
    // early.
    std::size_t body = 0;
};

// One GET on its own connection ("Connection: close"); the body is counted and,
// with `into`, copied there. Blocking: for client threads.
inline RawAnswer rawGet(quint16 port, const std::string &target, const std::string &range = {}, char *into = nullptr)
{
    RawAnswer answer;
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0) {
        ::close(fd);
        return answer;
    }
    std::string request = "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\n";
    if (!range.empty())
        request += "Range: " + range + "\r\n";
    request += "Connection: close\r\n\r\n";
    ::send(fd, request.data(), request.size(), 0);
    std::vector<char> buf(256 * 1024);
    std::string head;
    // npos means that the head isn't complete yet. It may arrive over several reads, so it is
    // collected until the blank line shows up.
    std::size_t length = std::string::npos;
    for (;;) {
        const ssize_t n = ::recv(fd, buf.data(), buf.size(), 0);
        if (n <= 0)
            break;
        std::size_t at = 0;
        if (length == std::string::npos) {
            head.append(buf.data(), std::size_t(n));
            const std::size_t end = head.find("\r\n\r\n");
            if (end == std::string::npos)
                continue;
            // In "HTTP/1.1 200 OK" the status begins at index 9.
            answer.status = std::atoi(head.c_str() + 9);
            std::string lower = head.substr(0, end);
            // Header names may come in any case, so the search runs on a lower-case copy.
            std::transform(lower.begin(), lower.end(), lower.begin(), ::tolower);
            const std::size_t cl = lower.find("content-length:");
            length = cl == std::string::npos ? 0 : std::stoull(lower.substr(cl + 15));
            // The read that completes the head may already hold body bytes. With 100 bytes read
            // before, 1000 now and the blank line at 296, 800 of the 1100 bytes are body, so the
            // body starts at 200 in this buffer.
            at = std::size_t(n) - (head.size() - end - 4);
        }
        const std::size_t got = std::size_t(n) - at;
        // The copy is cut at the announced length, so the caller's memory needs room for that many
        // bytes and no more.
        if (into)
            std::memcpy(into + answer.body, buf.data() + at, std::min(got, length - answer.body));
        answer.body += got;
        if (answer.body >= length)
            break;
    }
    ::close(fd);
    return answer;
}
