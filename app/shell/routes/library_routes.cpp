/*
 * Collects the scope's services for the library, favorites and playlist pages and plugs the three
 * into the page table. A route's factory returns an empty holder at once; the holder builds the
 * real page on its first show, and libraryPageServices runs at that moment, so each page gets its
 * own bundle of pointers and callbacks over the same shared services. The callbacks outlive the
 * function that makes them, so they capture scope objects or copies and not the local bundle.
 */
#include "library_routes.h"
#include "settings_route.h"

#include "core/widgets/thumbnail_images.h"

#include "features/library/view/favorites_page.h"
#include "features/library/view/library_page.h"
#include "core/widgets/message_bar.h"
#include "features/library/view/playlist_detail_page.h"

#include "core/platform/platform.h"
#include "features/auth/model/auth_session_notifier.h"
#include "core/routing/root_navigator.h"
#include "core/time/clock.h"
#include "features/library/model/library_repository.h"
#include "features/library/model/video_site_client.h"
#include "features/library/library_providers.h"
#include "features/profiles/profile_providers.h"
#include "features/profiles/view/add_profile_dialog.h"
#include "features/profiles/view/profile_selector_page.h"
#include "features/settings/model/edit_lock.h"
#include "features/settings/settings_providers.h"
#include "features/sync/my_share_providers.h"
#include "features/sync/sync_providers.h"
#include "features/sync/view/download_settings_sheet.h"
#include "features/sync/view/multi_device_tip.h"
#include "features/sync/view/sync_indicator.h"
#include "features/sync/view/my_share_modals.h"
#include "features/sync/view/sync_status_bar.h"
#include "features/web_import/model/import_log.h"
#include "features/web_import/view/incoming_share_sheet.h"

#include <QApplication>
#include <QPointer>
#include <QVBoxLayout>

namespace {

// The router makes pages without a parent, while the library's pages read the
// catalogue and the text modes from their window: build the page inside
// this holder once it is shown there.
class DeferredPage : public QWidget
{
public:
    explicit DeferredPage(std::function<QWidget *(QWidget *)> make) : m_make(std::move(make))
    {
        // The layout must exist before the first show, since showEvent puts the page into it.
        auto *layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
    }

protected:
    void showEvent(QShowEvent *event) override
    {
        QWidget::showEvent(event);
        if (!m_make)
            return;
        // Emptying m_make marks the page as built, so hiding and showing the holder again adds no
        // second one. It happens before the call, so a show event arriving while the page is being
        // made finds nothing to do. The explicit null is needed because a moved-from std::function
        // may still hold something.
        const auto make = std::move(m_make);
        m_make = nullptr;
        layout()->addWidget(make(this));
    }

private:
    std::function<QWidget *(QWidget *)> m_make;
};

// One client and one adder per account: a lookup still under way when a page
// closes finishes into the database all the same.
const Provider<VideoSiteClient> videoSiteClientProvider{
    [](Scope &) { return std::make_unique<VideoSiteClient>(VideoSiteEndpoints::fromEnvironment()); }};
// Asking for the database, client and repository here makes them older than the adder. The scope
// destroys its services newest first, so the adder goes before the things it works on.
const Provider<VideoSiteAdder> videoSiteAdderProvider{[](Scope &s) {
    return std::make_unique<VideoSiteAdder>(s.get(appDatabaseProvider), s.get(videoSiteClientProvider),
                                            s.get(libraryRepositoryProvider).thumbnailsFolder());
}};

// The sync views' reads and actions from the account's engine and settings.
SyncViewServices librarySyncViewServices(Scope &scope)
{
    SyncEngine &engine = scope.get(syncEngineProvider);
    DownloadSettings &downloads = scope.get(downloadSettingsProvider);
    SyncViewServices v;
    v.activity = &engine.activity;
    v.kick = [&engine] { engine.kick(); };
    // The policy is read at each call, so a view sees a changed download setting without being
    // rebuilt.
    v.policy = [&downloads] { return downloads.policy; };
    v.cost = &scope.get(networkCostProvider);
    v.lock = &scope.get(editLockedProvider);
    // Captured by value below, because the sheet opens long after this function has returned. It
    // takes v.cost, which must be set by now.
    DownloadSheetServices sheet{&scope.get(appDatabaseProvider), &downloads, v.cost, {}};
    v.openDownloadSettings = [sheet](QWidget *anchor) { showDownloadSettings(anchor, sheet); };
    return v;
}

} // namespace

