// Sync version, snapshot, the merge of change messages, ownership and the privacy deletions.
#include "service_test_util.h"

#include <QDir>
#include <QFile>
#include <QtTest>

using namespace ServiceTest;

namespace {

// A stamp within one fixed minute, with n as the seconds: t(5) is 2024-05-01T09:30:05.000Z. The
// zero padding makes text order equal time order, and n has to stay between 0 and 59 for the
// result to be a real time.
QString t(int n) { return QStringLiteral("2024-05-01T09:30:%1.000Z").arg(n, 2, 10, QChar('0')); }

// Builds a video.meta_upsert change with default fields. The entries of more are written last, so
// they replace a default of the same name. The content hash follows from the id: "v1" gives
// "hash-v1".
QJsonObject video(const QString &id, const QString &stamp, const QString &title, const QJsonObject &more = {})
{
    QJsonObject p{{"title", title}, {"durationMs", 1000}, {"contentHash", "hash-" + id}, {"kind", "local"}};
    for (auto it = more.begin(); it != more.end(); ++it)
        p[it.key()] = it.value();
    return change("video.meta_upsert", id, stamp, p);
}

// Cuts off the last four characters, " GMT", and parses the rest, so "Wed, 01 May 2024 09:30:05
// GMT" becomes 09:30:05 on that day. The zone is lost, so the results serve only for comparison
// with each other. Text of another form gives an invalid date, and the text needs at least four
// characters.
QDateTime httpDate(const QByteArray &text)
{
    return QDateTime::fromString(QString::fromLatin1(text).chopped(4), "ddd, dd MMM yyyy HH:mm:ss");
}

} // namespace

// The tests share one pattern: a fresh account, one or more batches sent with push, then a look at
// the snapshot and the version counter. Every test starts its own service, so stamps and ids such
// as v1 or p1 can be used again freely.
class ServiceSyncTest : public QObject {
    Q_OBJECT

private slots:
    void snapshotAlwaysHasEveryKey()
    {
        ServiceFixture svc;
        const QString token = svc.newDeviceAccount().value("token").toString();
        const QJsonObject snap = snapshot(svc, token);
        // A missing key reads as undefined, which is not an array, so this catches both an absent
        // key and one of the wrong type in an account without any data.
        for (const char *key : {"profiles", "videos", "playlists", "playlistVideos", "videoStates", "videoNotes",
                                "profileSettings", "practiceDays", "recordings"})
            QVERIFY2(snap.value(key).isArray(), key);
        const QJsonObject del = snap.value("deletions").toObject();
        for (const char *key : {"videos", "profiles", "playlists", "videoNotes", "playlistVideos"})
            QVERIFY2(del.value(key).isArray(), key);
        // A new account starts at 0, and reading the snapshot does not raise the number.
        QCOMPARE(version(svc, token), 0);
    }

    void versionRisesOncePerChangingRequest()
    {
        ServiceFixture svc;
        const QString token = svc.newDeviceAccount().value("token").toString();
        QCOMPARE(push(svc, token, {video("v1", t(10), "A"), video("v2", t(10), "B"),
                                   change("profile.upsert", "p1", t(10), {{"name", "Mia"}})}).status, 200);
        // Three changes in one request raise the version by one, not by three.
        QCOMPARE(version(svc, token), 1);
        // Every change here loses: older or equal stamps, unknown types, no id.
        const QJsonArray losing{video("v1", t(9), "old"), video("v2", t(10), "same"),
                                change("profile.upsert", "p1", t(5), {{"name", "Old"}}),
                                change("video.teleport", "v1", t(20)), QJsonObject{{"type", "profile.upsert"}}};
        // A batch in which every change loses is still answered with 200, but it leaves the
        // version alone.
        QCOMPARE(push(svc, token, losing).status, 200);
        QCOMPARE(version(svc, token), 1);
        // A malformed change is skipped, the rest of its batch applies.
        QCOMPARE(push(svc, token, {change("video.teleport", "v1", t(20)),
                                   change("profile.upsert", "p2", t(20), {{"name", 42}}),
                                   change("profile.upsert", "p3", t(20), {{"name", "Leo"}})}).status, 200);
        // The one valid change, p3, is enough to raise the version for the whole batch.
        QCOMPARE(version(svc, token), 2);
        const QJsonObject snap = snapshot(svc, token);
        QCOMPARE(entry(snap, "videos", "v1").value("title").toString(), QString("A"));
        // The name of p2 was a number instead of a string, so that profile must not exist.
        QVERIFY(entry(snap, "profiles", "p2").isEmpty());
        QCOMPARE(entry(snap, "profiles", "p3").value("name").toString(), QString("Leo"));
        // A bad element inside the list is skipped, but a request without a proper list is refused
        // as a whole: here the key is misspelt, and in the next line the value is a string.
        QCOMPARE(svc.post("/api/sync/changes", {{"change", QJsonArray()}}, token).status, 400);
        QCOMPARE(svc.post("/api/sync/changes", {{"changes", "all"}}, token).status, 400);
    }

