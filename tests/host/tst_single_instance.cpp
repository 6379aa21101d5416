// The launch's search policy, the hand-over frames, the launch arguments and
// the single-instance lock, without windows.
#include "hand_over_protocol.h"
#include "launch_arguments.h"
#include "posix/instance_lock.h"
#include "posix/peer_check.h"
#include "single_instance.h"

#include <QTemporaryDir>
#include <QTest>

#include <sys/socket.h>
#include <unistd.h>

using namespace std::chrono_literals;
using SingleInstance::Outcome;

namespace {

// One record shared by reference between a test, its finder and the peers that finder creates. The
// first four fields are set by the test and steer the answers; the last three are filled in during
// the run and compared afterwards. It has to outlive the finder and the peers.
struct Script
{
    // Searches count from 1. The instance stays findable from this search on, not just during it.
    int foundOnSearch = 0; // 0: never
    int endsAfterSearch = 0; // 0: never; else the running (closing) instance ends after that search
    bool answersPing = true;
    bool takesLink = true;
    int searches = 0;
    // Filled by the test's pause callback, which records the requested time and does not sleep.
    std::vector<std::chrono::milliseconds> pauses;
    std::string handedLink;
};

class ScriptedPeer : public SingleInstance::Peer
{
public:
    explicit ScriptedPeer(Script &s) : m_s(s) {}
    // A timeout other than two seconds counts as no answer, so a changed ping limit makes the rows
    // that expect a hand-over fail.
    bool ping(std::chrono::milliseconds timeout) override
    {
        return m_s.answersPing && timeout == 2000ms;
    }
    // The link is recorded even when the peer goes on to refuse it. That is why the "drops the
    // link" row expects it to have been sent although the hand-over failed.
    bool handOver(const std::string &link, std::chrono::milliseconds) override
    {
        m_s.handedLink = link;
        return m_s.takesLink;
    }

private:
    Script &m_s;
};

class ScriptedFinder : public SingleInstance::Finder
{
public:
    explicit ScriptedFinder(Script &s) : m_s(s) {}
    std::unique_ptr<SingleInstance::Peer> find() override
    {
        // Counted before the comparison, so an instance set to appear on search 1 is found by the
        // very first call.
        ++m_s.searches;
        if (m_s.foundOnSearch != 0 && m_s.searches >= m_s.foundOnSearch)
            return std::make_unique<ScriptedPeer>(m_s);
        return nullptr;
    }
    // Looks at the searches already made without adding one, so asking this does not disturb the
    // expected count.
    bool noneRunning() override { return m_s.endsAfterSearch != 0 && m_s.searches >= m_s.endsAfterSearch; }

private:
    Script &m_s;
};

} // namespace

// Lets the outcome be stored in a QVariant, which QTest's data columns and QFETCH need.
Q_DECLARE_METATYPE(Outcome)

