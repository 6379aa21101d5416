// Three devices of one family edit at random while the service answers every
// sync request after a seeded random delay. Device C joins part-way: its
// snapshot's answer and then its first push are held while A and B go on
// editing. Device B is killed part-way in the middle of a tick and restarted.
// Once the ticks settle, every device and the service hold the same records,
// and each edited field holds the value of its latest edit (the edits are made
// one after another, so the latest made is the latest stamped).
//
// The seed is in every failure message; PALVO_RACE_SEED=n replays it.
#include "service_fixture.h"
#include "service_races.h"
#include "sync_device_process.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QRandomGenerator>
#include <QSet>
#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <random>

namespace {

const char kEmail[] = "race-family@example.com";
const char kPassword[] = "three devices 42";
constexpr int kSteps = 300;
constexpr int kMaxDelayMs = 25;
constexpr int kSettleRounds = 12;

QJsonObject edit(const QString &op, QJsonObject fields = {})
{
    fields.insert("cmd", "edit");
    fields.insert("op", op);
    return fields;
}

const QJsonObject kTick{{"cmd", "tick"}};

QString compact(const QJsonValue &v)
{
    return QString::fromUtf8(QJsonDocument(QJsonArray{v}).toJson(QJsonDocument::Compact)).chopped(1).mid(1);
}

// What is left to send or to learn on a device.
const QString kPendingWork = QStringLiteral(
    "SELECT (SELECT COUNT(*) FROM pending_sync_deletions) || ',' || (SELECT COUNT(*) FROM sync_outbox) || ',' || "
    "(SELECT COUNT(*) FROM videos WHERE cloud_video_id IS NULL) || ',' || "
    "(SELECT COUNT(*) FROM playlists WHERE cloud_playlist_id IS NULL) || ',' || "
    "(SELECT COUNT(*) FROM video_notes WHERE cloud_note_id IS NULL)");

// The records a device and the service can both be read for, in one form:
// table -> record key -> column -> value.
QJsonObject deviceView(const QJsonObject &dump)
{
    QJsonObject out;
    const auto pick = [&](const char *table, const QStringList &columns) {
        QJsonObject rows;
        const QJsonObject from = dump.value(table).toObject();
        for (auto it = from.begin(); it != from.end(); ++it) {
            QJsonObject row;
            for (const QString &c : columns)
                row.insert(c, c == "is_favorite" ? QJsonValue(it.value().toObject().value(c).toInt() != 0)
                                                 : it.value().toObject().value(c));
            rows.insert(it.key(), row);
        }
        out.insert(table, rows);
    };
    pick("videos", {"title", "is_favorite"});
    pick("playlists", {"name"});
    pick("playlist_videos", {"sort_order"});
    pick("video_notes", {"video", "body", "position_ms"});
    pick("video_states", {"ab_start_ms", "ab_end_ms"});
    return out;
}

QJsonObject serviceView(const QJsonObject &snapshot)
{
    QJsonObject out;
    const auto pick = [&](const char *array, const char *table, const std::function<QString(const QJsonObject &)> &key,
                          const std::vector<std::pair<const char *, const char *>> &columns) {
        QJsonObject rows;
        for (const QJsonValue &v : snapshot.value(array).toArray()) {
            const QJsonObject e = v.toObject();
            QJsonObject row;
            for (const auto &[column, field] : columns)
                row.insert(column, QLatin1String(column) == "is_favorite" ? QJsonValue(e.value(field).toBool()) : e.value(field));
            rows.insert(key(e), row);
        }
        out.insert(table, rows);
    };
    const auto id = [](const QJsonObject &e) { return e.value("id").toString(); };
    pick("videos", "videos", id, {{"title", "title"}, {"is_favorite", "isFavorite"}});
    pick("playlists", "playlists", id, {{"name", "name"}});
    pick("playlistVideos", "playlist_videos",
         [](const QJsonObject &e) { return e.value("playlistId").toString() + ':' + e.value("videoId").toString(); },
         {{"sort_order", "sortOrder"}});
    pick("videoNotes", "video_notes", id, {{"video", "videoId"}, {"body", "body"}, {"position_ms", "positionMs"}});
    pick("videoStates", "video_states", [](const QJsonObject &e) { return e.value("videoId").toString(); },
         {{"ab_start_ms", "abStartMs"}, {"ab_end_ms", "abEndMs"}});
    return out;
}

QStringList differences(const QString &left, const QJsonObject &x, const QString &right, const QJsonObject &y,
                        const QStringList &tables)
{
    QStringList out;
    for (const QString &table : tables) {
        const QJsonObject tx = x.value(table).toObject(), ty = y.value(table).toObject();
        QStringList keys = tx.keys() + ty.keys();
        keys.removeDuplicates();
        for (const QString &key : keys)
            if (tx.value(key) != ty.value(key))
                out.append(QStringLiteral("%1 %2: %3 on %4, %5 on %6")
                               .arg(table, key, compact(tx.value(key)), left, compact(ty.value(key)), right));
    }
    return out;
}

} // namespace

class FamilyConvergenceTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void everyDeviceEndsWithTheLatestEdits();

private:
    struct Device
    {
        QString name;
        std::unique_ptr<SyncDeviceProcess> process;
        QString deviceUid;
        bool editing = false; // in the pool of devices the random edits go to
    };

    std::unique_ptr<SyncDeviceProcess> start(const QString &name);
    QString where() const { return QStringLiteral("seed %1, step %2").arg(m_seed).arg(m_step); }
    int below(int n) { return int(m_random() % quint32(n)); }
    // One edit on a device; false when it has no such record yet (not an edit).
    bool make(Device &d, const QJsonObject &command);
    void record(const QString &table, const QString &key, const QString &column, const QJsonValue &value)
    {
        m_latest[{table, key, column}] = value;
    }
    void randomEdit(Device &d);
    void editsMeanwhile(int count);
    void join(Device &c);
    void killMidTick(Device &b);
    bool settle();
    void checkConverged(const QString &when);
    QString row(Device &d, const QString &select) { return d.process->sql(select); }
    QJsonObject serviceSnapshot();

    std::unique_ptr<ServiceFixture> m_service;
    std::unique_ptr<ServiceRaces> m_races;
    std::unique_ptr<QTemporaryDir> m_homes;
    quint32 m_seed = 0;
    std::mt19937 m_random;
    int m_step = 0;
    Device m_a{"A"}, m_b{"B"}, m_c{"C"};
    QStringList m_videos, m_playlists, m_notes; // cloud ids of the records still there
    QHash<QString, QString> m_noteVideo;        // note cloud id: its video's
    std::map<std::tuple<QString, QString, QString>, QJsonValue> m_latest; // (table, key, column): the latest edit
    QSet<QPair<QString, QString>> m_gone;                                  // (table, key) deleted
    QString m_serviceToken;
};

#define RACE_DO(device, command)                                                                                   \
    do {                                                                                                           \
        const QJsonObject answer_ = (device).process->call(command);                                               \
        QVERIFY2(answer_.value("ok").toBool(),                                                                     \
                 qPrintable(where() + ", " + (device).name + ": " + compact(command) + " -> " + compact(answer_))); \
    } while (false)

std::unique_ptr<SyncDeviceProcess> FamilyConvergenceTest::start(const QString &name)
{
    auto d = std::make_unique<SyncDeviceProcess>(m_service->baseUrl().toString(), m_homes->filePath(name),
                                                 "stable-" + name);
    if (!d->start())
        qFatal("sync_device did not start");
    return d;
}

bool FamilyConvergenceTest::make(Device &d, const QJsonObject &command)
{
    const QJsonObject answer = d.process->call(command);
    if (answer.value("ok").toBool())
        return true;
    // A record this device has not pulled yet is no edit.
    if (answer.value("error").toString().startsWith("no row in"))
        return false;
    QTest::qFail(qPrintable(where() + ", " + d.name + ": " + compact(command) + " -> " + compact(answer)), __FILE__, __LINE__);
    return false;
}