    void mergeRules_data()
    {
        QTest::addColumn<QJsonArray>("batches"); // each element is one request's changes
        QTest::addColumn<QString>("array");
        QTest::addColumn<QString>("idKey");
        QTest::addColumn<QString>("id");
        QTest::addColumn<QJsonObject>("expected"); // fields of that entry; {} = absent

        const QJsonObject pl{{"profileId", "p1"}, {"name", "Warm-up"}, {"color", 1}, {"sortOrder", 0},
                             {"isUncategorized", false}, {"loopChecked", false}};
        // A copy that differs in its name alone, so the name in the snapshot tells which of the
        // two changes won.
        QJsonObject renamed = pl;
        renamed["name"] = "Cool-down";
        QTest::newRow("newer stamp wins")
            << QJsonArray{QJsonArray{change("playlist.upsert", "l1", t(1), pl)}, QJsonArray{change("playlist.upsert", "l1", t(2), renamed)}}
            << "playlists" << "id" << "l1" << QJsonObject{{"name", "Cool-down"}, {"updatedAt", t(2)}};
        QTest::newRow("older stamp loses")
            << QJsonArray{QJsonArray{change("playlist.upsert", "l1", t(2), pl)}, QJsonArray{change("playlist.upsert", "l1", t(1), renamed)}}
            << "playlists" << "id" << "l1" << QJsonObject{{"name", "Warm-up"}};
        // A change has to be strictly newer to win. That makes it harmless when a device sends the
        // same change twice.
        QTest::newRow("equal stamp loses")
            << QJsonArray{QJsonArray{change("playlist.upsert", "l1", t(2), pl)}, QJsonArray{change("playlist.upsert", "l1", t(2), renamed)}}
            << "playlists" << "id" << "l1" << QJsonObject{{"name", "Warm-up"}};
        // The second update does not mention mirrored, so the value from t(2) stays, while the
        // stamp of the entry moves on to t(3).
        QTest::newRow("state update merges only its keys")
            << QJsonArray{QJsonArray{video("v1", t(1), "A"), change("video.state.update", "v1", t(2), {{"mirrored", true}})},
                          QJsonArray{change("video.state.update", "v1", t(3), {{"rotation", 2}})}}
            << "videoStates" << "videoId" << "v1" << QJsonObject{{"mirrored", true}, {"rotation", 2}, {"updatedAt", t(3)}};
        // Stamps are kept for each key. Rotation was set at t(5), so the value 1 from t(4) loses;
        // metronomeBpm had no stamp yet, so 90 from the same change is taken.
        QTest::newRow("older state key loses, newer other key holds")
            << QJsonArray{QJsonArray{video("v1", t(1), "A"), change("video.state.update", "v1", t(5), {{"rotation", 3}})},
                          QJsonArray{change("video.state.update", "v1", t(4), {{"rotation", 1}, {"metronomeBpm", 90}})}}
            << "videoStates" << "videoId" << "v1" << QJsonObject{{"rotation", 3}, {"metronomeBpm", 90}};
        // The title has a stamp of its own. The meta from t(3) is newer than the one from t(1) and
        // moves updatedAt, but the title was set at t(5) and stays.
        QTest::newRow("rename keeps its title against an older-titled newer meta")
            << QJsonArray{QJsonArray{video("v1", t(1), "A"), change("video.rename", "v1", t(5), {{"title", "Renamed"}})},
                          QJsonArray{video("v1", t(3), "Stale")}}
            << "videos" << "id" << "v1" << QJsonObject{{"title", "Renamed"}, {"titleUpdatedAt", t(5)}, {"updatedAt", t(3)}};
        // The reverse case: the rename at t(2) is older than the meta at t(3), so the title and
        // its stamp both come from the meta.
        QTest::newRow("a title taken by a newer meta takes its stamp")
            << QJsonArray{QJsonArray{video("v1", t(1), "A"), change("video.rename", "v1", t(2), {{"title", "Renamed"}})},
                          QJsonArray{video("v1", t(3), "Stale")}}
            << "videos" << "id" << "v1" << QJsonObject{{"title", "Stale"}, {"titleUpdatedAt", t(3)}};
        // The meta at t(4) also stamped the title, so a rename from t(2) that arrives later is too
        // old, although no rename came before it.
        QTest::newRow("a rename older than the meta that set the title loses")
            << QJsonArray{QJsonArray{video("v1", t(1), "A")}, QJsonArray{video("v1", t(4), "B")},
                          QJsonArray{change("video.rename", "v1", t(2), {{"title", "Late"}})}}
            << "videos" << "id" << "v1" << QJsonObject{{"title", "B"}, {"titleUpdatedAt", t(4)}};
        // The meta at t(9) changes the title but must not touch the favourite or its stamp. The
        // change back to false carries t(1), which is older than t(2), and loses.
        QTest::newRow("favourite keeps its own stamp")
            << QJsonArray{QJsonArray{video("v1", t(1), "A"), change("video.favorite", "v1", t(2), {{"isFavorite", true}})},
                          QJsonArray{video("v1", t(9), "A2"), change("video.favorite", "v1", t(1), {{"isFavorite", false}})}}
            << "videos" << "id" << "v1" << QJsonObject{{"isFavorite", true}, {"favoriteUpdatedAt", t(2)}, {"title", "A2"}};
        const QJsonObject day{{"profileId", "p1"}, {"date", "2024-05-01"}, {"goalReached", false}};
        QJsonObject big = day, small = day;
        big["totalSeconds"] = 1800;
        small["totalSeconds"] = 1200;
        // For practice days the total decides and not the stamp: 1800 from t(1) holds against 1200
        // from t(9).
        QTest::newRow("practice day keeps the larger total")
            << QJsonArray{QJsonArray{change("practice_day.upsert", "p1:2024-05-01", t(1), big)},
                          QJsonArray{change("practice_day.upsert", "p1:2024-05-01", t(9), small)}}
            << "practiceDays" << "date" << "2024-05-01" << QJsonObject{{"totalSeconds", 1800}};
        const QJsonObject note{{"videoId", "v1"}, {"positionMs", 1500}, {"body", "arms up"}};
        // The deletion leaves its stamp behind. The note comes back only with a stamp above t(5),
        // so t(4) fails here and t(6) succeeds in the next row.
        QTest::newRow("older upsert does not bring a deleted note back")
            << QJsonArray{QJsonArray{video("v1", t(1), "A"), change("note.upsert", "n1", t(2), note)},
                          QJsonArray{change("note.delete", "n1", t(5))}, QJsonArray{change("note.upsert", "n1", t(4), note)}}
            << "videoNotes" << "id" << "n1" << QJsonObject{};
        QTest::newRow("newer upsert brings it back")
            << QJsonArray{QJsonArray{video("v1", t(1), "A"), change("note.upsert", "n1", t(2), note)},
                          QJsonArray{change("note.delete", "n1", t(5))}, QJsonArray{change("note.upsert", "n1", t(6), note)}}
            << "videoNotes" << "id" << "n1" << QJsonObject{{"body", "arms up"}, {"positionMs", 1500}};
        // No video named ghost was ever sent, so the membership must not appear in the snapshot;
        // the request itself still gets 200.
        QTest::newRow("membership needs its video")
            << QJsonArray{QJsonArray{change("playlist_video.upsert", "l1:ghost", t(1), {{"playlistId", "l1"}, {"videoId", "ghost"}, {"sortOrder", 0}})}}
            << "playlistVideos" << "videoId" << "ghost" << QJsonObject{};
        // The change id joins profile and key, but the entry in the snapshot is looked up by its
        // key field.
        QTest::newRow("setting takes its keys")
            << QJsonArray{QJsonArray{change("settings.upsert", "p1:theme", t(1), {{"profileId", "p1"}, {"key", "theme"}, {"value", "dark"}})}}
            << "profileSettings" << "key" << "theme" << QJsonObject{{"profileId", "p1"}, {"value", "dark"}};
    }
    void mergeRules()
    {
        QFETCH(QJsonArray, batches);
        QFETCH(QString, array);
        QFETCH(QString, idKey);
        QFETCH(QString, id);
        QFETCH(QJsonObject, expected);
        ServiceFixture svc;
        const QString token = svc.newDeviceAccount().value("token").toString();
        // Batches go out one request at a time and in order. A batch that loses its merge is still
        // answered with 200.
        for (const auto &batch : batches)
            QCOMPARE(push(svc, token, batch.toArray()).status, 200);
        // The field that holds the id differs between the arrays, such as id, videoId, date or
        // key, so each row names it.
        const QJsonObject found = entry(snapshot(svc, token), array, id, idKey);
        // An empty expectation means that the entry must be absent; the loop below then has
        // nothing to compare.
        if (expected.isEmpty())
            QVERIFY2(found.isEmpty(), QJsonDocument(found).toJson().constData());
        // Only the fields named in the row are compared, so the service may add others. A field
        // missing from the entry reads as undefined and fails the comparison.
        for (auto it = expected.begin(); it != expected.end(); ++it)
            QVERIFY2(found.value(it.key()) == it.value(),
                     qPrintable(it.key() + ": " + QJsonDocument(found).toJson(QJsonDocument::Compact)));
    }

