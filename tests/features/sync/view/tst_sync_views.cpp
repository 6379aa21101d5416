/*
 * Feeds made-up SyncActivity values into one shared holder and reads back what the sync widgets
 * and label functions show: text, colours, visibility and callback counts. The init slot makes a
 * new root window and resets the holder, lock, cost and counters, and services() hands pointers to
 * them to the widget under test, so a later change reaches a widget already on screen. Table tests
 * take their rows from the _data function of the same name. A plain comparison straight after a
 * change demands that the widget reacts within the call, while the QTRY macros allow for work that
 * goes through the event loop.
 */
#include "db_test_support.h"
#include "fake_clock.h"

#include "core/i18n/l10n.h"
#include "core/i18n/locale_controller.h"
#include "core/motion/reduced_motion.h"
#include "core/network/network_cost.h"
#include "core/widgets/kit_services.h"
#include "core/widgets/modal_barrier.h"
#include "core/widgets/surfaces.h"
#include "features/library/view/video_row.h"
#include "features/startup/view/progress_spinner.h"
#include "features/sync/model/sync_labels.h"
#include "features/sync/view/sync_indicator.h"
#include "features/sync/view/my_share_modals.h"
#include "features/sync/view/sync_presentation.h"
#include "features/sync/view/sync_status_bar.h"
#include "features/sync/view/sync_status_panel.h"

#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QToolButton>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

// Table columns travel inside QVariant, which needs the type declared as a metatype. The macro
// specialises a Qt template, so it has to stand at global scope, outside the namespace below.
Q_DECLARE_METATYPE(VideoSyncState)
Q_DECLARE_METATYPE(SyncActivity)
Q_DECLARE_METATYPE(std::optional<PalvoIcon>)

namespace {

// An edit lock held in memory that opens and closes at once. It declares no signal of its own and
// emits the inherited one, so it needs no Q_OBJECT.
class FakeLock : public EditLock
{
public:
    // Public so that a test can set the state without emitting changed, as init does and as the
    // lock test does before it builds its panel.
    bool locked = false;
    bool isLocked() const override { return locked; }
    // The state flips before the signal, so a listener that asks isLocked() gets the same value as
    // the signal's argument. The callback is optional and runs last, still inside this call.
    void toggle(StoreDone done = {}) override
    {
        locked = !locked;
        Q_EMIT changed(locked);
        if (done)
            done(std::monostate());
    }
};

// Builds a video that is in no database. The path has three distinct forms: no value, a value that
// is empty, and a real path.
Video videoOf(const QString &kind, const std::optional<QString> &path, const QString &title = QStringLiteral("Clip"))
{
    Video v;
    v.id = 7;
    v.kind = kind;
    v.title = title;
    v.filePath = path;
    return v;
}

// Turns name and number pairs into an activity; fields not named keep their defaults. For example
// {{"busy", 1}, {"pending", 3}} gives busy true and pendingUploads 3. A name that matches no
// branch is skipped silently, so a new key needs a branch here before a row can use it.
SyncActivity activity(std::initializer_list<std::pair<const char *, qint64>> fields)
{
    SyncActivity a;
    for (const auto &[name, value] : fields) {
        const QByteArray n(name);
        // Counts and indexes are narrowed to int, while the four byte fields keep their 64 bits.
        if (n == "busy") a.busy = value != 0;
        else if (n == "pending") a.pendingUploads = int(value);
        else if (n == "upIndex") a.uploadingIndex = int(value);
        else if (n == "upTotal") a.uploadingTotal = int(value);
        else if (n == "processing") a.processing = int(value);
        else if (n == "downIndex") a.downloadIndex = int(value);
        else if (n == "downTotal") a.downloadTotal = int(value);
        else if (n == "downBytes") a.downloadBytesReceived = value;
        else if (n == "downSize") a.downloadBytesTotal = value;
        else if (n == "upBytes") a.uploadBytesSent = value;
        else if (n == "upSize") a.uploadBytesTotal = value;
    }
    return a;
}

} // namespace

class TestSyncViews : public QObject
{
    Q_OBJECT

