/*
 * Runs the library's home page: a header, a banner for the last played video, a body that shows
 * loading, the grid or an error, and a bottom bar for narrow windows. Signals from the streams and
 * state objects carry the control: playlists and the edit lock lead to rebuildGrid, profiles to
 * refreshHeader, and both read the current values afresh. Edits go to the repository and success
 * redraws nothing here, as the grid follows the playlists' stream. The constructor creates the
 * widgets before it connects and refreshes, because the refresh methods use them without null
 * checks.
 */
#include "library_page.h"

#include "core/async/while_alive.h"
#include "core/widgets/message_bar.h"
#include "library_header.h"
#include "playlist_grid.h"

#include "core/db/app_database.h"
#include "core/help/help.h"
#include "core/i18n/display_names.h"
#include "core/i18n/l10n.h"
#include "core/icons/icon_views.h"
#include "core/labels/label.h"
#include "core/labels/label_text.h"
#include "core/log.h"
#include "core/motion/entrance.h"
#include "core/theme/child_friendly_theme.h"
#include "core/widgets/dialog_route.h"
#include "core/widgets/busy_view.h"
#include "core/widgets/elided_label.h"
#include "core/widgets/kit_services.h"
#include "core/widgets/labeled_icon_button.h"
#include "core/widgets/surfaces.h"
#include "core/widgets/toggles.h"
#include "features/library/library_providers.h"
#include "features/library/model/library_repository.h"
#include "features/profiles/profile_providers.h"
#include "playlist_create_dialog.h"
#include "playlist_tiles.h"
#include "rename_dialog.h"
#include "stream_error_view.h"
#include "video_row.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollArea>
#include <QStackedWidget>
#include <QTimer>

#include <algorithm>
#include <QVBoxLayout>

namespace {

constexpr char kLibraryPageLogTag[] = "LibraryPage";

LabeledIconButton *newPlaylistButton(std::function<void()> run, QWidget *parent)
{
    LabeledIconButton::Options o;
    o.icon = PalvoIcon::add;
    o.minWidth = 56;
    auto *button = new LabeledIconButton(Labels::lblNewPlaylist, std::move(run), o, parent);
    // The wide header's button has the same object name, so a search by name must start from the
    // bar that is meant.
    button->setObjectName(QStringLiteral("newPlaylist"));
    return button;
}

} // namespace

ResumeBanner::ResumeBanner(AppDatabase &db, LastPlayedStream &lastPlayed, LibraryNavigation navigation,
                           QWidget *parent)
    : QWidget(parent), m_db(db), m_lastPlayed(lastPlayed), m_navigation(std::move(navigation)),
      m_title(new QLabel(this))
{
    setObjectName(QStringLiteral("resumeBanner"));
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(16, 10, 16, 10);
    row->setSpacing(10);
    row->addWidget(new PalvoIconView(PalvoIcon::history, 24, false, false, this));
    auto *column = new QVBoxLayout;
    column->setSpacing(0);
    auto *caption = new QLabel(l10n(this).st114(), this);
    caption->setObjectName(QStringLiteral("caption"));
    caption->setTextFormat(Qt::PlainText);
    caption->setFont(sizedFont(caption->font(), 12, QFont::Bold));
    m_title->setObjectName(QStringLiteral("title"));
    m_title->setTextFormat(Qt::PlainText);
    m_title->setFont(sizedFont(m_title->font(), 15, QFont::Normal));
    column->addWidget(caption);
    column->addWidget(m_title);
    row->addLayout(column, 1);
    row->addWidget(new PalvoIconView(PalvoIcon::play, 32, false, false, this));
    setCursor(Qt::PointingHandCursor);
    hide();
    connect(&m_lastPlayed, &LibraryStreamBase::changed, this, &ResumeBanner::refresh);
    // The signal tells of later changes only; a value that is there already is picked up by this
    // call.
    refresh();
}