    // A stamp of another form sorts before or after every real edit for good:
    // such a batch is refused whole, naming the change, and nothing of it applies.
    void unreadableStampIsRefusedByName_data()
    {
        QTest::addColumn<QJsonValue>("stamp");
        // Says whether the batch is accepted; the rows with false must be refused.
        QTest::addColumn<bool>("taken");
        QTest::newRow("milliseconds") << QJsonValue(t(5)) << true;
        QTest::newRow("microseconds") << QJsonValue("2024-05-01T09:30:05.123456Z") << true;
        QTest::newRow("whole seconds") << QJsonValue("2024-05-01T09:30:05Z") << true;
        // A null value is not sent as such: the test removes the field, and the service fills in
        // its own time.
        QTest::newRow("none: the service's time") << QJsonValue() << true;
        QTest::newRow("words") << QJsonValue("tomorrow") << false;
        // As text this sorts after every stamp of the form used here, so once accepted it would
        // win against all later edits.
        QTest::newRow("far future text") << QJsonValue("9999") << false;
        QTest::newRow("no zone") << QJsonValue("2024-05-01T09:30:05.000") << false;
        // Refused for its type, since a stamp has to be text.
        QTest::newRow("a number") << QJsonValue(1714555805) << false;
        QTest::newRow("a space for the T") << QJsonValue("2024-05-01 09:30:05Z") << false;
    }
    void unreadableStampIsRefusedByName()
    {
        QFETCH(QJsonValue, stamp);
        QFETCH(bool, taken);
        ServiceFixture svc;
        const QString token = svc.newDeviceAccount().value("token").toString();
        // The change with the odd stamp goes second, behind a valid one, so the test can see both
        // the reported position and the fate of its neighbour.
        QJsonObject odd = change("profile.upsert", "p2", t(1), {{"name", "Leo"}});
        if (stamp.isNull())
            odd.remove("updatedAt");
        else
            odd["updatedAt"] = stamp;
        const auto answer = push(svc, token, {change("profile.upsert", "p1", t(1), {{"name", "Mia"}}), odd});
        const QJsonObject snap = snapshot(svc, token);
        if (taken) {
            QCOMPARE(answer.status, 200);
            QCOMPARE(entry(snap, "profiles", "p2").value("name").toString(), QString("Leo"));
            return;
        }
        QCOMPARE(answer.status, 422);
        const QJsonObject refused = answer.json().value("refused").toObject();
        // The position counts from zero, so the second change is 1. The default of -1 keeps a
        // missing index from passing as a real one.
        QCOMPARE(refused.value("index").toInt(-1), 1);
        QCOMPARE(refused.value("id").toString(), QString("p2"));
        QCOMPARE(refused.value("type").toString(), QString("profile.upsert"));
        // The first change was valid on its own, yet it must not have been applied, and the
        // version must not have moved.
        QVERIFY(entry(snap, "profiles", "p1").isEmpty());
        QCOMPARE(version(svc, token), 0);
    }