    MemoryAppLocaleStore m_store{QStringLiteral("en")};
    // Restored once for the whole run. It works on m_store, which is declared before it and
    // therefore destroyed after it.
    std::unique_ptr<LocaleController> m_locale;
    std::unique_ptr<QWidget> m_root;
    SyncActivityHolder m_activity;
    FakeLock m_lock;
    FakeClock m_clock;
    // No value stands for a cost that is not known yet. The stream reads this member through a
    // lambda, not through a copy taken when it was built.
    std::optional<NetworkCost> m_cost = NetworkCost::unmetered;
    std::unique_ptr<NetworkCostStream> m_costs;
    DownloadPolicy m_policy = DownloadPolicy::unmeteredOnly;
    int m_kicks = 0;
    int m_settingsOpened = 0;

    // The result holds raw pointers and lambdas into this object and owns none of the parts. The
    // cost pointer is the one current at the time of the call, so a test that replaces m_costs has
    // to do so before it calls this.
    SyncViewServices services()
    {
        SyncViewServices s;
        s.activity = &m_activity;
        // No engine runs in these tests; a request to sync only counts up.
        s.kick = [this] { ++m_kicks; };
        s.policy = [this] { return m_policy; };
        s.cost = m_costs.get();
        s.lock = &m_lock;
        // A fixed noon keeps the "ago" texts exact: a last sync at 11:00 on the same day must read
        // as one hour.
        s.now = [] { return QDateTime(QDate(2026, 3, 1), QTime(12, 0), Qt::UTC); };
        s.openDownloadSettings = [this](QWidget *) { ++m_settingsOpened; };
        return s;
    }
    // The texts hang on the root widget, so this works only between init and cleanup.
    const AppLocalizations &texts() const { return l10n(m_root.get()); }
    // Adding to the layout makes the root the parent, so resetting the root deletes the widget.
    // Showing the root matters too, since isVisible() is false for a child of a hidden window.
    template<typename W>
    W *place(W *w)
    {
        m_root->layout()->addWidget(w);
        m_root->show();
        return w;
    }

private Q_SLOTS:
    void initTestCase()
    {
        m_locale = std::make_unique<LocaleController>(m_store);
        // The restore may finish through the event loop, so events are pumped until it has. The
        // tests compare English text and need the locale in place first.
        QFuture<void> restoring = m_locale->restore();
        while (!restoring.isFinished())
            QCoreApplication::processEvents();
    }
    void init()
    {
        // Built before anything else, because the localizations and the layout attach to it.
        m_root = std::make_unique<QWidget>();
        installLocalizations(m_root.get(), m_locale.get());
        // A layout created with a widget as its parent installs itself there; place() relies on
        // finding it.
        new QVBoxLayout(m_root.get());
        m_root->resize(600, 600);
        m_activity.set({});
        m_lock.locked = false;
        m_cost = NetworkCost::unmetered;
        m_costs = std::make_unique<NetworkCostStream>(m_clock, [this] { return m_cost; });
        m_policy = DownloadPolicy::unmeteredOnly;
        m_kicks = 0;
        m_settingsOpened = 0;
    }
    void cleanup()
    {
        // The override is global and would otherwise leak into the next test.
        ReducedMotion::clearOverride();
        // Widgets keep the raw pointer to the cost stream from services(), so they have to go
        // before the stream does.
        m_root.reset();
        m_costs.reset();
    }

    // The rows also fix which text wins when several fields are set: receiving before uploading,
    // converting before busy, busy before a count of waiting uploads.
    void activityLabel_data()
    {
        QTest::addColumn<SyncActivity>("a");
        QTest::addColumn<QString>("label");
        // 125 of 1000 bytes is 12.5 %, shown as 13, so the percentage is rounded and not cut. The
        // two uploads in the same activity are not mentioned.
        QTest::newRow("receiving, an eighth") << activity({{"downIndex", 1}, {"downTotal", 3}, {"downBytes", 125},
                                                           {"downSize", 1000}, {"upTotal", 2}})
                                              << "Receiving 1/3 (13%)";
        // Without a total size there is nothing to divide by, so the percentage is left out and
        // only the position remains.
        QTest::newRow("receiving, size unknown") << activity({{"downIndex", 2}, {"downTotal", 3}, {"downBytes", 50}})
                                                 << "Receiving 2/3";
        QTest::newRow("uploading") << activity({{"upIndex", 1}, {"upTotal", 4}, {"upBytes", 1}, {"upSize", 2}})
                                   << "Uploading 1/4 (50%)";
        QTest::newRow("converting") << activity({{"processing", 2}, {"busy", 1}}) << "Converting on the server: 2";
        QTest::newRow("busy") << activity({{"busy", 1}, {"pending", 3}}) << "Syncing…";
        QTest::newRow("synced") << activity({}) << "Synced";
        QTest::newRow("waiting") << activity({{"pending", 3}}) << "3 not sent yet";
    }
    void activityLabel()
    {
        QFETCH(SyncActivity, a);
        QFETCH(QString, label);
        QCOMPARE(syncActivityLabel(texts(), a), label);
    }