// One random edit on d, and what it made of the edited fields as d holds them now.
void FamilyConvergenceTest::randomEdit(Device &d)
{
    const QString by = QStringLiteral("%1 %2").arg(d.name).arg(m_step);
    const auto any = [&](const QStringList &list) { return list.at(below(int(list.size()))); };
    switch (below(10)) {
    case 0: case 1: {
        const QString v = any(m_videos);
        if (make(d, edit("renameVideo", {{"videoCloud", v}, {"title", "Title " + by}})))
            record("videos", v, "title", row(d, "SELECT title FROM videos WHERE cloud_video_id = '" + v + "'"));
        break;
    }
    case 2: {
        const QString v = any(m_videos);
        if (make(d, edit("favorite", {{"videoCloud", v}, {"on", below(2) == 0}})))
            record("videos", v, "is_favorite", row(d, "SELECT is_favorite FROM videos WHERE cloud_video_id = '" + v + "'") == "1");
        break;
    }
    case 3: {
        const QString v = any(m_videos);
        const int from = 100 * below(30);
        if (make(d, edit("ab", {{"videoCloud", v}, {"start", from}, {"end", from + 500 + 100 * below(30)}}))) {
            const QStringList ab = row(d, "SELECT s.ab_start_ms || ',' || s.ab_end_ms FROM video_states s JOIN videos v "
                                          "ON v.id = s.video_id WHERE v.cloud_video_id = '" + v + "'").split(',');
            record("video_states", v, "ab_start_ms", ab.value(0).toDouble());
            record("video_states", v, "ab_end_ms", ab.value(1).toDouble());
        }
        break;
    }
    case 4: {
        const QString v = any(m_videos);
        const QString body = "Note " + by;
        if (make(d, edit("addNote", {{"videoCloud", v}, {"body", body}, {"positionMs", 100 * below(50)}}))) {
            const QStringList note = row(d, "SELECT COALESCE(cloud_note_id, '') || ',' || position_ms FROM video_notes "
                                            "WHERE body = '" + body + "'").split(',');
            QVERIFY2(!note.value(0).isEmpty(), qPrintable(where() + ": the new note has no cloud id after its push"));
            m_notes.append(note.value(0));
            m_noteVideo.insert(note.value(0), v);
            record("video_notes", note.value(0), "body", body);
            record("video_notes", note.value(0), "position_ms", note.value(1).toDouble());
            record("video_notes", note.value(0), "video", v);
        }
        break;
    }
    case 5: {
        if (m_notes.isEmpty())
            break;
        const QString n = any(m_notes);
        const QString body = "Edited " + by;
        const int at = 100 * below(50);
        if (make(d, edit("editNote", {{"noteCloud", n}, {"body", body}, {"positionMs", at}}))) {
            record("video_notes", n, "body", body);
            record("video_notes", n, "position_ms", double(at));
        }
        break;
    }
    case 6: {
        const QString p = any(m_playlists);
        if (make(d, edit("renamePlaylist", {{"playlistCloud", p}, {"name", "List " + by}})))
            record("playlists", p, "name", row(d, "SELECT name FROM playlists WHERE cloud_playlist_id = '" + p + "'"));
        break;
    }
    case 7: case 8: {
        // Every membership of the playlist is sent again in its new place.
        const QString p = any(m_playlists);
        if (make(d, edit("reorder", {{"playlistCloud", p}, {"from", below(5)}, {"to", below(5)}}))) {
            const QString members = row(d, "SELECT v.cloud_video_id || ',' || m.sort_order FROM playlist_videos m "
                                           "JOIN videos v ON v.id = m.video_id JOIN playlists p ON p.id = m.playlist_id "
                                           "WHERE p.cloud_playlist_id = '" + p + "'");
            for (const QString &m : members.split(';', Qt::SkipEmptyParts))
                record("playlist_videos", p + ':' + m.section(',', 0, 0), "sort_order", m.section(',', 1, 1).toDouble());
        }
        break;
    }
    default: {
        // A deletion: a note, or now and then a video without notes (its memberships go with it).
        if (below(4) != 0 || m_videos.size() <= 5) {
            if (m_notes.isEmpty())
                break;
            const QString n = any(m_notes);
            if (make(d, edit("deleteNote", {{"noteCloud", n}}))) {
                m_notes.removeAll(n);
                m_gone.insert({"video_notes", n});
            }
            break;
        }
        QStringList bare;
        for (const QString &v : m_videos)
            if (std::none_of(m_notes.begin(), m_notes.end(), [&](const QString &n) { return m_noteVideo.value(n) == v; }))
                bare.append(v);
        if (bare.isEmpty())
            break;
        const QString v = any(bare);
        if (make(d, edit("deleteVideo", {{"videoCloud", v}}))) {
            m_videos.removeAll(v);
            m_gone.insert({"videos", v});
            m_gone.insert({"video_states", v});
            for (const QString &p : m_playlists)
                m_gone.insert({"playlist_videos", p + ':' + v});
        }
        break;
    }
    }
}