    void deletionsAreListedAndCascade()
    {
        ServiceFixture svc;
        const QString token = svc.newDeviceAccount().value("token").toString();
        // Video v1 gets a playlist membership, a state and a note, while v2 gets only a
        // membership, so the cascade can be told from the explicit deletion below.
        push(svc, token, {video("v1", t(1), "A"), video("v2", t(1), "B"),
                          change("playlist_video.upsert", "l1:v1", t(2), {{"playlistId", "l1"}, {"videoId", "v1"}, {"sortOrder", 0}}),
                          change("playlist_video.upsert", "l1:v2", t(2), {{"playlistId", "l1"}, {"videoId", "v2"}, {"sortOrder", 1}}),
                          change("video.state.update", "v1", t(2), {{"mirrored", true}}),
                          change("note.upsert", "n1", t(2), {{"videoId", "v1"}, {"positionMs", 0}, {"body", "x"}})});
        push(svc, token, {change("video.delete", "v1", t(8)), change("playlist_video.delete", "l1:v2", t(8),
                                                                     {{"playlistId", "l1"}, {"videoId", "v2"}})});
        const QJsonObject snap = snapshot(svc, token);
        QVERIFY(entry(snap, "videos", "v1").isEmpty());
        QVERIFY(!entry(snap, "videos", "v2").isEmpty());
        // Both memberships are gone: l1:v1 along with its video and l1:v2 by its own delete
        // change.
        QCOMPARE(snap.value("playlistVideos").toArray().size(), 0);
        QCOMPARE(snap.value("videoStates").toArray().size(), 0);
        QCOMPARE(snap.value("videoNotes").toArray().size(), 0);
        const QJsonObject del = snap.value("deletions").toObject();
        QCOMPARE(del.value("videos").toArray(), QJsonArray{"v1"});
        // Only the membership that was deleted explicitly is listed; the one that went with its
        // video is not. The extra parentheses keep the commas inside the braces from splitting the
        // macro's arguments.
        QCOMPARE(del.value("playlistVideos").toArray(), (QJsonArray{QJsonObject{{"playlistId", "l1"}, {"videoId", "v2"}}}));
        // A repeated delete (a device re-sending what it applied) changes nothing.
        const qint64 before = version(svc, token);
        push(svc, token, {change("video.delete", "v1", t(30))});
        // The repeated delete carries t(30), newer than the first at t(8), so it is the state
        // already reached and not the stamp that makes it count as no change.
        QCOMPARE(version(svc, token), before);
        // An older meta does not bring the video back.
        push(svc, token, {video("v1", t(7), "A")});
        // The meta from t(7) is older than the deletion at t(8) and loses to it.
        QVERIFY(entry(snapshot(svc, token), "videos", "v1").isEmpty());
    }

