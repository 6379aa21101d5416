/*
 * Checks how a video row's stored sync text and cloud id turn into the state a watch shows, and
 * when the watch signals a change. The tests write rows through the database fixture, take watches
 * from a VideoSyncStates built on the same database, and poll until the answer arrives, since a
 * watch without a given state starts at notSynced. Signal spies are attached after that first
 * wait, so they count later updates and not the initial load.
 */
#include "db_test_support.h"

#include "features/library/model/video_sync_state.h"

#include <QSignalSpy>
#include <QTest>

Q_DECLARE_METATYPE(VideoSyncState)

class TestVideoSyncState : public QObject
{
    Q_OBJECT

    std::unique_ptr<DbFixture> m_db;

    // Returns the new row's id. With no cloudId the column is left out of the insert, which is a
    // separate case from passing an empty string.
    qint64 addVideo(const QString &syncState, const std::optional<QString> &cloudId)
    {
        VideosCompanion row = VideosCompanion::insert(QStringLiteral("clip"), QStringLiteral("local"),
                                                      {.syncState = syncState});
        if (cloudId)
            row.cloudVideoId = *cloudId;
        return await(m_db->db->insert(m_db->db->videos(), row)).value();
    }

private Q_SLOTS:
    void init()
    {
        // Runs before each data row as well as each plain test, so ids and row counts never carry
        // over from one case to the next.
        m_db = std::make_unique<DbFixture>();
        QVERIFY(m_db->open());
    }
    void cleanup() { m_db.reset(); }