// `count` random edits on the devices in the pool, with a tick now and then.
void FamilyConvergenceTest::editsMeanwhile(int count)
{
    for (int i = 0; i < count; ++i) {
        ++m_step;
        QList<Device *> pool;
        for (Device *d : {&m_a, &m_b, &m_c})
            if (d->editing)
                pool.append(d);
        Device &d = *pool.at(below(int(pool.size())));
        randomEdit(d);
        if (QTest::currentTestFailed())
            return;
        if (below(5) == 0) {
            Device &ticking = *pool.at(below(int(pool.size())));
            RACE_DO(ticking, kTick);
        }
    }
}

// C signs in and starts while A and B edit: its snapshot is held with its
// answer made (C then holds what the family had), and then its first push,
// each over a few edits.
void FamilyConvergenceTest::join(Device &c)
{
    c.process = start("c");
    const QJsonObject login = c.process->call({{"cmd", "login"}, {"email", kEmail}, {"password", kPassword}});
    QVERIFY2(login.value("ok").toBool(), qPrintable(where() + ": " + compact(login)));
    c.deviceUid = login.value("deviceUid").toString();
    const qint64 pull = m_races->hold({.path = "/api/sync/snapshot", .method = "GET", .deviceUid = c.deviceUid, .answerMade = true});
    const qint64 push = m_races->hold({.path = "/api/sync/changes", .method = "POST", .deviceUid = c.deviceUid});
    QVERIFY(pull > 0 && push > 0);
    c.process->send({{"cmd", "start"}});
    QVERIFY2(m_races->waitHeld(pull), qPrintable(where() + ": C never pulled"));
    editsMeanwhile(3 + below(8));
    if (QTest::currentTestFailed())
        return;
    QVERIFY(m_races->release(pull));
    // The push comes in the start's tick or in one of the next.
    bool starting = true, answerDue = true;
    for (int ticks = 0; m_races->state(push).value("state").toString() == "armed";) {
        if (c.process->hasReply()) {
            const QJsonObject answer = c.process->reply();
            answerDue = false;
            QVERIFY2(answer.value("ok").toBool(), qPrintable(where() + ", C: " + compact(answer)));
            if (starting)
                QVERIFY2(answer.value("started").toBool(), qPrintable(where() + ": C did not start"));
            starting = false;
            if (++ticks > 3)
                break;
            c.process->send(kTick);
            answerDue = true;
        }
        QTest::qWait(20);
    }
    if (m_races->state(push).value("state").toString() == "held") {
        editsMeanwhile(3 + below(8));
        if (QTest::currentTestFailed())
            return;
    } else {
        qInfo("%s: C sent nothing in its first ticks", qPrintable(where()));
    }
    QVERIFY(m_races->release(push));
    if (answerDue) {
        const QJsonObject answer = c.process->reply();
        QVERIFY2(answer.value("ok").toBool(), qPrintable(where() + ", C: " + compact(answer)));
    }
    c.editing = true;
}

// B is killed at a random row write of a tick (or the tick ends first), then
// starts again on the same home.
void FamilyConvergenceTest::killMidTick(Device &b)
{
    const int writes = 1 + below(40);
    qInfo("%s: B killed at its tick's write %d", qPrintable(where()), writes);
    RACE_DO(b, (QJsonObject{{"cmd", "killAfterWrites"}, {"n", writes}}));
    b.process->send(kTick);
    const QJsonObject answer = b.process->reply();
    QVERIFY2(answer.value("ok").toBool() || !b.process->isRunning(), qPrintable(where() + ", B: " + compact(answer)));
    b.process->kill();
    b.process = start("b");
    RACE_DO(b, (QJsonObject{{"cmd", "bootstrap"}}));
    const QJsonObject started = b.process->call({{"cmd", "start"}});
    QVERIFY2(started.value("started").toBool(), qPrintable(where() + ", B: " + compact(started)));
    QCOMPARE(row(b, "PRAGMA integrity_check"), QStringLiteral("ok"));
}