    void lastModifiedRisesWithEveryVersion()
    {
        ServiceFixture svc;
        const QString token = svc.newDeviceAccount().value("token").toString();
        QByteArray previous = svc.get("/api/sync/snapshot", token).header("last-modified");
        // Even an account without changes has a readable date, which the first comparison in the
        // loop depends on.
        QVERIFY(httpDate(previous).isValid());
        for (int i = 0; i < 3; ++i) { // all within one second
            // The stamp grows with i, so each push wins and raises the version.
            push(svc, token, {change("profile.upsert", "p1", t(10 + i), {{"name", QString::number(i)}})});
            const QByteArray now = svc.get("/api/sync/snapshot", token).header("last-modified");
            // An HTTP date has whole seconds only. Versions made within the same second must still
            // get different dates, so the service cannot simply send the current time; otherwise a
            // client could be told that nothing changed when something had.
            QVERIFY2(httpDate(now) > httpDate(previous), now.constData());
            previous = now;
        }
    }

    void notModifiedExactlyOnTheCurrentStamp()
    {
        ServiceFixture svc;
        const QString token = svc.newDeviceAccount().value("token").toString();
        // Taken before the push, so it is a genuine date from this service that has gone out of
        // date.
        const QByteArray first = svc.get("/api/sync/snapshot", token).header("last-modified");
        push(svc, token, {change("profile.upsert", "p1", t(1), {{"name", "Mia"}})});
        const QByteArray current = svc.get("/api/sync/snapshot", token).header("last-modified");
        auto status = [&](const QByteArray &since) {
            return svc.get("/api/sync/snapshot", token, {{"if-modified-since", since}}).status;
        };
        // Only the date of the current version gives 304. An older date and a text that is no date
        // both get the full snapshot, so a doubtful header costs a download and not an update.
        QCOMPARE(status(current), 304);
        QCOMPARE(status(first), 200);
        QCOMPARE(status("yesterday"), 200);
    }