    // The unit changes exactly at its limit and the number is cut down: 59 s is still under a
    // minute, 60 s is 1 min, and 86399 s, one second short of a day, is 23 h.
    void agoAndFaults()
    {
        const QDateTime now(QDate(2026, 3, 1), QTime(12, 0), Qt::UTC);
        QCOMPARE(syncAgoLabel(texts(), now.addSecs(-59), now), texts().sy27());
        QCOMPARE(syncAgoLabel(texts(), now.addSecs(30), now), texts().sy27()); // a clock set back
        QCOMPARE(syncAgoLabel(texts(), now.addSecs(-60), now), QStringLiteral("1 min ago"));
        QCOMPARE(syncAgoLabel(texts(), now.addSecs(-3600), now), QStringLiteral("1 h ago"));
        QCOMPARE(syncAgoLabel(texts(), now.addSecs(-86399), now), QStringLiteral("23 h ago"));
        QCOMPARE(syncAgoLabel(texts(), now.addSecs(-86400), now), QStringLiteral("1 day ago"));
        QCOMPARE(syncFaultLabel(texts(), SyncFault::offline), texts().sy14());
        QCOMPARE(syncFaultLabel(texts(), SyncFault::signedOut), texts().sy16());
        QCOMPARE(syncFaultLabel(texts(), SyncFault::server), texts().sy17());
        QCOMPARE(syncFaultLabel(texts(), SyncFault::other), texts().sy18());
    }