// Ticks every device until a round that began with nothing left to send on
// any of them changed no dump; false after kSettleRounds rounds.
bool FamilyConvergenceTest::settle()
{
    QList<QJsonObject> last;
    for (Device *d : {&m_a, &m_b, &m_c})
        last.append(d->process->dump());
    for (int round = 0; round < kSettleRounds; ++round) {
        bool nothingToSend = true;
        for (Device *d : {&m_a, &m_b, &m_c})
            nothingToSend = nothingToSend && row(*d, kPendingWork) == "0,0,0,0,0";
        bool unchanged = true;
        int i = 0;
        for (Device *d : {&m_a, &m_b, &m_c}) {
            if (!d->process->ok(kTick))
                return false;
            const QJsonObject now = d->process->dump();
            unchanged = unchanged && now == last.at(i);
            last[i++] = now;
        }
        if (nothingToSend && unchanged)
            return true;
    }
    return false;
}

QJsonObject FamilyConvergenceTest::serviceSnapshot()
{
    if (m_serviceToken.isEmpty())
        m_serviceToken = m_service->post("/api/auth/email/login", {{"email", kEmail}, {"password", kPassword}})
                             .json().value("token").toString();
    return m_service->get("/api/sync/snapshot", m_serviceToken).json();
}

void FamilyConvergenceTest::everyDeviceEndsWithTheLatestEdits()
{
    const QByteArray given = qgetenv("PALVO_RACE_SEED");
    m_seed = given.isEmpty() ? QRandomGenerator::global()->generate() : given.toUInt();
    qInfo("seed %u; PALVO_RACE_SEED=%u replays it", m_seed, m_seed);
    m_random.seed(m_seed);
    m_service = std::make_unique<ServiceFixture>();
    QVERIFY2(m_service->isRunning(), qPrintable(m_service->errorText()));
    m_races = std::make_unique<ServiceRaces>(*m_service);
    m_homes = std::make_unique<QTemporaryDir>();

    // A's library, and B with it.
    m_a.process = start("a");
    m_b.process = start("b");
    const QJsonObject account{{"email", kEmail}, {"password", kPassword}};
    QJsonObject reg = account, login = account;
    reg.insert("cmd", "register");
    login.insert("cmd", "login");
    const QJsonObject onA = m_a.process->call(reg), onB = m_b.process->call(login);
    QVERIFY2(onA.value("ok").toBool() && onB.value("ok").toBool(), qPrintable(compact(onA) + compact(onB)));
    m_a.deviceUid = onA.value("deviceUid").toString();
    m_b.deviceUid = onB.value("deviceUid").toString();
    RACE_DO(m_a, (QJsonObject{{"cmd", "start"}}));
    RACE_DO(m_b, (QJsonObject{{"cmd", "start"}}));
    for (int i = 1; i <= 8; ++i)
        RACE_DO(m_a, edit("addVideo", {{"title", QStringLiteral("Video %1").arg(i)}}));
    for (int list = 1; list <= 2; ++list) {
        const QString name = QStringLiteral("Playlist %1").arg(list);
        RACE_DO(m_a, edit("createPlaylist", {{"name", name}}));
        for (int i = 0; i < 5; ++i)
            RACE_DO(m_a, edit("addToPlaylist", {{"playlist", name}, {"video", QStringLiteral("Video %1").arg(list * 3 - 2 + i)}}));
    }
    RACE_DO(m_a, kTick);
    for (int i = 1; i <= 3; ++i)
        RACE_DO(m_a, edit("addNote", {{"video", QStringLiteral("Video %1").arg(i)}, {"body", QStringLiteral("First note %1").arg(i)}}));
    RACE_DO(m_a, kTick);
    RACE_DO(m_b, kTick);
    m_videos = row(m_a, "SELECT cloud_video_id FROM videos ORDER BY id").split(';');
    m_playlists = row(m_a, "SELECT cloud_playlist_id FROM playlists WHERE is_uncategorized = 0 ORDER BY id").split(';');
    for (const QString &n : row(m_a, "SELECT n.cloud_note_id || ',' || v.cloud_video_id FROM video_notes n "
                                     "JOIN videos v ON v.id = n.video_id").split(';')) {
        m_notes.append(n.section(',', 0, 0));
        m_noteVideo.insert(n.section(',', 0, 0), n.section(',', 1, 1));
    }
    QCOMPARE(m_videos.size(), 8);
    QCOMPARE(m_playlists.size(), 2);
    QVERIFY(!m_videos.contains("NULL") && !m_playlists.contains("NULL") && !m_notes.contains("NULL"));
    m_a.editing = m_b.editing = true;

    // From here on every sync request waits a seeded random time.
    QVERIFY(m_races->jitter(m_seed, kMaxDelayMs));
    const int joinAt = kSteps / 5 + below(kSteps / 5), killAt = kSteps / 2 + below(kSteps / 4);
    editsMeanwhile(joinAt);
    if (QTest::currentTestFailed())
        return;
    join(m_c);
    if (QTest::currentTestFailed())
        return;
    // Later edits would hide an edit the join lost: each race is judged once it settled.
    checkConverged(QStringLiteral("after C joined"));
    if (QTest::currentTestFailed())
        return;
    editsMeanwhile(killAt - m_step);
    if (QTest::currentTestFailed())
        return;
    killMidTick(m_b);
    if (QTest::currentTestFailed())
        return;
    checkConverged(QStringLiteral("after B's restart"));
    if (QTest::currentTestFailed())
        return;
    editsMeanwhile(kSteps - m_step);
    if (QTest::currentTestFailed())
        return;

    checkConverged(QStringLiteral("at the end"));
}