    // Two expectations per row, because the text alone and the watched row can disagree: "synced"
    // parses to synced, yet a row without a usable cloud id is watched as notSynced.
    void states_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<std::optional<QString>>("cloudId"); // none: no row at all when text is "-"
        QTest::addColumn<VideoSyncState>("fromString");
        QTest::addColumn<VideoSyncState>("watched");
        const std::optional<QString> cloud = QStringLiteral("c-1");
        using S = VideoSyncState;
        QTest::newRow("synced") << "synced" << cloud << S::synced << S::synced;
        QTest::newRow("synced, empty cloud id") << "synced" << std::optional<QString>(QString()) << S::synced
                                                << S::notSynced;
        QTest::newRow("synced, no cloud id") << "synced" << std::optional<QString>() << S::synced << S::notSynced;
        QTest::newRow("meta_only") << "meta_only" << cloud << S::metaOnly << S::metaOnly;
        // Four stored texts fold into the one syncing state.
        for (const char *busy : {"pending", "uploading", "encoding", "syncing"})
            QTest::newRow(busy) << busy << cloud << S::syncing << S::syncing;
        QTest::newRow("empty") << "" << cloud << S::notSynced << S::notSynced;
        // The capital S matters: matching is case-sensitive, so this counts as unknown text and
        // falls back to notSynced.
        QTest::newRow("unknown text") << "Synced" << cloud << S::notSynced << S::notSynced;
        QTest::newRow("missing row") << "-" << cloud << S::notSynced << S::notSynced;
    }
    void states()
    {
        QFETCH(QString, text);
        QFETCH(std::optional<QString>, cloudId);
        QFETCH(VideoSyncState, fromString);
        QFETCH(VideoSyncState, watched);
        if (text != "-")
            QCOMPARE(syncStateFromString(text), fromString);
        // No video is added in the "-" case, so id 999 has no row and the watch has to stay at
        // notSynced.
        const qint64 id = text == "-" ? 999 : addVideo(text, cloudId);
        VideoSyncStates states(*m_db->db);
        auto watch = states.watch(id);
        QCOMPARE(watch->value(), VideoSyncState::notSynced); // before the row arrives
        // A row expected to be notSynced already matches the starting value, so there would be
        // nothing to wait for.
        if (watched != VideoSyncState::notSynced)
            QTRY_COMPARE(watch->value(), watched);
        if (text == "-")
            return;
        // The target has to differ from the current state or no change would be signalled: synced
        // goes to metaOnly, anything else goes to synced.
        const VideoSyncState target = watched == VideoSyncState::synced ? VideoSyncState::metaOnly
                                                                        : VideoSyncState::synced;
        QSignalSpy spy(watch.get(), &VideoSyncStateWatch::changed);
        // Writes the cloud id along with the state, because the rows that began without one would
        // otherwise stay notSynced even with "synced" stored.
        await(m_db->db->update(m_db->db->videos(),
                               VideosCompanion{.cloudVideoId = QStringLiteral("c-2"),
                                               .syncState = QString::fromLatin1(target == VideoSyncState::synced ? "synced" : "meta_only")},
                               m_db->db->videos().id.eq(id)));
        QTRY_COMPARE(watch->value(), target);
        // Two columns changed in one update still give a single signal.
        QCOMPARE(spy.size(), 1);
    }

    // A watch given the state its row already shows: handed only where the
    // stored one differs, and it still hears later changes.
    void aShownStateIsHandedOnlyWhenItDiffers()
    {
        const qint64 same = addVideo(QStringLiteral("synced"), QStringLiteral("c-1"));
        const qint64 stale = addVideo(QStringLiteral("meta_only"), QStringLiteral("c-2"));
        VideoSyncStates states(*m_db->db);
        // The counter is read before the watches exist, so the later difference covers just their
        // rows.
        const qint64 before = m_db->db->rowsHanded();
        auto a = states.watch(same, VideoSyncState::synced);
        auto b = states.watch(stale, VideoSyncState::synced);
        QCOMPARE(a->value(), VideoSyncState::synced);
        QTRY_COMPARE(b->value(), VideoSyncState::metaOnly);
        await(m_db->db->customStatement(QStringLiteral("SELECT 1"))); // the query's run has answered
        QCoreApplication::processEvents();
        // Two rows are watched but one is handed over: the stale one, whose meta_only differs from
        // the synced it was given.
        QCOMPARE(m_db->db->rowsHanded() - before, 1);
        QSignalSpy heard(a.get(), &VideoSyncStateWatch::changed);
        await(m_db->db->update(m_db->db->videos(), VideosCompanion{.syncState = QStringLiteral("pending")},
                               m_db->db->videos().id.eq(same)));
        QTRY_COMPARE(a->value(), VideoSyncState::syncing);
        QCOMPARE(heard.size(), 1);
    }

    // Watches are stored in pairs, so entries 2i and 2i+1 belong to ids[i]: 50 videos give 100
    // watches.
    void manyWatchersShareOneQueryAndOnlyTheChangedOneHears()
    {
        QList<qint64> ids;
        for (int i = 0; i < 50; ++i)
            ids << addVideo(QStringLiteral("pending"), QStringLiteral("c-%1").arg(i));
        VideoSyncStates states(*m_db->db);
        std::vector<std::unique_ptr<VideoSyncStateWatch>> watches;
        for (qint64 id : ids) {
            watches.push_back(states.watch(id));
            watches.push_back(states.watch(id)); // two rows showing the same video
        }
        QTRY_VERIFY(std::all_of(watches.begin(), watches.end(),
                                [](const auto &w) { return w->value() == VideoSyncState::syncing; }));
        QSignalSpy first(watches[0].get(), &VideoSyncStateWatch::changed);
        // Index 2 is the first watch of the second video; index 1 would be the twin of watches[0].
        QSignalSpy other(watches[2].get(), &VideoSyncStateWatch::changed);
        // Drops entry 99, which leaves entry 98, the other watch on ids[49], at the back.
        watches.pop_back(); // one of the pair goes; its twin still hears
        await(m_db->db->update(m_db->db->videos(), VideosCompanion{.syncState = QStringLiteral("synced")},
                               m_db->db->videos().id.eq(ids.last())));
        QTRY_COMPARE(watches.back()->value(), VideoSyncState::synced);
        QCOMPARE(first.size(), 0);
        QCOMPARE(other.size(), 0);
    }
    // Watched rows close together and far apart, with a row nobody watches
    // between them: each watch hears its own row only, and the row between is
    // not known until it is watched.
    void watchedRowsNearAndFar_data()
    {
        QTest::addColumn<qint64>("farId"); // 0: right after the others
        QTest::newRow("close together") << qint64(0);
        QTest::newRow("far apart") << qint64(500000);
    }
    void watchedRowsNearAndFar()
    {
        QFETCH(qint64, farId);
        using S = VideoSyncState;
        // Insertion order matters here: the unwatched row gets an id between the two watched ones.
        const qint64 first = addVideo(QStringLiteral("synced"), QStringLiteral("c-a"));
        const qint64 between = addVideo(QStringLiteral("meta_only"), QStringLiteral("c-b"));
        const qint64 second = addVideo(QStringLiteral("pending"), QStringLiteral("c-c"));
        qint64 far = farId;
        // A chosen id needs raw SQL, since addVideo leaves the id to the database.
        if (far)
            QVERIFY(await(m_db->db->customStatement(QStringLiteral(
                              "INSERT INTO videos (id, title, kind, cloud_video_id, sync_state) "
                              "VALUES (%1, 'far', 'local', 'c-far', 'meta_only')").arg(far))).ok());
        else
            far = addVideo(QStringLiteral("meta_only"), QStringLiteral("c-far"));
        VideoSyncStates states(*m_db->db);
        auto a = states.watch(first);
        auto b = states.watch(second);
        auto f = states.watch(far);
        QTRY_VERIFY(a->value() == S::synced && b->value() == S::syncing && f->value() == S::metaOnly);
        QSignalSpy heardA(a.get(), &VideoSyncStateWatch::changed);
        QSignalSpy heardB(b.get(), &VideoSyncStateWatch::changed);
        QSignalSpy heardF(f.get(), &VideoSyncStateWatch::changed);
        // The unwatched row is updated first, so once f shows synced both writes are done and a
        // stray signal to a or b would have had its chance.
        for (const qint64 id : {between, far})
            await(m_db->db->update(m_db->db->videos(), VideosCompanion{.syncState = QStringLiteral("synced")},
                                   m_db->db->videos().id.eq(id)));
        QTRY_COMPARE(f->value(), S::synced);
        QCOMPARE(heardF.size(), 1);
        QCOMPARE(heardA.size(), 0);
        QCOMPARE(heardB.size(), 0);
        // The row has been synced for a while, yet the new watch starts at notSynced, which shows
        // its state was not picked up by the neighbours' watches.
        auto late = states.watch(between);
        QCOMPARE(late->value(), S::notSynced);
        QTRY_COMPARE(late->value(), S::synced);
    }
};

QTEST_GUILESS_MAIN(TestVideoSyncState)
#include "tst_video_sync_state.moc"
