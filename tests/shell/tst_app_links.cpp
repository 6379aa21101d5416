// The links between the services and pages of the running program, as its
// composition builds them: each is set, or waits for the feature that fills it.
#include "shell/page_table.h"
#include "shell/seams.h"
#include "shell/startup_settings.h"
#include "test_hook.h"
#include "core/db/account_db.h"
#include "core/db/app_database.h"
#include "core/i18n/l10n.h"
#include "core/i18n/locale_controller.h"
#include "core/platform/platform.h"
#include "core/platform/wake_lock.h"
#include "core/routing/route_seams.h"
#include "features/library/view/library_page.h"
#include "shell/routes/library_routes.h"
#include "features/library/view/playlist_detail_page.h"
#include "features/library/view/youtube_add_dialog.h"
#include "features/player/model/player_controller.h"
#include "features/player/player_links.h"
#include "features/player/view/player_page.h"
#include "shell/routes/player_route.h"
#include "features/profiles/profile_providers.h"
#include "features/profiles/view/add_profile_dialog.h"
#include "features/settings/model/edit_lock.h"

#include "video_site_stub.h"
#include "app_fakes.h"
#include "app_test_support.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>

#include <typeinfo>

namespace {

// Every optional link, hook and callback of the composition. An empty filler means
// the program sets it now; otherwise the feature that brings what it links to.
// When that feature sets it, its row here becomes empty.
const QList<QPair<QString, QString>> kLinks = {
    {"player.activeProfile", ""},
    {"player.push", ""},
    {"player.syncEngine", ""},
    {"player.streaming", ""},
    {"player.cacheServer", ""},
    {"player.downloadQuality", ""},
    {"player.networkCost", ""},
    {"playerPage.views", ""},
    {"playerPage.allSettings", ""},
    {"playerPage.cameraPanel", ""},
    {"playerPage.timers", ""},
    {"playerPage.settings", ""},
    {"playerPage.window", ""},
    {"playerPage.wakeLock", ""},
    {"playerPage.practiceTimer", ""},
    {"playerPage.library", ""},
    {"playerPage.editLock", ""},
    {"playerPage.voice.listening", ""},
    {"playerPage.voice.watch", ""},
    {"playerPage.voice.showHelp", ""},
    {"playerPage.voice.makeWakeAttention", ""},
    {"playerPage.voice.commands", ""},
    {"playerPage.camera.whenReady", ""},
    {"playerPage.camera.startRecording", ""},
    {"playerPage.camera.stopRecording", ""},
    {"playerPage.voice.wakeEvents", ""},
    {"playerPage.voice.addOverlays", ""},
    {"playerPage.voiceAvailable", ""},
    {"playerPage.go", ""},
    {"playerPage.serviceBase", ""},
    {"playerPage.webDataFolder", ""},
    {"library.db", ""},
    {"library.repository", ""},
    {"library.activeProfile", ""},
    {"library.profiles", ""},
    {"library.playlists", ""},
    {"library.favorites", ""},
    {"library.lastPlayed", ""},
    {"library.streams", ""},
    {"library.rotations", ""},
    {"library.pendingShared", ""},
    {"library.navigation.go", ""},
    {"library.navigation.push", ""},
    {"library.kickSync", ""},
    {"library.shareSheet", ""},
    {"library.importLog", ""},
    {"library.picker", ""},
    {"library.siteAdder", ""},
    {"library.syncStatus", ""},
    {"library.makeSyncIndicator", ""},
    {"library.makeSyncStatusBar", ""},
    {"library.firstUploadTip", ""},
    {"library.session", ""},
    {"library.lock", ""},
    {"library.profileSwitch.active", ""},
    {"library.profileSwitch.profiles", ""},
    {"library.profileSwitch.activeData", ""},
    {"library.profileSwitch.counts", ""},
    {"library.profileSwitch.settings", ""},
    {"library.profileSwitch.editProfile", ""},
    {"library.profileSwitch.deleteProfile", ""},
    {"library.profileSwitch.addProfile", ""},
    {"library.profileSwitch.lock", ""},
    {"profiles.db", ""},
    {"profiles.settings", ""},
    {"profiles.profiles", ""},
    {"profiles.counts", ""},
    {"profiles.lock", ""},
    {"profiles.active", ""},
    {"profiles.push", ""},
    {"profiles.locale", ""},
    {"profiles.go", ""},
    {"profiles.firstUse", ""},
    {"profiles.firstUse.settings", ""},
    {"profiles.firstUse.band", ""},
    {"profiles.firstUse.urls", ""},
    {"profiles.firstUse.locale", ""},
    {"settingsPage.go", ""},
    {"seam.startupSettings", ""},
    {"seam.voice", ""},
    {"seam.authFlow", ""},
    {"seam.auth", ""},
    {"seam.activeProfile", ""},
    {"seam.sync", ""},
    {"seam.camera", ""},
    {"seam.webImport", ""},
};

// A seam is set when the scope holds more than its null form.
template<typename Base>
bool replaced(Scope &scope, const Provider<Base> &provider)
{
    // The get builds the seam if it is not there yet. typeid looks at the object behind the
    // reference, not at the declared type, which holds only while Base has a virtual function; for
    // a Base without one both sides would be equal and the seam would read as unset forever.
    Base &made = scope.get(provider);
    return typeid(made) != typeid(Base);
}

// Asks the composition for the same dependency structs the pages are built from and turns their
// members into one flag per link. The keys must match the first column of kLinks letter for
// letter, since the tests join the two by name. A new member therefore needs a line here and a row
// there.
QMap<QString, bool> composedLinks(Scope &scope)
{
    // QMap keeps its keys in ascending order; theTableNamesEveryLink compares them against a
    // sorted list and relies on that.
    QMap<QString, bool> l;
    const PlayerLinks &p = scope.get(playerLinksProvider);
    l["player.activeProfile"] = bool(p.activeProfile);
    l["player.push"] = bool(p.push);
    l["player.syncEngine"] = bool(p.syncEngine);
    l["player.streaming"] = bool(p.streaming);
    l["player.cacheServer"] = bool(p.cacheServer);
    l["player.downloadQuality"] = bool(p.downloadQuality);
    l["player.networkCost"] = bool(p.networkCost);

    const PlayerPageDeps d = playerPageDeps(scope);
    const PlayerPageViews &v = d.views;
    // One row stands for ten view hooks, so a single empty one turns the whole flag false. The
    // failing row then says only playerPage.views, and the member at fault has to be looked up in
    // this condition.
    l["playerPage.views"] = v.controls.picking && v.controls.rubyMode && v.controls.adultMode && v.controls.voiceTip
                            && v.pipLayout && v.metronomeVisualMode && v.notes && v.noteEditor && v.metronomeAudio
                            && v.queuePanel;
    l["playerPage.allSettings"] = bool(d.allSettings);
    l["playerPage.cameraPanel"] = bool(d.cameraPanel);
    // Members assigned bare convert to bool by themselves, as a plain pointer does. The bool()
    // around others is needed where the conversion is explicit, as it is for std::function.
    l["playerPage.timers"] = d.timers;
    l["playerPage.settings"] = d.settings;
    l["playerPage.window"] = d.window;
    l["playerPage.wakeLock"] = d.wakeLock;
    l["playerPage.practiceTimer"] = d.practiceTimer;
    l["playerPage.library"] = d.library;
    l["playerPage.editLock"] = d.editLock;
    l["playerPage.voice.listening"] = bool(d.voice.listening);
    l["playerPage.voice.watch"] = bool(d.voice.watch);
    l["playerPage.voice.showHelp"] = bool(d.voice.showHelp);
    l["playerPage.voice.makeWakeAttention"] = bool(d.voice.makeWakeAttention);
    l["playerPage.voice.commands"] = bool(d.voice.commands);
    l["playerPage.camera.whenReady"] = bool(d.camera.whenReady);
    l["playerPage.camera.startRecording"] = bool(d.camera.startRecording);
    l["playerPage.camera.stopRecording"] = bool(d.camera.stopRecording);
    l["playerPage.voice.wakeEvents"] = bool(d.voice.wakeEvents);
    l["playerPage.voice.addOverlays"] = bool(d.voice.addOverlays);
    l["playerPage.voiceAvailable"] = bool(d.voiceAvailable);
    l["playerPage.go"] = bool(d.go);
    // These two are values rather than hooks: the base address counts as set when it is a valid
    // URL, the folder when its path is not empty. Neither check says that the address answers or
    // that the folder exists.
    l["playerPage.serviceBase"] = d.serviceBase.isValid();
    l["playerPage.webDataFolder"] = !d.webDataFolder.isEmpty();

    const LibraryPageServices s = libraryPageServices(scope);
    l["library.db"] = s.db;
    l["library.repository"] = s.repository;
    l["library.activeProfile"] = s.activeProfile;
    l["library.profiles"] = s.profiles;
    l["library.playlists"] = s.playlists;
    l["library.favorites"] = s.favorites;
    l["library.lastPlayed"] = s.lastPlayed;
    l["library.streams"] = s.streams;
    l["library.rotations"] = s.rotations;
    l["library.pendingShared"] = s.pendingShared;
    l["library.navigation.go"] = bool(s.navigation.go);
    l["library.navigation.push"] = bool(s.navigation.push);
    l["library.kickSync"] = bool(s.kickSync);
    l["library.shareSheet"] = bool(s.shareSheet);
    l["library.importLog"] = bool(s.importLog);
    l["library.picker"] = s.picker;
    l["library.siteAdder"] = s.siteAdder;
    l["library.syncStatus"] = bool(s.syncStatus);
    l["library.makeSyncIndicator"] = bool(s.makeSyncIndicator);
    l["library.makeSyncStatusBar"] = bool(s.makeSyncStatusBar);
    l["library.firstUploadTip"] = bool(s.firstUploadTip);
    l["library.session"] = s.session;
    l["library.lock"] = s.lock;
    l["library.profileSwitch.active"] = s.profileSwitch.active;
    l["library.profileSwitch.profiles"] = s.profileSwitch.profiles;
    l["library.profileSwitch.activeData"] = s.profileSwitch.activeData;
    l["library.profileSwitch.counts"] = s.profileSwitch.counts;
    l["library.profileSwitch.settings"] = s.profileSwitch.settings;
    l["library.profileSwitch.editProfile"] = bool(s.profileSwitch.editProfile);
    l["library.profileSwitch.deleteProfile"] = bool(s.profileSwitch.deleteProfile);
    l["library.profileSwitch.addProfile"] = bool(s.profileSwitch.addProfile);
    l["library.profileSwitch.lock"] = s.profileSwitch.lock;

    const ProfileSelectorPage::Deps pr = profileSelectorDeps(scope);
    l["profiles.db"] = pr.db;
    l["profiles.settings"] = pr.settings;
    l["profiles.profiles"] = pr.profiles;
    l["profiles.counts"] = pr.counts;
    l["profiles.lock"] = pr.lock;
    l["profiles.active"] = pr.active;
    l["profiles.push"] = pr.push;
    l["profiles.locale"] = pr.locale;
    l["profiles.go"] = bool(pr.go);
    l["profiles.firstUse"] = pr.firstUse.has_value();
    // An absent firstUse is read as a default-built one, so the four keys below are written in
    // either case. Dereferencing an empty optional would be undefined, and leaving the keys out
    // would report the table's rows as unknown links instead of unset ones.
    const FirstUseDeps first = pr.firstUse.value_or(FirstUseDeps{});
    l["profiles.firstUse.settings"] = first.settings;
    l["profiles.firstUse.band"] = first.band;
    l["profiles.firstUse.urls"] = first.urls;
    l["profiles.firstUse.locale"] = first.locale;

    l["settingsPage.go"] = bool(settingsPageOptions(scope).go);

    // Seams have a null form behind their provider and so are never empty; they are told apart by
    // type, through replaced(), not by a null test.
    l["seam.startupSettings"] = replaced(scope, startupSettingsSeamProvider);
    l["seam.voice"] = replaced(scope, voiceSeamProvider);
    l["seam.authFlow"] = replaced(scope, authFlowSeamProvider);
    l["seam.auth"] = replaced(scope, authSeamProvider);
    l["seam.activeProfile"] = replaced(scope, activeProfileSeamProvider);
    l["seam.sync"] = replaced(scope, syncSeamProvider);
    l["seam.camera"] = replaced(scope, cameraSeamProvider);
    l["seam.webImport"] = replaced(scope, webImportSeamProvider);
    return l;
}

} // namespace