// Once the ticks settle, every device and the service hold the same records,
// and each edited field its latest edit; `when` names the moment in the message.
void FamilyConvergenceTest::checkConverged(const QString &when)
{
    QVERIFY2(settle(), qPrintable(QStringLiteral("seed %1, %2: still changing after %3 rounds").arg(m_seed).arg(when).arg(kSettleRounds)));
    const QJsonObject dumpA = m_a.process->dump();
    const QStringList everyTable = dumpA.keys();
    QStringList wrong;
    for (Device *d : {&m_b, &m_c})
        wrong += differences("A", dumpA, d->name, d->process->dump(), everyTable);
    // The service as the devices: video states only where points were set (a
    // device keeps a row of defaults that the service need not have).
    QJsonObject onService = serviceView(serviceSnapshot()), onDevice = deviceView(dumpA);
    QJsonObject serviceStates, deviceStates;
    for (const auto &[field, value] : m_latest)
        if (std::get<0>(field) == "video_states" && !m_gone.contains({"video_states", std::get<1>(field)})) {
            serviceStates.insert(std::get<1>(field), onService.value("video_states").toObject().value(std::get<1>(field)));
            deviceStates.insert(std::get<1>(field), onDevice.value("video_states").toObject().value(std::get<1>(field)));
        }
    onService.insert("video_states", serviceStates);
    onDevice.insert("video_states", deviceStates);
    wrong += differences("A", onDevice, "the service", onService, onDevice.keys());
    // Each edited field holds its latest edit, on every device and the service; deleted records are gone.
    const QList<std::pair<QString, QJsonObject>> views{{"A", onDevice}, {"B", deviceView(m_b.process->dump())},
                                                       {"C", deviceView(m_c.process->dump())}, {"the service", onService}};
    for (const auto &[name, view] : views) {
        for (const auto &[field, value] : m_latest) {
            const auto &[table, key, column] = field;
            if (m_gone.contains({table, key}))
                continue;
            const QJsonValue held = view.value(table).toObject().value(key).toObject().value(column);
            if (held != value)
                wrong.append(QStringLiteral("%1 %2 %3: %4 on %5, the latest edit %6")
                                 .arg(table, key, column, compact(held), name, compact(value)));
        }
        for (const auto &[table, key] : m_gone)
            if (view.value(table).toObject().contains(key))
                wrong.append(QStringLiteral("%1 %2: deleted, still on %3").arg(table, key, name));
    }
    // The whole list goes to the log; the failure's message, which the test library cuts, holds its start.
    for (const QString &line : wrong)
        qWarning("%s", qPrintable(line));
    QVERIFY2(wrong.isEmpty(), qPrintable(QStringLiteral("seed %1 (PALVO_RACE_SEED=%1 replays it), %2, after %3 edits: "
                                                        "%4 differences, listed above; the first: %5")
                                             .arg(m_seed)
                                             .arg(when)
                                             .arg(m_step)
                                             .arg(wrong.size())
                                             .arg(wrong.value(0))));
}

QTEST_GUILESS_MAIN(FamilyConvergenceTest)
#include "tst_family_convergence.moc"
