// The running instance's end of the hand-over, served by a second copy of this
// program (same executable, other process: the peer check passes). Every case
// runs in a short folder and in one whose path is too long for a socket's.
#include "hand_over_protocol.h"
#include "posix/hand_over_client.h"
#include "posix/instance_server.h"
#include "posix/peer_check.h"
#include "posix/socket_address.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <cstdio>
#include <cstring>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

using namespace std::chrono_literals;

namespace {

int serve(const QString &folder, const QString &name)
{
    const SocketAddress address(folder, name);
    InstanceServer server(address.path(), QString::fromStdString(PeerCheck::ownExecutablePath()));
    QObject::connect(&server, &InstanceServer::handedOver, [&server](const QString &link) {
        // The test's word for the window's close.
        if (link == QLatin1String("close")) {
            server.stopTakingHandOvers();
            std::puts("closing");
        } else {
            std::printf("link [%s]\n", qPrintable(link));
        }
        std::fflush(stdout);
    });
    std::puts(server.listen() ? "ready" : "not listening");
    std::fflush(stdout);
    return QCoreApplication::exec();
}

int rawConnect(const std::string &path)
{
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, path.c_str(), sizeof(addr.sun_path) - 1);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (::connect(fd, reinterpret_cast<sockaddr *>(&addr), sizeof(addr)) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// True when the other end closed the connection within the (generous) limit.
bool closedByPeer(int fd)
{
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 30000) <= 0)
        return false;
    char c;
    return ::recv(fd, &c, 1, 0) <= 0;
}

} // namespace

class TestInstanceServer : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_dir;
    QProcess m_server;
    QString m_folder;
    QString m_name;
    SocketAddress m_address;
    std::string m_path;
    QByteArray m_output;

    bool outputHas(const QByteArray &line)
    {
        m_output += m_server.readAllStandardOutput();
        return m_output.contains(line);
    }

private Q_SLOTS:
    void initTestCase_data()
    {
        QTest::addColumn<int>("folderLength");
        QTest::newRow("short folder") << 0;
        // The name alone would make a 191-byte path.
        QTest::newRow("120-character folder") << 120;
    }

    void init()
    {
        QFETCH_GLOBAL(int, folderLength);
        m_folder = m_dir.filePath(QStringLiteral("run"));
        if (folderLength > 0) {
            QVERIFY(m_folder.size() < folderLength);
            m_folder += QString(folderLength - m_folder.size(), u'x');
            QCOMPARE(m_folder.size(), folderLength);
        }
        QVERIFY(QDir().mkpath(m_folder));
        m_name = QStringLiteral("handover-%1").arg(QTest::currentTestFunction());
        m_address = SocketAddress(m_folder, m_name);
        m_path = m_address.path().toStdString();
        QVERIFY(!m_path.empty());
        QVERIFY(m_path.size() <= 107);
        m_output.clear();
        m_server.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--serve"), m_folder, m_name});
        QVERIFY(m_server.waitForStarted(10000));
        QTRY_VERIFY_WITH_TIMEOUT(outputHas("ready\n"), 30000);
        // The socket sits in the folder itself, whatever path reached it.
        QVERIFY(QFileInfo(QDir(m_folder).filePath(m_name)).exists());
    }

    void cleanup()
    {
        m_server.kill();
        m_server.waitForFinished(10000);
    }

    void linksAreAcknowledgedInOrder()
    {
        PosixInstanceFinder finder(m_path, PeerCheck::ownExecutablePath());
        for (const char *link : {"palvo://import?url=https%3A%2F%2Fexample.org%2Fv", "", "palvo://join/\xc3\xbc"}) {
            auto peer = finder.find();
            QVERIFY(peer);
            QVERIFY(peer->ping(2000ms));
            QVERIFY(peer->handOver(link, 2000ms));
        }
        QTRY_VERIFY_WITH_TIMEOUT(outputHas("link [palvo://join/\xc3\xbc]\n"), 30000);
        QCOMPARE(m_output, QByteArray("ready\nlink [palvo://import?url=https%3A%2F%2Fexample.org%2Fv]\nlink []\n"
                                      "link [palvo://join/\xc3\xbc]\n"));
    }

    // Once the program closes, a launch finds no instance to hand over to, and
    // one that was in the middle of its hand-over is dropped unanswered.
    void aClosingInstanceTakesNoMoreHandOvers()
    {
        PosixInstanceFinder finder(m_path, PeerCheck::ownExecutablePath());
        auto early = finder.find();
        QVERIFY(early);
        QVERIFY(early->ping(2000ms));
        auto closer = finder.find();
        QVERIFY(closer);
        QVERIFY(closer->ping(2000ms));
        // Its own answer may be cut off by the stop it asks for.
        closer->handOver("close", 2000ms);
        QTRY_VERIFY_WITH_TIMEOUT(outputHas("closing\n"), 30000);
        QVERIFY(!early->handOver("palvo://join/late", 2000ms));
        QVERIFY(!finder.find());
        QVERIFY(!PosixInstanceFinder::isListening(m_path));
        QVERIFY(!outputHas("late"));
    }

    void silentConnectionIsDroppedWithoutBlocking()
    {
        const int silent = rawConnect(m_path);
        QVERIFY(silent >= 0);
        // Meanwhile another launch is served at once.
        PosixInstanceFinder finder(m_path, PeerCheck::ownExecutablePath());
        auto peer = finder.find();
        QVERIFY(peer);
        QVERIFY(peer->ping(2000ms));
        QVERIFY(closedByPeer(silent));
        ::close(silent);
    }

    void brokenFramesEndTheConnection_data()
    {
        QTest::addColumn<QByteArray>("wire");
        QTest::newRow("over 64 KiB") << QByteArray("\0\x01\0\x01L", 5) + QByteArray(70000, 'x');
        QTest::newRow("unknown type") << QByteArray("\0\0\0\x02Zx", 6);
    }

    void brokenFramesEndTheConnection()
    {
        QFETCH(QByteArray, wire);
        const int fd = rawConnect(m_path);
        QVERIFY(fd >= 0);
        QVERIFY(::send(fd, wire.constData(), std::size_t(wire.size()), MSG_NOSIGNAL) > 0);
        QVERIFY(closedByPeer(fd));
        ::close(fd);
        QVERIFY(!outputHas("link"));
    }

    void deadInstanceNameIsTakenOverLiveOneIsNot()
    {
        // The served name is live: a second server leaves it alone.
        InstanceServer second(QString::fromStdString(m_path), QString::fromStdString(PeerCheck::ownExecutablePath()));
        QVERIFY(!second.listen());
        QVERIFY(PosixInstanceFinder::isListening(m_path));
        // Once its owner is killed, the name is stale and is taken over.
        m_server.kill();
        QVERIFY(m_server.waitForFinished(10000));
        QVERIFY(!PosixInstanceFinder::isListening(m_path));
        QVERIFY(second.listen());
        QVERIFY(PosixInstanceFinder::isListening(m_path));
    }
};

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc == 4 && std::strcmp(argv[1], "--serve") == 0)
        return serve(QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]));
    TestInstanceServer test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_instance_server.moc"