// Composes the program's services once and lets the tests share them. Qt Test runs the slots in
// the order they are declared, so what one leaves in the database, the active profile or the edit
// lock is what the next one finds. The link flags are read before the first test and are not
// affected by such changes.
class TestAppLinks : public QObject
{
    Q_OBJECT
    QTemporaryDir m_dir;
    // Declared before the scope, like the temporary directory, so that both outlive it: members
    // are destroyed in reverse order, and services in the scope may still hold files or
    // connections.
    VideoSiteStub m_site;
    std::unique_ptr<Scope> m_scope;
    // A snapshot taken at the end of initTestCase; a link set later does not show here.
    QMap<QString, bool> m_links;

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        // Both variables lead to the same local stub, so page data and images come from one
        // server. They are set before anything is composed, so a service that reads them while it
        // is being built already gets the stub's address.
        qputenv("PALVO_VIDEO_SITE_URL", m_site.url().toString().toUtf8());
        qputenv("PALVO_VIDEO_IMAGE_URL", m_site.url().toString().toUtf8());
        installTestPlatform(m_dir.path());
        // What the host registers before the program starts.
        PlatformServices &platform = Platform::services();
        // These three go in after installTestPlatform, so they replace whatever it put into the
        // same fields, and before the scope, so that services built from it find them.
        platform.fileSelector = std::make_unique<ScriptedFileSelector>();
        platform.window = std::make_unique<RecordingWindow>();
        platform.wakeLock = std::make_unique<DesktopWakeLock>();
        // The account is chosen before the first get, because the database belongs to an account
        // and may be opened as soon as a service asks for it.
        PalvoAccountDb::currentUid = QStringLiteral("links");
        m_scope = std::make_unique<Scope>();
        installAppServices(*m_scope);
        // The result is dropped on purpose: the call has the page factories built before the links
        // are read.
        m_scope->get(pageFactoriesProvider);
        m_links = composedLinks(*m_scope);
    }

    void cleanupTestCase()
    {
        // The scope is null when initTestCase stopped at its first check, as this slot runs even
        // then. Closing is asynchronous and the database belongs to the scope, so the close is
        // awaited before the scope goes.
        if (m_scope)
            await(m_scope->get(appDatabaseProvider).close());
        m_scope.reset();
    }

    void everyLinkIsSetOrAwaitsItsFeature_data()
    {
        // Rows are named after their link, so a failure in the output names the link without
        // further text.
        QTest::addColumn<QString>("link");
        QTest::addColumn<QString>("filledBy");
        for (const auto &[link, filledBy] : kLinks)
            QTest::newRow(qPrintable(link)) << link << filledBy;
    }
    void everyLinkIsSetOrAwaitsItsFeature()
    {
        QFETCH(QString, link);
        QFETCH(QString, filledBy);
        // This must come before the flag is read: value() gives false for an unknown key, so a
        // misspelt row that still waits for a feature would pass unnoticed.
        QVERIFY2(m_links.contains(link), "the table names a link the composition does not have");
        // The table is checked in both directions. A row like {"player.push", ""} needs the flag
        // true; had it named a feature as its filler, the flag would have to be false, and the
        // test would fail on the day the link is set, with that name in the message.
        if (filledBy.isEmpty())
            QVERIFY2(m_links.value(link), "the running program leaves this link empty");
        else
            QVERIFY2(!m_links.value(link), qPrintable(QStringLiteral("set now: its row should no longer wait for ")
                                                      + filledBy));
    }

    // A link added to the composition gets its row in the table.
    void theTableNamesEveryLink()
    {
        QStringList rows;
        for (const auto &row : kLinks)
            rows << row.first;
        // Sorting brings the hand-ordered table into the order of the map's keys. Since whole
        // lists are compared, a missing row, a surplus one and a link listed twice all fail.
        rows.sort();
        QCOMPARE(rows, m_links.keys());
    }

    // The player writes its last-played keys under the profile the program has active.
    void thePlayerSeesTheActiveProfile()
    {
        ActiveProfileState &active = m_scope->get(activeProfileProvider);
        const PlayerLinks &links = m_scope->get(playerLinksProvider);
        // Calling an empty std::function throws, so an unset link is caught here first.
        QVERIFY(links.activeProfile);
        active.set(std::nullopt);
        // The link is called again after each set, which shows that it reads the current state and
        // does not keep the profile it saw when the links were built.
        QCOMPARE(links.activeProfile(), std::nullopt);
        active.set(7);
        QCOMPARE(links.activeProfile(), std::optional<qint64>(7));
        // The scope is shared, so the profile is cleared again for the tests that follow.
        active.set(std::nullopt);
    }

    // The library's profile switch saves through the profile dialog into the
    // account's database: the edit badge renames, the add card adds.
    void profileSwitchSavesProfiles()
    {
        AppDatabase &db = m_scope->get(appDatabaseProvider);
        const auto first = await(db.customSelect(QStringLiteral("SELECT id, name FROM profiles ORDER BY id LIMIT 1")));
        QVERIFY(first.ok() && !first.value().isEmpty());
        Profile profile;
        // Only id and name are carried over to the profile handed to the dialog; its other fields
        // keep their defaults.
        profile.id = first.value().first().value(QStringLiteral("id")).toLongLong();
        profile.name = first.value().first().value(QStringLiteral("name")).toString();
        const auto count = [&db] {
            return await(db.customSelect(QStringLiteral("SELECT COUNT(*) AS n FROM profiles"))).value().first().value("n").toInt();
        };
        // Counted before the rename, so the final comparison also shows that editing changed the
        // existing row and added none.
        const int before = count();

        MemoryAppLocaleStore store{QStringLiteral("en")};
        LocaleController controller{store};
        controller.restore().waitForFinished();
        // Declared after the controller, so it is destroyed first: the localizations installed on
        // it were given a pointer to that controller.
        QWidget root;
        installLocalizations(&root, &controller);
        root.resize(900, 700);
        root.show();
        QVERIFY(QTest::qWaitForWindowExposed(&root));
        const LibraryPageServices s = libraryPageServices(*m_scope);
        const auto saveAs = [&root](const QString &name) {
            // The search covers the whole tree below root and takes the first dialog found, so no
            // more than one may exist when this runs.
            AddProfileDialog *dialog = root.findChild<AddProfileDialog *>();
            if (!dialog)
                return false;
            // The spy is attached before the click so that the signal cannot slip past it. wait()
            // counts only signals that arrive while it runs, so this expects the save to finish
            // after the click has returned, within 10 seconds. The signal's first argument must be
            // true as well.
            QSignalSpy finished(dialog, &AddProfileDialog::finished);
            dialog->nameField()->setText(name);
            QTest::mouseClick(dialog->saveButton(), Qt::LeftButton);
            return finished.wait(10000) && finished.first().first().toBool();
        };

        s.profileSwitch.editProfile(&root, profile);
        QVERIFY(saveAs(QStringLiteral("Mia")));
        // Read back from the database, not from the dialog or the profile object, so the name has
        // really been stored under that id.
        const auto renamed = await(db.customSelect(QStringLiteral("SELECT name FROM profiles WHERE id = ?"), {profile.id}));
        QCOMPARE(renamed.value().value(0).value(QStringLiteral("name")).toString(), QStringLiteral("Mia"));
        // The first dialog has to be gone before the next one opens, or saveAs could find the old
        // one and type the second name into it.
        QTRY_VERIFY(!root.findChild<AddProfileDialog *>());

        s.profileSwitch.addProfile(&root);
        QVERIFY(saveAs(QStringLiteral("Leo")));
        QCOMPARE(count(), before + 1);
    }

    // The playlist page from the page table opens the video-site dialog from its add
    // menu and files the link: the new row carries the site's title.
    void playlistPageFilesAVideoSiteLink()
    {
        AppDatabase &db = m_scope->get(appDatabaseProvider);
        const auto playlists = await(db.customSelect(
            QStringLiteral("SELECT id, profile_id FROM playlists WHERE profile_id IS NOT NULL ORDER BY id LIMIT 1")));
        QVERIFY(playlists.ok());
        QVERIFY2(!playlists.value().isEmpty(), "a new account has a profile with its playlist");
        const qint64 playlistId = playlists.value().first().value(QStringLiteral("id")).toLongLong();
        // The playlist's owner is made the active profile, so the page is opened as that profile
        // would see it.
        m_scope->get(activeProfileProvider).set(playlists.value().first().value(QStringLiteral("profile_id")).toLongLong());
        // The stub's answer to the title lookup: status 200 and a small JSON body. The title in it
        // is the text the new row must show at the end.
        m_site.oembed = {200, R"({"title":"Stub steps"})"};
        // The page takes the account's edit lock, locked in a new account: filing needs it open.
        QVERIFY(await(m_scope->get(editLockedProvider).setLocked(false)).ok());

        MemoryAppLocaleStore store{QStringLiteral("en")};
        LocaleController controller{store};
        controller.restore().waitForFinished();
        QWidget root;
        installLocalizations(&root, &controller);
        auto *layout = new QVBoxLayout(&root);
        RouteMatch match;
        match.route = Route::playlistDetail;
        match.playlistId = playlistId;
        // The page comes from the route, as in navigation, and may be wrapped: the detail page is
        // searched for inside the returned widget, with retries because it may be created later.
        // addWidget then makes root its parent.
        QWidget *made = m_scope->get(pageFactoriesProvider).make(match);
        QVERIFY(made);
        layout->addWidget(made);
        root.resize(900, 700);
        root.show();
        QVERIFY(QTest::qWaitForWindowExposed(&root));
        PlaylistDetailPage *page = nullptr;
        QTRY_VERIFY((page = made->findChild<PlaylistDetailPage *>()));

        QWidget *add = page->findChild<QWidget *>(QStringLiteral("add"));
        QVERIFY(add);
        QTRY_VERIFY(add->isVisible());
        QTest::mouseClick(add, Qt::LeftButton);
        QTRY_VERIFY(page->addMenu() && page->addMenu()->isVisible());
        QAction *site = page->addMenu()->findChild<QAction *>(QStringLiteral("youtube"));
        QVERIFY(site);
        // The action is triggered directly, which leaves the popup open. It is closed by hand,
        // since an open popup takes the mouse and would swallow the click on the dialog's button.
        site->trigger();
        page->addMenu()->close();
        YoutubeAddDialog *dialog = nullptr;
        // Searched from root, not from the page, so it does not matter which widget the dialog was
        // given as its parent.
        QTRY_VERIFY((dialog = root.findChild<YoutubeAddDialog *>()) && dialog->isVisible());

        dialog->linkField()->setText(QStringLiteral("https://youtu.be/dQw4w9WgXcQ"));
        QTest::mouseClick(dialog->addButton(), Qt::LeftButton);
        // Evaluated anew at each retry of the comparison below. A row is recognised by an object
        // name starting with video- and read through its title label.
        const auto rowTitles = [page] {
            QStringList titles;
            for (QWidget *row : page->findChildren<QWidget *>())
                if (row->objectName().startsWith(QLatin1String("video-")))
                    if (auto *title = row->findChild<QLabel *>(QStringLiteral("title")))
                        titles << title->text();
            return titles;
        };
        // The whole list is compared, so the playlist must have been empty before and must hold
        // exactly this one entry now.
        QTRY_COMPARE_WITH_TIMEOUT(rowTitles(), QStringList{QStringLiteral("Stub steps")}, 20000);
        // The stub is shared by the whole class, so this also requires that the title lookup is
        // the first request any test made to it. With no request at all, value(0) is an empty
        // string and the check fails.
        QVERIFY(m_site.requests.value(0).startsWith(QLatin1String("/oembed")));
        // Deleted while root, the controller and the scope are still there. If a check above
        // returns early, root deletes it as its child.
        delete made;
    }
};

// Written out in place of QTEST_MAIN, because the attribute has an effect only if it is set before
// the application object exists, and the macro creates that object itself.
int main(int argc, char **argv)
{
    // The player's video-site page shares its GL context with the window.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    TestAppLinks test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_app_links.moc"