void ResumeBanner::refresh()
{
    // Each call takes a new number, and an answer carrying an older one is dropped. If video 7 is
    // read as number 1 and video 9 as number 2, a late answer for 7 finds m_generation at 2 and
    // changes nothing. The count goes up before the early return below, so an offer that
    // disappears also cancels the read still under way.
    const int generation = ++m_generation;
    if (!m_lastPlayed.hasValue() || !m_lastPlayed.value()) {
        m_video.reset();
        hide();
        return;
    }
    const ResumeOffer offer = *m_lastPlayed.value();
    const VideosTable table;
    // Keeps the previous video on screen while the new read is pending.
    thenWhileAlive(m_db.getSingle(Select(table).where(table.id.eq(offer.videoId))), this,
        [this, generation, offer](const DbResult<std::optional<Video>> &row) {
            if (generation != m_generation)
                return;
            // A failed read and a deleted video end alike: the banner goes, and shownVideo()
            // reports none.
            if (!row.ok() || !row.value()) {
                m_video.reset();
                hide();
                return;
            }
            m_video = *row.value();
            // Taken from the offer captured with this read, so the video and its playlist belong
            // together.
            m_playlistId = offer.playlistId;
            m_title->setText(displayName(this, m_video->title));
            show();
        });
}

void ResumeBanner::paintEvent(QPaintEvent *)
{
    QPainter(this).fillRect(rect(), QColor(0xFF, 0xF6, 0xE0));
}

void ResumeBanner::mouseReleaseEvent(QMouseEvent *event)
{
    // The release can arrive here after the pointer has left the banner, so the position is
    // checked: dragging away before letting go cancels the click.
    if (m_video && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())
        && m_navigation.push)
        m_navigation.push(playerRoute(m_video->id, m_playlistId));
}