    // The last column is a number from 1 to 8 that picks the expected look from the list in
    // presentation().
    void presentation_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<std::optional<QString>>("path");
        QTest::addColumn<VideoSyncState>("state");
        QTest::addColumn<int>("useCase");
        using S = VideoSyncState;
        // The second one holds a value, an empty string, unlike the first. Both have to count as
        // having no file.
        const std::optional<QString> none, empty = QString(), file = QStringLiteral("/m/a.mp4");
        QTest::newRow("site, meta only") << "youtube_embed" << none << S::metaOnly << 1;
        // A path makes no difference for a site video: the expected look is the one of the row
        // above.
        QTest::newRow("site, syncing, with a path") << "youtube_embed" << file << S::syncing << 1;
        QTest::newRow("site, synced") << "youtube_embed" << none << S::synced << 2;
        QTest::newRow("no file, meta only") << "local" << none << S::metaOnly << 3;
        QTest::newRow("no file, synced") << "local" << none << S::synced << 4;
        QTest::newRow("empty path, not synced") << "local" << empty << S::notSynced << 4;
        QTest::newRow("file, meta only") << "local" << file << S::metaOnly << 5;
        QTest::newRow("file, syncing") << "local" << file << S::syncing << 6;
        QTest::newRow("file, not synced") << "local" << file << S::notSynced << 7;
        QTest::newRow("file, synced") << "local" << file << S::synced << 8;
    }
    void presentation()
    {
        QFETCH(QString, kind);
        QFETCH(std::optional<QString>, path);
        QFETCH(VideoSyncState, state);
        QFETCH(int, useCase);
        const AppLocalizations &t = texts();
        // Title, colour and whether the video plays on this device, in the order of the use case
        // numbers. Cases 2, 4 and 8 share a colour but not all the rest: case 4 is the one that
        // cannot play here.
        const QList<std::tuple<QString, QRgb, bool>> cases{
            {t.ui25(), 0xFF616161, true}, {t.ui22(), 0xFF0288D1, true}, {t.ui8(), 0xFFEF5350, false},
            {t.ui2(), 0xFF0288D1, false}, {t.ui11(), 0xFF607D8B, true}, {t.ui19(), 0xFFF57C00, true},
            {t.ui16(), 0xFF616161, true}, {t.ui22(), 0xFF0288D1, true}};
        const Video video = videoOf(kind, path);
        const SyncPresentation look = SyncPresentation::of(t, video, state);
        // Use cases count from 1 and the list from 0, so use case 4 reads entry 3.
        const auto &[title, color, plays] = cases.at(useCase - 1);
        QCOMPARE(look.title, title);
        QCOMPARE(look.color.rgba(), color);
        QCOMPARE(look.playsHere, plays);

        // The library row's sync line says the same, where it draws one.
        Video stored = video;
        // The row stores its state as text plus a cloud id, so the enum is translated back here.
        // For notSynced both fields stay unset.
        if (state != VideoSyncState::notSynced) {
            stored.cloudVideoId = QStringLiteral("c-1");
            stored.syncState = state == VideoSyncState::synced    ? QStringLiteral("synced")
                               : state == VideoSyncState::metaOnly ? QStringLiteral("meta_only")
                                                                   : QStringLiteral("pending");
        }
        // Some rows have no sync line at all, and then there is nothing to compare.
        if (const auto line = syncLineLook(t, stored)) {
            QCOMPARE(line->label, look.label);
            QCOMPARE(line->color.rgba(), look.color.rgba());
        }

        // The dialog: progress while it cannot play here or is being sent; the playability line.
        QWidget *dialog = VideoSyncStatusModal::show(m_root.get(), state, videoOf(kind, path, QStringLiteral("  ")));
        QVERIFY(dialog);
        // isHidden() reads the widget's own flag, so it does not depend on the window being on
        // screen. A file that is still syncing plays here and yet shows progress; a synced video
        // without its file shows it because it cannot play.
        QCOMPARE(!dialog->findChild<QProgressBar *>("progress")->isHidden(), !plays || state == VideoSyncState::syncing);
        QVERIFY(dialog->findChild<QLabel *>("playsLine")->text().endsWith(plays ? t.gx10() : t.gx11()));
        // The title passed in was two blanks, which has to be replaced by the text for untitled
        // videos.
        QVERIFY(dialog->findChild<QLabel *>("videoChip")->text().endsWith(t.untitled()));
        // A QLabel left to itself guesses whether its text is markup; plain text rules that out.
        QCOMPARE(dialog->findChild<QLabel *>("explanation")->textFormat(), Qt::PlainText);
        static_cast<QDialog *>(dialog)->reject();
    }

    // Open while the file comes down: the dialog says what the row says now,
    // not what it said when it opened.
    void statusDialogFollowsTheRow()
    {
        // This database is gone when the function returns, while the root lives until cleanup, so
        // the dialog that follows the row is closed at the end of the test.
        DbFixture f;
        QVERIFY(f.open());
        // A cloud id and "synced" but no file path: the upload is complete, and this device still
        // lacks the file.
        const qint64 id = await(f.db->insert(f.db->videos(), VideosCompanion::insert(QStringLiteral("Salsa"), QStringLiteral("local"),
                                                                                    {.cloudVideoId = QStringLiteral("c-9"),
                                                                                     .syncState = QStringLiteral("synced")})))
                              .value();
        const Video arriving = await(f.db->getSingle(Select(f.db->videos()).where(f.db->videos().id.eq(id)))).value().value();
        const AppLocalizations &t = texts();
        m_root->show();
        // The database given as the last argument is what the dialog follows; the presentation
        // test leaves it out and gets a fixed state.
        auto *dialog = VideoSyncStatusModal::show(m_root.get(), videoSyncStateFrom(arriving), arriving, f.db.get());
        // These helpers look the child up again at each call, so they read the present text even
        // if the dialog rebuilt its labels.
        const auto title = [dialog] { return dialog->findChild<QLabel *>("title")->text(); };
        const auto plays = [dialog] { return dialog->findChild<QLabel *>("playsLine")->text(); };
        const auto progress = [dialog] { return !dialog->findChild<QProgressBar *>("progress")->isHidden(); };
        QCOMPARE(title(), t.ui2()); // downloading to this device
        QCOMPARE(plays(), t.gx11());
        QVERIFY(progress());

        // Only the path changes and the stored state stays "synced", which moves the video from
        // use case 4 to use case 8.
        DB_OK(await(f.db->update(f.db->videos(), VideosCompanion{.filePath = QStringLiteral("/media/salsa.mp4")},
                                 f.db->videos().id.eq(id))));
        // The change arrives through the event loop, so the title is waited for. The lines after
        // it are compared at once and must therefore change together with the title.
        QTRY_COMPARE(title(), t.ui22()); // saved in the cloud, and here
        QCOMPARE(plays(), t.gx10());
        QVERIFY(!progress());
        QCOMPARE(dialog->findChild<QLabel *>("explanation")->text(), t.ui21());

        DB_OK(await(f.db->update(f.db->videos(), VideosCompanion{.syncState = QStringLiteral("meta_only")},
                                 f.db->videos().id.eq(id))));
        QTRY_COMPARE(title(), t.ui11());
        static_cast<QDialog *>(dialog)->reject();
    }

    // With an icon expected, the ring colour is a filler of 0 that the test does not compare.
    // Without one, the indicator draws a ring, whose colour tells the direction.
    void idleIndicator_data()
    {
        QTest::addColumn<SyncActivity>("a");
        QTest::addColumn<std::optional<PalvoIcon>>("icon");
        QTest::addColumn<QRgb>("ring");
        QTest::addColumn<bool>("turning"); // the ring turns while the ratio is unknown
        // Work on the server wins over the two uploads that wait.
        QTest::newRow("converting") << activity({{"processing", 1}, {"pending", 2}})
                                    << std::optional(PalvoIcon::cloudSync) << QRgb(0) << false;
        QTest::newRow("nothing pending") << activity({}) << std::optional(PalvoIcon::cloudDone) << QRgb(0) << false;
        QTest::newRow("uploads wait") << activity({{"pending", 2}}) << std::optional(PalvoIcon::cloudUpload) << QRgb(0)
                                      << false;
        QTest::newRow("downloads") << activity({{"downTotal", 1}}) << std::optional(PalvoIcon::download) << QRgb(0)
                                   << false;
        // When both directions are counted, the ring takes the colour for receiving; the next row
        // shows the colour for sending alone.
        QTest::newRow("busy, receiving") << activity({{"busy", 1}, {"downTotal", 1}, {"upTotal", 1}})
                                         << std::optional<PalvoIcon>() << QRgb(0xFF0288D1) << true;
        QTest::newRow("busy, sending") << activity({{"busy", 1}, {"upTotal", 1}}) << std::optional<PalvoIcon>()
                                       << QRgb(0xFFF57C00) << true;
        // 1 of 4 bytes is a known share, so the ring stands still at that share and does not turn.
        QTest::newRow("busy, sending a known size")
            << activity({{"busy", 1}, {"upTotal", 1}, {"upIndex", 1}, {"upBytes", 1}, {"upSize", 4}})
            << std::optional<PalvoIcon>() << QRgb(0xFFF57C00) << false;
        QTest::newRow("busy, nothing counted yet") << activity({{"busy", 1}}) << std::optional<PalvoIcon>()
                                                   << QRgb(0xFF0288D1) << true;
    }
    void idleIndicator()
    {
        QFETCH(SyncActivity, a);
        QFETCH(std::optional<PalvoIcon>, icon);
        QFETCH(QRgb, ring);
        QFETCH(bool, turning);
        auto *indicator = place(new SyncIndicator(services()));
        // Set after the widget was built, so the indicator has to follow the holder and not just
        // read it once.
        m_activity.set(a);
        QCOMPARE(indicator->icon(), icon);
        if (!icon)
            QCOMPARE(indicator->ringColor().rgba(), ring);
        // The ring child has to exist even in the rows that show an icon; it is hidden there, not
        // missing.
        const auto *spinner = indicator->findChild<ProgressSpinner *>("turningRing");
        QVERIFY(spinner);
        QCOMPARE(spinner->isVisible() && spinner->isSpinning(), turning);
        QCOMPARE(indicator->toolTip(), syncActivityLabel(texts(), a) + "\n" + texts().sy11());
        // Back to idle: the turning ring goes.
        m_activity.set(activity({}));
        // The pointer from before is used again, so going idle must hide the ring and not delete
        // it.
        QVERIFY(!spinner->isVisible());
    }

    // Walks through one run: converting, dismissed, receiving, idle, then a new run. The dismissal
    // has to survive the change from converting to receiving, since no idle state lies between
    // them.
    void barDismissLastsOneRun()
    {
        auto *bar = place(new SyncStatusBar(services()));
        // The root is visible by now, so this shows that the bar hides itself when idle.
        QVERIFY(!bar->isVisible());
        m_activity.set(activity({{"processing", 1}}));
        QVERIFY(bar->isVisible()); // between ticks while the server converts
        QCOMPARE(bar->labelText(), texts().sy3("1"));
        // The server reports no bytes while it converts, so there is no share to draw.
        QVERIFY(!bar->findChild<QProgressBar *>("progress")->isVisible());
        bar->findChild<QToolButton *>("dismiss")->click();
        QVERIFY(!bar->isVisible());
        m_activity.set(activity({{"downTotal", 2}, {"downIndex", 1}, {"busy", 1}}));
        QVERIFY(!bar->isVisible()); // the same run goes on
        m_activity.set(activity({}));
        // The dismissal may be lifted a little after the idle state arrives. Without this wait the
        // next run could start while it still holds, and the bar would stay hidden.
        QTRY_VERIFY(!bar->isDismissed());
        m_activity.set(activity({{"upTotal", 1}, {"upIndex", 1}, {"upBytes", 1}, {"upSize", 4}}));
        QVERIFY(bar->isVisible());
        QVERIFY(bar->findChild<QProgressBar *>("progress")->isVisible());
    }

    // Orders the kinds of status: a fault comes before a hold, a hold before progress, and
    // progress before "in sync". The last row has waiting work but none of these, and the kind is
    // empty.
    void panelStatus_data()
    {
        QTest::addColumn<SyncActivity>("a");
        QTest::addColumn<bool>("offlineFault");
        QTest::addColumn<DownloadPolicy>("policy");
        QTest::addColumn<std::optional<NetworkCost>>("cost");
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("title"); // of the notice, or the status line
        const auto unmetered = std::optional(NetworkCost::unmetered);
        const auto metered = std::optional(NetworkCost::metered);
        const std::optional<NetworkCost> none;
        const auto busy = activity({{"busy", 1}, {"downTotal", 2}, {"downIndex", 1}});
        QTest::newRow("in sync") << activity({}) << false << DownloadPolicy::unmeteredOnly << unmetered << "inSync"
                                 << "Everything is in sync";
        QTest::newRow("busy") << busy << false << DownloadPolicy::unmeteredOnly << unmetered << "busy"
                              << "Receiving 1/2";
        QTest::newRow("metered holds") << busy << false << DownloadPolicy::unmeteredOnly << metered << "hold"
                                       << "This connection costs data right now";
        // An unknown cost holds downloads even under the policy that always allows them, with the
        // same words as a metered line. Once the cost is known, metered or not, that policy lets
        // them through, as the next row shows.
        QTest::newRow("always, no cost yet") << activity({}) << false << DownloadPolicy::always << none << "hold"
                                             << "This connection costs data right now";
        QTest::newRow("always, metered") << activity({}) << false << DownloadPolicy::always << metered << "inSync"
                                         << "Everything is in sync";
        // This policy holds on an unmetered line too, so the cost plays no part in it.
        QTest::newRow("on demand") << activity({}) << false << DownloadPolicy::onDemand << unmetered << "hold"
                                   << "Only when watched";
        QTest::newRow("fault over hold and progress") << busy << true << DownloadPolicy::onDemand << unmetered
                                                      << "fault" << "Can't reach the server";
        QTest::newRow("waiting, nothing to say") << activity({{"pending", 2}, {"processing", 1}}) << false
                                                 << DownloadPolicy::unmeteredOnly << unmetered << "" << "";
    }
    void panelStatus()
    {
        QFETCH(SyncActivity, a);
        QFETCH(bool, offlineFault);
        QFETCH(DownloadPolicy, policy);
        QFETCH(std::optional<NetworkCost>, cost);
        QFETCH(QString, kind);
        QFETCH(QString, title);
        m_policy = policy;
        m_cost = cost;
        // Replaced before services() is called below, because the panel is given the pointer that
        // is current at that moment.
        m_costs = std::make_unique<NetworkCostStream>(m_clock, [this] { return m_cost; });
        if (offlineFault) {
            // The fetched activity is a local copy, so it can be completed here. 11:00 is one hour
            // before the fixed noon of services().
            a.fault = SyncFault::offline;
            a.lastSyncedAt = QDateTime(QDate(2026, 3, 1), QTime(11, 0), Qt::UTC);
        }
        m_activity.set(a);
        auto *panel = place(new SyncStatusPanel(services(), {}, [] {}));
        QCOMPARE(panel->statusKind(), kind);
        // A notice has its own title label, while progress and "in sync" use the activity line.
        // With an empty kind neither text is checked.
        if (kind == "fault" || kind == "hold")
            QCOMPARE(panel->findChild<QLabel *>("noticeTitle")->text(), title);
        else if (!kind.isEmpty())
            QCOMPARE(panel->findChild<QLabel *>("activity")->text(), title);
        // The bar must be missing from the widget tree, not merely hidden, unless the panel is
        // busy. The two count rows below follow the same rule with counts above zero.
        QCOMPARE(panel->findChild<QProgressBar *>("progress") != nullptr, kind == "busy");
        // The last sync and the counts show whatever the status.
        QCOMPARE(panel->findChild<QLabel *>("lastSynced")->text(),
                 a.lastSyncedAt ? "Last synced " + QStringLiteral("1 h ago") : texts().sy13());
        QCOMPARE(panel->findChild<QWidget *>("pendingRow") != nullptr, a.pendingUploads > 0);
        QCOMPARE(panel->findChild<QWidget *>("processingRow") != nullptr, a.processing > 0);
    }

    void theLockHidesTheDownloadSettingsLive()
    {
        // Set directly, without a signal, so the panel has to read the lock while it is being
        // built.
        m_lock.locked = true;
        auto *panel = place(new SyncStatusPanel(services(), {}, [] {}));
        // Accepts both an entry that is missing and one that is hidden. isVisibleTo() asks about
        // the panel only, whatever the state of the window around it.
        const auto shown = [panel] {
            auto *entry = panel->findChild<QPushButton *>("downloadSettings");
            return entry && entry->isVisibleTo(panel);
        };
        QVERIFY(!shown());
        m_lock.toggle();
        QVERIFY(shown());
        m_lock.toggle();
        QVERIFY(!shown());
    }

    // The panel as it opens over a window: whole at once, its last entry inside
    // its edge, and no growing from empty that a press could meet half-way.
    void thePanelOpensAtItsWholeHeight_data()
    {
        QTest::addColumn<SyncActivity>("a");
        QTest::newRow("in sync") << activity({});
        QTest::newRow("busy with counts") << activity({{"busy", 1}, {"downTotal", 2}, {"downIndex", 1}, {"pending", 3}, {"processing", 1}});
    }
    void thePanelOpensAtItsWholeHeight()
    {
        QFETCH(SyncActivity, a);
        m_activity.set(a);
        auto *anchor = place(new SyncIndicator(services()));
        // Positions inside the window are compared below, and they mean something only after it is
        // exposed.
        QVERIFY(QTest::qWaitForWindowExposed(m_root.get()));
        // With reduced motion there would be no easing to catch, and the count of zero at the end
        // would prove nothing.
        ReducedMotion::overrideForTesting(false); // the panel eases to new heights
        openSyncStatusPanel(anchor, services());
        auto *barrier = m_root->findChild<ModalBarrier *>();
        QVERIFY(barrier);
        auto *surface = qobject_cast<AnchoredPanelSurface *>(barrier->content());
        QVERIFY(surface);
        // An animation emits this when it starts and when it stops, so a height that eases from
        // here on leaves a trace.
        QSignalSpy eased(surface->shapeAnimation(), &QAbstractAnimation::stateChanged);
        auto *entry = surface->findChild<QPushButton *>("downloadSettings");
        QVERIFY(entry);
        QTRY_VERIFY(entry->isVisible() && entry->height() > 0); // laid out
        // The surface's geometry is relative to its parent, so comparing it with window
        // coordinates relies on that parent starting at the window's top left corner.
        const QRect inWindow(entry->mapTo(m_root.get(), QPoint(0, 0)), entry->size());
        QVERIFY2(surface->geometry().contains(inWindow),
                 qPrintable(QStringLiteral("entry at y %1..%2, panel %3..%4").arg(inWindow.top()).arg(inWindow.bottom())
                                .arg(surface->geometry().top()).arg(surface->geometry().bottom())));
        QCOMPARE(eased.size(), 0);
    }

    // A press and its release on a button of the panel reach it even when the
    // status changes between them (a sync step arriving while the finger is down).
    void aPressAndItsReleaseAcrossAStatusChange_data()
    {
        QTest::addColumn<QString>("button");
        QTest::addColumn<int>("kicks");
        QTest::addColumn<int>("settings");
        QTest::newRow("sync now") << "syncNow" << 1 << 0;
        QTest::newRow("download settings") << "downloadSettings" << 0 << 1;
    }
    void aPressAndItsReleaseAcrossAStatusChange()
    {
        QFETCH(QString, button);
        QFETCH(int, kicks);
        QFETCH(int, settings);
        int closes = 0;
        auto *panel = place(new SyncStatusPanel(services(), [&closes] { ++closes; }, [this] { ++m_settingsOpened; }));
        QVERIFY(QTest::qWaitForWindowExposed(m_root.get()));
        // Becomes null if the button is deleted, so the check after the status change never
        // touches a dead widget.
        QPointer<QPushButton> target = panel->findChild<QPushButton *>(button);
        QVERIFY(target);
        // A click needs press and release on the same button. If the status change replaced the
        // button, the release would land on a new one and nothing would be counted.
        QTest::mousePress(target, Qt::LeftButton);
        m_activity.set(activity({{"busy", 1}, {"upTotal", 1}, {"upIndex", 1}}));
        // Lets work queued by the status change run before the button is looked at.
        QCoreApplication::processEvents();
        QVERIFY2(target && target->isVisible(), "the pressed button went with the status change");
        QTest::mouseRelease(target, Qt::LeftButton);
        // Confirms that the status did change between press and release; without it the counts
        // below would prove little.
        QCOMPARE(panel->statusKind(), QStringLiteral("busy"));
        QCOMPARE(m_kicks, kicks);
        QCOMPARE(m_settingsOpened, settings);
    }

    void syncNowClosesWithoutAResult()
    {
        auto *anchor = place(new SyncIndicator(services()));
        QTest::qWaitForWindowExposed(m_root.get());
        openSyncStatusPanel(anchor, services());
        SyncStatusPanel *panel = nullptr;
        // Looks through the widgets of the application, not the children of the root, so it does
        // not matter where the panel was attached. It repeats because the panel may appear later.
        QTRY_VERIFY((panel = [] {
            for (QWidget *w : QApplication::allWidgets())
                if (auto *p = qobject_cast<SyncStatusPanel *>(w))
                    return p;
            // The cast gives both returns the same type, which a lambda without a declared return
            // type requires.
            return static_cast<SyncStatusPanel *>(nullptr);
        }()));
        QPointer<SyncStatusPanel> alive(panel);
        panel->findChild<QPushButton *>("syncNow")->click();
        QCOMPARE(m_kicks, 1);
        // Closing may delete the panel later through the event loop, so this waits for the pointer
        // to clear.
        QTRY_VERIFY(!alive);
        // Closing by way of a sync must not be taken for a choice of the settings.
        QCOMPARE(m_settingsOpened, 0);
    }

    void kickOncePerOpenAfterTheFrame()
    {
        int kicks = 0;
        auto *page = place(new QWidget);
        // Returns no engine, so the test counts how often one is asked for and the caller has to
        // cope with null.
        kickSyncOnOpen(page, [&kicks]() -> SyncEngine * {
            ++kicks;
            return nullptr;
        });
        // Still 0 right after the call: the request is deferred, so that the page can be drawn
        // first.
        QCOMPARE(kicks, 0);
        QTRY_COMPARE(kicks, 1);
        // The extra wait gives a wrongful second request time to show itself.
        QTest::qWait(10);
        QCOMPARE(kicks, 1);
        // A page gone before the frame asks for nothing.
        auto *gone = new QWidget;
        // This page has no parent and is deleted by hand while its request is still pending. The
        // request therefore has to end with the page.
        kickSyncOnOpen(gone, [&kicks]() -> SyncEngine * {
            ++kicks;
            return nullptr;
        });
        delete gone;
        QTest::qWait(10);
        QCOMPARE(kicks, 1);
    }
};

// Widgets need a full QApplication, which this macro creates. The include after it brings in the
// meta-object code for a Q_OBJECT class defined in a source file.
QTEST_MAIN(TestSyncViews)
#include "tst_sync_views.moc"