    void accountsNeverSeeEachOther()
    {
        ServiceFixture svc;
        // Two separate accounts on one service, and so in one store.
        const QJsonObject a = svc.newDeviceAccount(), b = svc.newDeviceAccount();
        const QString ta = a.value("token").toString(), tb = b.value("token").toString();
        push(svc, ta, {video("v1", t(1), "Mine"), change("profile.upsert", "p1", t(1), {{"name", "Mia"}}),
                       change("profile.upsert", "p9", t(1), {{"name", "Leo"}})});
        // B writes the same ids: its own records, A's stay as they are.
        push(svc, tb, {video("v1", t(9), "Theirs"), change("profile.delete", "p1", t(9)), change("video.delete", "v1", t(10))});
        const QJsonObject snapA = snapshot(svc, ta);
        QCOMPARE(entry(snapA, "videos", "v1").value("title").toString(), QString("Mine"));
        QCOMPARE(entry(snapA, "profiles", "p1").value("name").toString(), QString("Mia"));
        QCOMPARE(snapA.value("deletions").toObject().value("videos").toArray().size(), 0);
        // The requests of B must not raise the version of A either, which stays at 1 from its
        // single push.
        QCOMPARE(version(svc, ta), 1);
        // Profile p9 exists for A alone. B gets 404, the same answer as for an id that does not
        // exist at all, so nothing reveals that another account has it.
        QCOMPARE(svc.post("/api/privacy/delete-profile", {{"profileId", "p9"}}, tb).status, 404);
        QCOMPARE(svc.get("/api/videos/v1/url", tb).status, 404);
        QCOMPARE(svc.post("/api/uploads/v1/complete", {}, tb).status, 404);
        // The sending device is the token's, whatever the body says.
        const QString meta = storeValue(svc, "SELECT meta FROM records WHERE type = 'profile' AND user_uid = ?",
                                        a.value("userUid").toString());
        // The device uid returned when account A was made has to appear in the stored record, and
        // the name body-device must not.
        QVERIFY2(meta.contains(a.value("deviceUid").toString()) && !meta.contains("body-device"), qPrintable(meta));
    }