// m_lock is read from m_s because `services` has been moved from by then; this relies on m_s being
// declared before m_lock.
LibraryPage::LibraryPage(LibraryPageServices services, QWidget *parent)
    : QWidget(parent), m_s(std::move(services)), m_lock(m_s.lock)
{
    setObjectName(QStringLiteral("libraryPage"));
    m_message = new MessageBar(this);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto *headerRow = new QWidget(this); // in the window already: the profile chip reads its texts at once
    auto *row = new QHBoxLayout(headerRow);
    row->setContentsMargins(16, 8, 8, 8);
    row->setSpacing(0);
    m_head = addLibraryHeader(
        m_s, HelpTopic::library, headerRow, row,
        [this](QHBoxLayout *wide, QWidget *actions) {
            wide->addWidget(new ProfileSwitchButton(m_s.profileSwitch, false, actions));
            wide->addSpacing(4);
            auto *wideNew = new LabeledIconButtonRow(Labels::lblNewPlaylist, [this] { createPlaylist(); }, actions);
            wideNew->setObjectName(QStringLiteral("newPlaylist"));
            wide->addWidget(wideNew);
            wide->addSpacing(4);
            return wideNew;
        },
        kNoProfileTint, column, this);
    m_head.narrowActions->setObjectName(QStringLiteral("narrowActions"));

    m_banner = new ResumeBanner(*m_s.db, *m_s.lastPlayed, m_s.navigation, this);
    column->addWidget(m_banner);

    m_body = new QStackedWidget(this);
    m_status = new StreamErrorView(m_body);
    QWidget *loading = makeBusyView(m_body);
    auto *scroll = new QScrollArea(m_body);
    scroll->setObjectName(QStringLiteral("gridScroll"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    // The order sets the indexes: 0 loading, 1 grid, 2 error. rebuildGrid selects 0 and 1 by
    // number and casts page 1 to QScrollArea, so a page inserted before them would break it.
    m_body->addWidget(loading);
    m_body->addWidget(scroll);
    m_body->addWidget(m_status);
    column->addWidget(m_body, 1);

    m_bottomBar = new QWidget(this);
    m_bottomBar->setObjectName(QStringLiteral("bottomBar"));
    m_bottomBar->setFixedHeight(kBottomBarHeight);
    m_bottomBar->setAutoFillBackground(true);
    QPalette white = m_bottomBar->palette();
    white.setColor(QPalette::Window, Qt::white);
    m_bottomBar->setPalette(white);
    auto *bar = new QHBoxLayout(m_bottomBar);
    bar->setContentsMargins(0, 1, 0, 0);
    bar->addStretch();
    bar->addWidget(new ProfileSwitchButton(m_s.profileSwitch, true, m_bottomBar));
    bar->addStretch();
    bar->addWidget(newPlaylistButton([this] { createPlaylist(); }, m_bottomBar));
    bar->addStretch();
    bar->addWidget(new KioskModeToggleButton(m_s.kit.kiosk, std::nullopt, std::nullopt, false, false, m_bottomBar));
    bar->addStretch();
    addAccountBadge(m_s, true, bar, m_bottomBar);
    column->addWidget(m_bottomBar);

    if (m_lock)
        connect(m_lock, &EditLock::changed, this, &LibraryPage::rebuildGrid);
    connect(m_s.playlists, &LibraryStreamBase::changed, this, &LibraryPage::rebuildGrid);
    // Only the number on one tile depends on the favourites, so the grid is left alone. There is
    // no tile until the playlists have loaded once.
    connect(m_s.favorites, &LibraryStreamBase::changed, this, [this] {
        if (m_favoritesTile)
            m_favoritesTile->setCount(favoritesCount());
    });
    connect(m_s.activeProfile, &ActiveProfileState::changed, this, &LibraryPage::refreshHeader);
    if (m_s.profiles)
        connect(m_s.profiles, &AllProfiles::changed, this, &LibraryPage::refreshHeader);
    if (m_s.pendingShared)
        // Files that arrive are offered at once; those a failed add left are
        // offered again when the page next opens.
        connect(m_s.pendingShared, &PendingSharedFiles::changed, this,
                [this, before = m_s.pendingShared->value()](const QStringList &paths) mutable {
                    // `before` is the list from the previous signal. Going from [a] to [a, b]
                    // counts as an arrival because of b; going from [a, b] to [a] does not, so
                    // taking files off the list asks nothing.
                    const bool arrived = std::any_of(paths.begin(), paths.end(),
                                                     [&](const QString &p) { return !before.contains(p); });
                    before = paths;
                    // The question waits for the event loop, so no sheet opens in the middle of
                    // the signal.
                    if (arrived && isVisible())
                        QTimer::singleShot(0, this, &LibraryPage::askWhereToPutShared);
                });

    if (m_s.kickSync)
        m_s.kickSync(this);
    refreshHeader();
    applyWidth();
    rebuildGrid();
}

LibraryPage::~LibraryPage() = default;

// With no lock, or one destroyed since (m_lock is a QPointer), editing is allowed.
bool LibraryPage::canEdit() const
{
    return !(m_lock && m_lock->isLocked());
}

QColor LibraryPage::headerTint() const
{
    return m_tintColor;
}

QString LibraryPage::headerTitle() const
{
    return m_head.title->fullText();
}

void LibraryPage::refreshHeader()
{
    // Stays empty while the profiles load, when none is active, or when the active id is not in
    // the list; the header then gets kNoProfileTint and an empty title.
    std::optional<Profile> active;
    if (m_s.profiles && m_s.profiles->hasValue() && m_s.activeProfile->value())
        for (const Profile &p : m_s.profiles->value())
            if (p.id == *m_s.activeProfile->value())
                active = p;
    // The cast keeps the low 32 bits, which fromRgba reads as alpha, red, green, blue: 0xFF336699
    // gives an opaque 336699.
    m_tintColor = active ? QColor::fromRgba(quint32(active->color)) : kNoProfileTint;
    m_head.show(m_tintColor, active ? seededName(this, active->name) : QString());
}

void LibraryPage::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    applyWidth();
}

// Goes by the window's width, not the page's own: 599 is narrow, 600 is wide. The header's action
// group and the bottom bar switch together, so the narrow header's missing actions are found in
// the bar.
void LibraryPage::applyWidth()
{
    const QWidget *win = window();
    m_narrow = (win ? win->width() : width()) < kNarrowWidth;
    m_head.setNarrow(m_narrow);
    m_bottomBar->setVisible(m_narrow);
}

void LibraryPage::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // The window may have another size, or be another one, than when the constructor measured it.
    applyWidth();
    // Later shows end here, so the help and the question about waiting files come from the first
    // show alone.
    if (!m_firstShow)
        return;
    m_firstShow = false;
    showHelpOnFirstOpen(this, m_s.kit.helpSeen, HelpTopic::library);
    // After the first frame.
    QTimer::singleShot(0, this, &LibraryPage::askWhereToPutShared);
}