LibraryPageServices libraryPageServices(Scope &scope)
{
    // Later fields copy earlier ones: profileSwitch and the share sheet take the profiles, lock,
    // settings and repository from s. Moving such a line above its source would copy a pointer not
    // yet set.
    LibraryPageServices s;
    s.db = &scope.get(appDatabaseProvider);
    s.repository = &scope.get(libraryRepositoryProvider);
    s.activeProfile = &scope.get(activeProfileProvider);
    s.profiles = &scope.get(allProfilesProvider);
    s.playlists = &scope.get(playlistsStreamProvider);
    s.favorites = &scope.get(favoritesStreamProvider);
    s.lastPlayed = &scope.get(lastPlayedProvider);
    s.streams = &scope.get(playlistStreamsProvider);
    s.rotations = &scope.get(videoRotationsProvider);
    s.pendingShared = &scope.get(pendingSharedFilesProvider);
    Router &router = scope.get(routerProvider);
    s.navigation.go = [&router](const QString &path) { router.go(path); };
    s.navigation.push = [&router](const QString &path) { router.push(path); };
    if (Platform::isInstalled() && Platform::services().fileSelector)
        s.picker = &Platform::fileSelector();
    s.siteAdder = &scope.get(videoSiteAdderProvider);
    // The slot is checked twice. If it holds no kick now, s.kickSync stays empty; if it does, the
    // slot is checked again when the timer fires, as it may have been emptied in between. The
    // lambda keeps the slot and not the function, so a kick replaced meanwhile is the one that
    // runs.
    if (LibraryPushSlot *slot = &scope.get(libraryPushSlotProvider); slot->kickSync) {
        Clock *clock = &scope.get(clockProvider);
        s.kickSync = [slot, clock](QObject *page) {
            singleShotWhileAlive(*clock, page, 0, [slot] {
                if (slot->kickSync)
                    slot->kickSync();
            });
        };
    }
    s.syncStates = &scope.get(videoSyncStateProvider);
    // The database pointer is copied into the lambda, since s is a local. With no active window
    // there is nothing to show the status over, and the call does nothing.
    s.syncStatus = [db = s.db](const Video &video, VideoSyncState state) {
        if (QWidget *window = QApplication::activeWindow())
            VideoSyncStatusModal::show(window, state, video, db);
    };
    // The sync services are gathered when the page makes the view. The indicator and the status
    // bar each get their own set, over the same engine.
    s.makeSyncIndicator = [&scope](QWidget *parent) -> QWidget * {
        return new SyncIndicator(librarySyncViewServices(scope), parent);
    };
    s.makeSyncStatusBar = [&scope](QWidget *parent) -> QWidget * {
        return new SyncStatusBar(librarySyncViewServices(scope), parent);
    };
    SettingsRepository *tipSettings = &scope.get(settingsRepositoryProvider);
    s.firstUploadTip = [tipSettings](QWidget *context) { MultiDeviceTip::showIfFirstUpload(context, *tipSettings); };
    s.profileSwitch.active = s.activeProfile;
    s.profileSwitch.profiles = s.profiles;
    s.profileSwitch.activeData = &scope.get(activeProfileDataProvider);
    s.profileSwitch.counts = &scope.get(profileVideoCountsProvider);
    s.profileSwitch.settings = &scope.get(settingsRepositoryProvider);
    s.lock = &scope.get(editLockedProvider);
    s.profileSwitch.lock = s.lock;
    s.kit = settingsKitServices(scope);
    s.images = &scope.get(thumbnailImagesProvider);
    // The profile pages' own dialogs, whose saves go to the family like the profile page's.
    AppDatabase &db = *s.db;
    // These references name the scope's objects and not fields of s, so the dialogs' lambdas stay
    // valid after s is returned.
    SettingsRepository &settings = *s.profileSwitch.settings;
    ActiveProfileState &active = *s.activeProfile;
    LibraryPushSlot &pushes = scope.get(libraryPushSlotProvider);
    s.profileSwitch.editProfile = [&db, &pushes](QWidget *context, const Profile &profile) {
        showEditProfileDialog(context, db, pushes.profiles, profile);
    };
    // No profile given means a new one: the same dialog serves adding and editing.
    s.profileSwitch.addProfile = [&db, &pushes](QWidget *context) {
        showEditProfileDialog(context, db, pushes.profiles, std::nullopt);
    };
    s.profileSwitch.deleteProfile = [&db, &settings, &active](QWidget *context, const Profile &profile) {
        confirmAndDeleteProfile(context, db, settings, active, profile);
    };
    s.session = &scope.get(authSessionProvider);
    s.importLog = [](const QString &line) { webImportLog(Platform::folders().applicationSupport(), line); };
    ShareSheetServices sheet;
    sheet.repository = s.repository;
    sheet.profiles = s.profiles;
    sheet.active = s.activeProfile;
    sheet.settings = s.profileSwitch.settings;
    sheet.pending = s.pendingShared;
    s.shareSheet = [sheet](QWidget *page, const QStringList &paths) {
        // Each call works on its own copy, since the message callback set below belongs to this
        // page alone.
        ShareSheetServices services = sheet;
        QPointer<QWidget> target(page);
        // The page may close while the import still has something to say; the guarded pointer is
        // then null and the text is dropped.
        services.message = [target](const QString &text) {
            if (!target)
                return;
            // The bar is found again by its object name, so three messages in a row use one bar:
            // the first creates it, the other two replace its text.
            auto *bar = target->findChild<MessageBar *>(QStringLiteral("shareSheetMessage"));
            if (!bar) {
                bar = new MessageBar(target);
                bar->setObjectName(QStringLiteral("shareSheetMessage"));
            }
            bar->showMessage(text);
        };
        showIncomingShareSheet(page, std::move(services), paths);
    };
    return s;
}

void addLibraryPages(PageFactories &pages, Scope &scope)
{
    pages.set(Route::library, [&scope](const RouteMatch &) -> QWidget * {
        return new DeferredPage([&scope](QWidget *holder) { return new LibraryPage(libraryPageServices(scope), holder); });
    });
    pages.set(Route::favorites, [&scope](const RouteMatch &) -> QWidget * {
        return new DeferredPage([&scope](QWidget *holder) { return new FavoritesPage(libraryPageServices(scope), holder); });
    });
    pages.set(Route::playlistDetail, [&scope](const RouteMatch &match) -> QWidget * {
        // Read now and captured by value, because the match is a reference for this call while the
        // page is built at the first show. A match without an id gives 0.
        const qint64 id = match.playlistId.value_or(0);
        return new DeferredPage(
            [&scope, id](QWidget *holder) { return new PlaylistDetailPage(libraryPageServices(scope), id, holder); });
    });
}