    void deleteProfileListsItAndItsPlaylists()
    {
        ServiceFixture svc;
        const QString token = svc.newDeviceAccount().value("token").toString();
        // Two profiles with one playlist each, so the test shows both what the deletion takes
        // along and what it has to leave.
        push(svc, token, {change("profile.upsert", "p1", t(1), {{"name", "Mia"}}),
                          change("profile.upsert", "p2", t(1), {{"name", "Leo"}}),
                          change("playlist.upsert", "l1", t(1), {{"profileId", "p1"}, {"name", "A"}}),
                          change("playlist.upsert", "l2", t(1), {{"profileId", "p2"}, {"name", "B"}})});
        QCOMPARE(svc.post("/api/privacy/delete-profile", {{"profileId", "p1"}}, token).status, 200);
        // An unknown id is reported with 404 and adds nothing to the deletions checked below.
        QCOMPARE(svc.post("/api/privacy/delete-profile", {{"profileId", "nope"}}, token).status, 404);
        const QJsonObject snap = snapshot(svc, token);
        QCOMPARE(snap.value("deletions").toObject().value("profiles").toArray(), QJsonArray{"p1"});
        // The playlist of the deleted profile is listed as well, so a client reading the snapshot
        // learns that both are gone.
        QCOMPARE(snap.value("deletions").toObject().value("playlists").toArray(), QJsonArray{"l1"});
        QVERIFY(entry(snap, "profiles", "p1").isEmpty() && !entry(snap, "profiles", "p2").isEmpty());
        QVERIFY(entry(snap, "playlists", "l1").isEmpty() && !entry(snap, "playlists", "l2").isEmpty());
    }

    void deleteAccountRemovesEverything()
    {
        ServiceFixture svc;
        // The account is made with a mail address because the same address is registered again at
        // the end.
        const QJsonObject reg = svc.post("/api/auth/email/register",
                                         {{"email", "gone@example.com"}, {"password", "letters123"}, {"platform", "windows"}})
                                    .json();
        const QString token = reg.value("token").toString();
        push(svc, token, {change("profile.upsert", "p1", t(1), {{"name", "Mia"}})});
        const QJsonObject sign = svc.post("/api/uploads/sign", {{"sizeBytes", 4}, {"title", "x"}, {"contentHash", "h"},
                                                                {"extension", "mp4"}, {"durationMs", 1}}, token).json();
        // The bytes are stored but the upload is not completed, so the deletion also has to remove
        // files of an unfinished upload.
        QCOMPARE(svc.request("PUT", sign.value("url").toString(), "abcd", {{"content-type", "application/octet-stream"}}).status, 200);
        const QString userDir = svc.storeDir() + "/blobs/" + reg.value("userUid").toString();
        // Confirms that the folder was there, so that its absence after the deletion proves
        // something.
        QVERIFY(QDir(userDir).exists());

        QCOMPARE(svc.post("/api/privacy/delete-account", {}, token).status, 200);
        // The token ends with the account, and 401 is the answer from then on.
        QCOMPARE(svc.get("/api/auth/me", token).status, 401);
        QVERIFY(!QDir(userDir).exists());
        // Counted directly in the database, since the token can no longer be used to ask for a
        // snapshot. The value comes back as text.
        QCOMPARE(storeValue(svc, "SELECT count(*) FROM records WHERE user_uid = ?", reg.value("userUid").toString()), QString("0"));
        const auto again = svc.post("/api/auth/email/register",
                                    {{"email", "gone@example.com"}, {"password", "letters123"}, {"platform", "windows"}});
        QCOMPARE(again.status, 200);
        // The address is free again, but the new account gets another uid and so has no tie to the
        // old data.
        QVERIFY(again.json().value("userUid") != reg.value("userUid"));
    }

    void oversizedBodiesAreRefused()
    {
        ServiceFixture svc;
        const QString token = svc.newDeviceAccount().value("token").toString();
        // 5 << 20 is 5242880, so with the 16 bytes around it the body has 5242896. It is
        // well-formed JSON, which leaves its size as the reason for the refusal.
        const QByteArray huge = "{\"changes\":[\"" + QByteArray(5 << 20, 'x') + "\"]}";
        const auto reply = svc.request("POST", "/api/sync/changes", huge,
                                       {{"content-type", "application/json"}, {"authorization", "Bearer " + token.toUtf8()}});
        QCOMPARE(reply.status, 413);
        // After the refusal the service still answers, and the token remains valid.
        QCOMPARE(svc.get("/api/sync/version", token).status, 200);
    }
};

QTEST_GUILESS_MAIN(ServiceSyncTest)
#include "tst_service_sync.moc"