int LibraryPage::favoritesCount() const
{
    const FavoritesStream &f = *m_s.favorites;
    return f.hasValue() && !f.error() ? int(f.value().size()) : 0;
}

// Makes the tiles anew on each call. Failure is tested before the value, so an error takes the
// place of a list loaded earlier.
void LibraryPage::rebuildGrid()
{
    if (m_status->showFailureOf(*m_s.playlists)) {
        m_body->setCurrentWidget(m_status);
        return;
    }
    if (!m_s.playlists->hasValue()) {
        m_body->setCurrentIndex(0);
        return;
    }
    m_body->setCurrentIndex(1);
    auto *scroll = static_cast<QScrollArea *>(m_body->widget(1));
    m_editable = canEdit();
    const double aspect = m_editable ? PlaylistGridView::kEditableAspect : PlaylistGridView::kLockedAspect;
    // The aspect is given to the grid's constructor, so turning the lock on or off takes a new
    // grid, connected again to onMoved. Other refreshes keep the grid and swap its items.
    if (!m_grid || m_grid->aspect() != aspect) {
        m_grid = new PlaylistGridView(aspect);
        m_grid->setObjectName(QStringLiteral("grid"));
        connect(m_grid, &ReorderableView::moved, this, &LibraryPage::onMoved);
        scroll->setWidget(m_grid); // deletes the previous grid
    }
    m_grid->setReorderEnabled(m_editable);

    QList<QWidget *> items;
    m_favoritesTile = new FavoritesTile(favoritesCount(), m_editable, this);
    connect(m_favoritesTile, &TileCard::opened, this, [this] {
        if (m_s.navigation.go)
            m_s.navigation.go(QStringLiteral("/library/favorites"));
    });
    items << m_favoritesTile;
    // Uncategorized playlists join the favourites at once while the others wait here, so the fixed
    // tiles form one block at the front whatever the stream's order.
    QList<Playlist> movable;
    const auto open = [this](qint64 id) {
        if (m_s.navigation.go)
            m_s.navigation.go(QStringLiteral("/library/%1").arg(id));
    };
    for (const Playlist &p : m_s.playlists->value()) {
        if (!p.isUncategorized) {
            movable << p;
            continue;
        }
        // The empty actions leave this tile without rename and delete, even while editing is
        // allowed.
        auto *tile = new PlaylistTile(p, m_editable, {}, *m_s.streams, m_s.rotations, m_s.images, this);
        connect(tile, &TileCard::opened, this, [open, id = p.id] { open(id); });
        items << tile;
    }
    // With the favourites and one uncategorized playlist this is 2, so place 2 in the grid holds
    // the first playlist that can be reordered. onMoved needs the count to turn grid places into
    // playlist indexes.
    m_fixedCount = int(items.size());
    for (int i = 0; i < m_fixedCount; ++i)
        items[i]->setObjectName(QStringLiteral("header-%1").arg(i));
    for (const Playlist &p : movable) {
        PlaylistTile::Actions actions;
        if (m_editable) {
            // `p` is copied, since the action runs long after this loop has ended.
            actions.rename = [this, p] { renamePlaylist(p); };
            actions.remove = [this, p] { deletePlaylist(p); };
        }
        auto *tile = new PlaylistTile(p, m_editable, std::move(actions), *m_s.streams, m_s.rotations, m_s.images, this);
        tile->setObjectName(QStringLiteral("pl-%1").arg(p.id));
        connect(tile, &TileCard::opened, this, [open, id = p.id] { open(id); });
        items << tile;
    }
    // Tiles new to this grid pop in, by their place in it.
    QSet<QString> entered;
    for (int i = 0; i < items.size(); ++i) {
        QWidget *item = items[i];
        entered << item->objectName();
        // Object names such as "header-0" or "pl-12" are the keys, so they must be set before this
        // loop. A tile whose key was in the last build appears without the animation.
        if (!m_entered.contains(item->objectName()))
            PopInEntrance::attach(item, i);
    }
    // Replaced, not added to: a playlist that leaves the grid and comes back pops in again.
    m_entered = entered;
    m_grid->setItems(items);
}