class TestSingleInstance : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Time is expected in steps of 250 ms, one after each search that found nothing. A held lock
    // with nobody answering gives 40 searches and 40 x 250 = 10000 ms, while a free lock allows a
    // single search and one pause.
    void searchAndHandOver_data()
    {
        QTest::addColumn<bool>("alreadyRunning");
        QTest::addColumn<int>("foundOnSearch");
        QTest::addColumn<bool>("answersPing");
        QTest::addColumn<bool>("takesLink");
        QTest::addColumn<Outcome>("outcome");
        QTest::addColumn<int>("searches");
        QTest::addColumn<int>("pausedMs");
        QTest::addColumn<bool>("linkSent");
        QTest::addColumn<int>("endsAfterSearch");

        QTest::newRow("lock free, nobody") << false << 0 << true << true << Outcome::NotForwarded << 1 << 250 << false << 0;
        QTest::newRow("lock held, nobody answers") << true << 0 << true << true << Outcome::NotForwarded << 40 << 10000 << false << 0;
        // Eight searches fail before the ninth succeeds: 8 x 250 = 2000 ms. No pause follows the
        // successful one.
        QTest::newRow("instance up 2 s into the wait") << true << 9 << true << true << Outcome::HandedOver << 9 << 2000 << true << 0;
        // The last permitted search still counts: 39 failed ones make 39 x 250 = 9750 ms, and the
        // link is handed over.
        QTest::newRow("found on the last search") << true << 40 << true << true << Outcome::HandedOver << 40 << 9750 << true << 0;
        QTest::newRow("lock free, found at once") << false << 1 << true << true << Outcome::HandedOver << 1 << 0 << true << 0;
        // An instance that is found but does not answer the ping ends the search at once, without
        // a retry and without being given the link.
        QTest::newRow("found but hung") << true << 1 << false << true << Outcome::NotForwarded << 1 << 0 << false << 0;
        QTest::newRow("answers, then drops the link") << true << 1 << true << false << Outcome::HandOverFailed << 1 << 0 << true << 0;
        // A closing instance takes no hand-over: the launch searches until it has
        // ended, then starts its own window with its own link.
        QTest::newRow("closing instance ends on search 7") << true << 0 << true << true << Outcome::NotForwarded << 7 << 1750
                                                           << false << 7;
    }

    void searchAndHandOver()
    {
        QFETCH(bool, alreadyRunning);
        QFETCH(int, foundOnSearch);
        QFETCH(bool, answersPing);
        QFETCH(bool, takesLink);
        QFETCH(Outcome, outcome);
        QFETCH(int, searches);
        QFETCH(int, pausedMs);
        QFETCH(bool, linkSent);
        QFETCH(int, endsAfterSearch);

        Script script;
        script.endsAfterSearch = endsAfterSearch;
        script.foundOnSearch = foundOnSearch;
        script.answersPing = answersPing;
        script.takesLink = takesLink;
        ScriptedFinder finder(script);
        // Replaces real waiting, so the ten-second case runs without delay and its pauses can be
        // checked one by one.
        const auto pause = [&](std::chrono::milliseconds d) { script.pauses.push_back(d); };
        QCOMPARE(SingleInstance::forwardToRunningInstance(alreadyRunning, finder, pause, "palvo://join/x"), outcome);
        QCOMPARE(script.searches, searches);
        std::chrono::milliseconds total{0};
        for (auto d : script.pauses) {
            QCOMPARE(d, 250ms);
            total += d;
        }
        QCOMPARE(total.count(), qint64(pausedMs));
        // Works in both directions: a missing link fails the row, and so does one sent where none
        // was expected.
        QCOMPARE(script.handedLink == "palvo://join/x", linkSent);
    }

    void framesSurviveAnySplit_data()
    {
        QTest::addColumn<QByteArray>("payload");
        QTest::newRow("empty") << QByteArray();
        QTest::newRow("link") << QByteArray("palvo://import?url=https%3A%2F%2Fexample.org%2Fv");
        QTest::newRow("utf-8") << QByteArray("palvo://join/\xc3\xbc\xe6\x97\xa5");
        // The type byte counts towards the frame's length, so the longest payload is one byte less
        // than the limit.
        QTest::newRow("largest") << QByteArray(int(HandOver::kMaxFrame - 1), 'x');
    }

    void framesSurviveAnySplit()
    {
        QFETCH(QByteArray, payload);
        const std::string wire = HandOver::encode(HandOver::Type::Link, payload.toStdString())
            + HandOver::encode(HandOver::Type::Ping);
        // Pieces of one and three bytes cut through the four-byte length field as well as the
        // payload. The full size delivers both frames in one go.
        for (std::size_t chunk : {std::size_t(1), std::size_t(3), wire.size()}) {
            HandOver::FrameReader reader;
            std::vector<HandOver::Frame> frames;
            for (std::size_t at = 0; at < wire.size(); at += chunk) {
                reader.feed(wire.data() + at, std::min(chunk, wire.size() - at));
                // One piece can complete more than one frame, so the reader is emptied after each
                // feed.
                while (auto f = reader.next())
                    frames.push_back(*f);
            }
            QCOMPARE(frames.size(), std::size_t(2));
            QCOMPARE(frames[0].type, HandOver::Type::Link);
            QCOMPARE(QByteArray::fromStdString(frames[0].payload), payload);
            QCOMPARE(frames[1].type, HandOver::Type::Ping);
            QVERIFY(!reader.failed());
        }
    }

    void brokenFramesStopTheStream_data()
    {
        QTest::addColumn<QByteArray>("wire");
        // The sizes are given explicitly because the bytes contain zeros, at which a plain string
        // literal would end. A length of zero is refused because it leaves no room for the type
        // byte.
        QTest::newRow("zero length") << QByteArray("\0\0\0\0", 4);
        // The length reads 65537, one more than 64 KiB. Only the type byte follows, so the reader
        // must refuse on the announced length and not wait for the rest.
        QTest::newRow("over 64 KiB") << QByteArray("\0\x01\0\x01L", 5);
        QTest::newRow("unknown type") << QByteArray("\0\0\0\x01Z", 5);
    }

    void brokenFramesStopTheStream()
    {
        QFETCH(QByteArray, wire);
        HandOver::FrameReader reader;
        reader.feed(wire.constData(), std::size_t(wire.size()));
        const std::string ping = HandOver::encode(HandOver::Type::Ping);
        // A well-formed frame after the broken one must not be returned: the reader does not look
        // for a new starting point in the stream.
        reader.feed(ping.data(), ping.size());
        QVERIFY(!reader.next());
        QVERIFY(reader.failed());
        QVERIFY(!reader.next()); // nothing after the break
        // The sending side keeps the same limit: a payload of kMaxFrame bytes plus its type byte
        // is one too long, and encode() answers with an empty string.
        QVERIFY(HandOver::encode(HandOver::Type::Link, std::string(HandOver::kMaxFrame, 'x')).empty());
    }

    void argumentsAreUtf8OrEmpty_data()
    {
        QTest::addColumn<QList<QByteArray>>("arguments");
        QTest::addColumn<QList<QByteArray>>("expected");
        QTest::addColumn<QByteArray>("link");
        using L = QList<QByteArray>;
        QTest::newRow("none") << L{} << L{} << QByteArray();
        QTest::newRow("link and more") << L{"palvo://join/AbC_-1", "extra"} << L{"palvo://join/AbC_-1", "extra"}
                                       << QByteArray("palvo://join/AbC_-1");
        // An invalid argument becomes an empty string but keeps its place, so those after it do
        // not move up. The link is taken from the first place only, and "ok" is not used instead.
        QTest::newRow("invalid byte") << L{"\xff", "ok"} << L{"", "ok"} << QByteArray();
        QTest::newRow("overlong") << L{"a", "\xc0\xaf"} << L{"a", ""} << QByteArray("a");
        // These three bytes follow the UTF-8 bit pattern but give a surrogate code point, which
        // UTF-8 does not allow.
        QTest::newRow("surrogate") << L{"\xed\xa0\x80"} << L{""} << QByteArray();
        // The final byte announces a two-byte character whose second byte is missing. The whole
        // argument is emptied, not just its damaged end.
        QTest::newRow("cut sequence") << L{"caf\xc3"} << L{""} << QByteArray();
        QTest::newRow("non-ascii kept") << L{"\xc3\xbc\xf0\x9f\x98\x80"} << L{"\xc3\xbc\xf0\x9f\x98\x80"}
                                        << QByteArray("\xc3\xbc\xf0\x9f\x98\x80");
        // A valid link in second place is not picked up when the first argument is empty.
        QTest::newRow("empty first") << L{"", "palvo://x"} << L{"", "palvo://x"} << QByteArray();
    }

    void argumentsAreUtf8OrEmpty()
    {
        QFETCH(QList<QByteArray>, arguments);
        QFETCH(QList<QByteArray>, expected);
        QFETCH(QByteArray, link);
        // The first entry stands for the program's path, which the expected lists leave out. The
        // other pointers borrow from the fetched arguments, which stay alive until the end of the
        // test.
        std::vector<const char *> argv{"/opt/palvo/palvo"};
        for (const QByteArray &a : arguments)
            argv.push_back(a.constData());
        const auto out = launchArgumentsUtf8(int(argv.size()), argv.data());
        QList<QByteArray> got;
        for (const auto &s : out)
            got << QByteArray::fromStdString(s);
        QCOMPARE(got, expected);
        QCOMPARE(QByteArray::fromStdString(launchLink(out)), link);
    }

    // acquire() returns true when another holder exists. Separate lock objects on one path play
    // the launches, and the order of the resets matters, since each step depends on who still
    // holds the lock.
    void lockTellsWhetherAnotherHolds()
    {
        QTemporaryDir dir;
        const std::string path = dir.filePath(QStringLiteral("PalvoSingleInstance.lock")).toStdString();
        auto first = std::make_unique<InstanceLock>();
        QVERIFY(!first->acquire(path)); // free: the first instance holds it from now on
        auto further = std::make_unique<InstanceLock>();
        QVERIFY(further->acquire(path));
        further->join(); // goes on as a further instance
        first.reset();
        InstanceLock searching;
        // This object found the lock held and never calls join(). It stays in scope to the end, so
        // the last launch below also shows that merely searching leaves nothing held.
        QVERIFY(searching.acquire(path)); // the further instance still counts
        further.reset();
        InstanceLock afterAll;
        QVERIFY(!afterAll.acquire(path)); // a launch that only searched held nothing
        // A lock file that cannot be created, here because its folder is missing, reads as no
        // other holder, so such a launch is treated like a first one.
        QVERIFY(!InstanceLock().acquire(dir.filePath(QStringLiteral("missing/x.lock")).toStdString()));
    }

    void ownProcessIsNeverAPeer()
    {
        int fds[2];
        // Both ends belong to this process, so the peer's executable is certain to be the expected
        // one. The refusal below must therefore come from the process being the same.
        QCOMPARE(::socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
        QVERIFY(!PeerCheck::ownExecutablePath().empty());
        QVERIFY(!PeerCheck::isSameProgram(fds[0], PeerCheck::ownExecutablePath()));
        ::close(fds[0]);
        ::close(fds[1]);
        // Looking up the path by process id works for this process, so the refusal above is not
        // just a failed lookup.
        QCOMPARE(PeerCheck::executablePath(::getpid()), PeerCheck::ownExecutablePath());
    }
};

QTEST_GUILESS_MAIN(TestSingleInstance)
#include "tst_single_instance.moc"