// Success needs no redraw, as the grid already shows the new order. A path that stores nothing has
// to call rebuildGrid, or the screen and the stored order would differ.
void LibraryPage::onMoved(int from, int to)
{
    const auto indexes = playlistReorderIndexes(m_fixedCount, from, to);
    const std::optional<qint64> profile = m_s.activeProfile->value();
    if (!indexes || !profile) {
        rebuildGrid(); // the grid moved the tile already: show the stored order again
        return;
    }
    thenWhileAlive(m_s.repository->reorderPlaylists(*profile, indexes->first, indexes->second), this,
                   [this, failed = m_message->failureStep<std::monostate>(kLibraryPageLogTag, QStringLiteral("reorder"))](
                       const DbResult<std::monostate> &result) {
                       if (!result.ok())
                           rebuildGrid(); // the tile goes back to the stored order
                       failed(result);
                   });
}

void LibraryPage::createPlaylist()
{
    // Neither button is disabled by the lock, so it is checked on each run.
    if (!canEdit()) {
        showEditLockedNotice(this, l10n(this).st115());
        return;
    }
    auto *dialog = new PlaylistCreateDialog(window());
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    // The dialog still exists while `finished` is emitted, so its result can be read despite
    // WA_DeleteOnClose. This result() is the dialog's own optional name and colour, not QDialog's
    // number; it is empty when there is nothing to create.
    connect(dialog, &QDialog::finished, this, [this, dialog](int) {
        const auto result = dialog->result();
        // Read when the dialog ends, so the playlist goes to the profile active at that moment,
        // not at opening.
        const std::optional<qint64> profile = m_s.activeProfile->value();
        if (result && profile)
            thenWhileAlive(m_s.repository->createPlaylist(result->color, result->name, *profile), this,
                           m_message->failureStep<qint64>(kLibraryPageLogTag, QStringLiteral("create playlist")));
    });
    openOverWindow(dialog, int(dialog->maxWidth()));
}

void LibraryPage::renamePlaylist(const Playlist &playlist)
{
    // The dialog can outlast the tile whose action opened it, so the callback keeps the id by
    // value and not the reference. No name means nothing is stored.
    RenameDialog::open(this, playlist.name, [this, id = playlist.id](std::optional<QString> name) {
        if (name)
            thenWhileAlive(m_s.repository->renamePlaylist(id, *name), this,
                           m_message->failureStep<std::monostate>(kLibraryPageLogTag, QStringLiteral("rename playlist")));
    });
}

void LibraryPage::deletePlaylist(const Playlist &playlist)
{
    const QString message = l10n(this).fx37(seededName(this, playlist.name),
                                            resolveLabelText(this, Labels::lblUncategorized, RubyMode::kanjiOnly));
    showDeleteConfirmDialog(this, message, [this, id = playlist.id](std::optional<bool> confirmed) {
        // A dialog closed without an answer counts as a no.
        if (confirmed.value_or(false))
            thenWhileAlive(m_s.repository->deletePlaylist(id), this,
                           m_message->failureStep<std::monostate>(kLibraryPageLogTag, QStringLiteral("delete playlist")));
    });
}

void LibraryPage::askWhereToPutShared()
{
    if (!m_s.pendingShared)
        return;
    // Read when the timer fires, not when it was set, so files dealt with in between are not
    // offered.
    const QStringList paths = m_s.pendingShared->value();
    const QString line = QStringLiteral("ライブラリが入れ先を聞く: %1 本").arg(paths.size());
    // Logged before the checks below, so a call that opens no sheet still leaves a line, with a
    // count of 0 when nothing waits.
    if (m_s.importLog)
        m_s.importLog(line);
    if (!paths.isEmpty() && m_s.shareSheet)
        m_s.shareSheet(this, paths);
}
