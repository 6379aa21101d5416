/*
 * Shows the player's queue as a list of rows beside or over the picture, and lets the user jump
 * to, rename, reorder or remove videos. Data flows one way: the controller or the edit lock
 * reports a change, refresh() takes a snapshot through wanted(), compares it with the last one in
 * m_shown and updates only what differs. Edits go the other way, to the repository first; after a
 * successful write reloadQueue() asks the controller for the new queue, which returns through
 * refresh(). Rows are made by entry(), which reads m_shown and m_editable, so both must be set
 * before the list builds rows.
 */
#include "queue_panel.h"

#include "core/i18n/write_failures.h"

#include "core/async/while_alive.h"
#include "core/icons/icon_theme.h"
#include "core/icons/icon_views.h"
#include "core/labels/label.h"
#include "core/labels/label_text.h"
#include "core/labels/ruby_text_block.h"
#include "core/log.h"
#include "core/widgets/bar_buttons.h"
#include "features/library/model/library_repository.h"
#include "features/library/view/playlist_drag.h"
#include "features/library/library_providers.h"
#include "features/library/view/rename_dialog.h"
#include "features/library/view/video_list.h"
#include "features/library/view/video_row.h"
#include "features/player/model/player_controller.h"
#include "features/settings/model/edit_lock.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QScrollBar>
#include <QScrollBar>
#include <QVBoxLayout>

namespace {

const QColor kSurface(0x3E, 0x2A, 0x20);
const QColor kHeader(0x2B, 0x1C, 0x15);

// The sizes that differ between the regular and the compact panel.
struct Metrics
{
    int width, headerPadding, headerIcon, headerGap, closeIcon, entrySide, entryVertical, readOnlyGap;
    double titleSize;

    // The values follow the order of the fields above, so a field added in the middle must be
    // added at the same place in both lists.
    static Metrics of(bool compact)
    {
        return compact ? Metrics{PlaylistSidePanel::kCompactWidth, 4, 16, 4, 18, 2, 1, 1, 13}
                       : Metrics{PlaylistSidePanel::kWidth, 8, 24, 8, 22, 4, 2, 2, 16};
    }
};

} // namespace

PlaylistSidePanel::PlaylistSidePanel(QueuePanelDeps deps, PlayerController &controller,
                                     std::optional<qint64> playlistId, QWidget *parent)
    : QWidget(parent), m_controller(controller), m_player(&controller), m_playlistId(playlistId),
      m_lock(deps.lock), m_repository(*deps.repository), m_rotations(deps.rotations), m_images(deps.images)
{
    setObjectName(QStringLiteral("queuePanel"));
    PalvoIconTheme::setDark(this, true);
    // Subscribed now, so the removal's question usually has the row at hand.
    if (m_playlistId && deps.playlists)
        m_playlist = &deps.playlists->playlistById(*m_playlistId);

    m_column = new QVBoxLayout(this);
    m_column->setContentsMargins(0, 0, 0, 0);
    m_column->setSpacing(0);
    m_list = new VideoListArea(this);
    m_list->setObjectName(QStringLiteral("queueScroll"));
    m_list->viewport()->setAutoFillBackground(false); // the panel's surface shows through
    m_list->verticalScrollBar()->setStyleSheet(QStringLiteral(
        "QScrollBar:vertical{background:transparent;width:6px;margin:0;}"
        "QScrollBar::handle:vertical{background:rgba(255,255,255,61);border-radius:3px;min-height:24px;}"
        "QScrollBar::add-line:vertical,QScrollBar::sub-line:vertical{height:0;}"
        "QScrollBar::add-page:vertical,QScrollBar::sub-page:vertical{background:transparent;}"));
    // The maker, the drag tracker and the header have to be in place before the refresh() that
    // ends the constructor, because that call enables the tracker and makes the first rows.
    m_list->setMake([this](const Video &v, int index, QWidget *parent) { return entry(v, index, parent); });
    m_drag = std::make_unique<PlaylistDragController>();
    RowDragTracker::Hooks hooks;
    hooks.reorder = [this](int from, int newIndex) { reorder(from, newIndex); };
    m_tracker = new RowDragTracker(*m_drag, std::move(hooks), m_list, this, this);
    m_column->addWidget(m_list, 1);
    buildHeader();
    setFixedWidth(kWidth);

    connect(&controller, &PlayerController::changed, this, &PlaylistSidePanel::refresh);
    if (m_lock)
        connect(m_lock, &EditLock::changed, this, &PlaylistSidePanel::refresh);
    refresh();
}

void PlaylistSidePanel::setPresentation(bool translucent, bool compact)
{
    // Only a change of size needs new rows and a new header; translucency is left out of the
    // snapshot and takes effect through the repaint alone. The header is rebuilt here because
    // refresh() does not touch it.
    const bool resized = compact != m_compact;
    m_translucent = translucent;
    m_compact = compact;
    if (resized) {
        setFixedWidth(Metrics::of(compact).width);
        buildHeader();
        refresh();
    }
    update();
}

void PlaylistSidePanel::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    QColor surface = kSurface;
    if (m_translucent)
        surface.setAlphaF(0.82);
    p.fillRect(rect(), surface);
    // The header strip is painted by the panel at the header's place, opaque even when the surface
    // around it is translucent.
    if (m_header)
        p.fillRect(m_header->geometry(), kHeader);
}

void PlaylistSidePanel::buildHeader()
{
    // Deleting the old header also takes it out of the layout and destroys its close icon, so
    // m_close is set again below. The new one goes in at position 0 because the list is already in
    // the column.
    delete m_header;
    const Metrics m = Metrics::of(m_compact);
    m_header = new QWidget(this);
    m_header->setObjectName(QStringLiteral("queueHeader"));
    auto *row = new QHBoxLayout(m_header);
    row->setContentsMargins(m.headerPadding, m.headerPadding, m.headerPadding, m.headerPadding);
    row->setSpacing(0);
    row->addWidget(new PalvoIconView(PalvoIcon::playlist, m.headerIcon, true, false, m_header));
    row->addSpacing(m.headerGap);
    auto *title = new RubyLabel(Labels::lblList, LabelTextStyle{m.titleSize, QFont::Bold, QColor(Qt::white)}, m_header);
    title->setObjectName(QStringLiteral("queueTitle"));
    row->addWidget(title, 1);
    auto *close = new BareBarIcon(new PalvoLineIconView(PalvoLineIcon::close, m.closeIcon, QColor(Qt::white)),
                                  resolveLabelText(this, Labels::lblClose, RubyMode::kanjiOnly),
                                  [this] { Q_EMIT closeRequested(); }, m_header);
    close->setObjectName(QStringLiteral("queueClose"));
    row->addWidget(close);
    m_close = close;
    m_column->insertWidget(0, m_header);
}

// Defined here, where the type of the owned drag controller is complete and can be deleted.
PlaylistSidePanel::~PlaylistSidePanel() = default;

PlaylistSidePanel::Shown PlaylistSidePanel::wanted() const
{
    const PlayerState &s = m_controller.state();
    // Without an edit lock the queue counts as editable. Everything that should trigger an update
    // has to be part of this snapshot, since refresh() returns early when it equals the last one.
    return Shown{s.queue, s.currentIndex, s.video, !(m_lock && m_lock->isLocked()), m_compact};
}

void PlaylistSidePanel::refresh()
{
    const Shown want = wanted();
    if (m_shown && *m_shown == want)
        return;
    // The old snapshot is kept for the comparisons below, and m_shown is replaced before any row
    // is made because rebuild() and entry() read the new one.
    const std::optional<Shown> was = m_shown;
    m_shown = want;
    const bool editableTurned = was && want.editable != was->editable;
    m_editable = want.editable;
    applySpacing();
    m_tracker->setEnabled(m_editable);
    // Next is the step a family takes most: its rows wait made, so it only scrolls.
    const auto prepareNext = [&] {
        // Wraps at the end: with 3 videos and the last one (index 2) current, row 0 is prepared.
        // With a single video or no current one, -1 is passed instead of a row.
        const qsizetype n = want.queue.size();
        m_list->prepare(n > 1 && want.currentIndex >= 0 ? int((want.currentIndex + 1) % n) : -1);
    };
    if (!was || want.compact != was->compact) { // every row's sizes change
        m_list->remakeRows();
        rebuild();
        m_list->reveal(want.currentIndex);
        prepareNext();
        return;
    }
    // Rows that already exist get or lose their buttons in place; rows made by the rebuild below
    // get theirs from entry().
    if (editableTurned)
        for (VideoRow *row : rows())
            giveActions(row);
    if (want.queue != was->queue)
        rebuild();
    // Runs after the rebuild, so each position is looked up in the new order; a row kept from
    // before may now stand elsewhere.
    for (VideoRow *row : rows())
        row->setHighlighted(m_list->indexOf(row->video().id) == want.currentIndex);
    if (want.currentIndex != was->currentIndex)
        m_list->reveal(want.currentIndex);
    prepareNext();
}

void PlaylistSidePanel::rebuild()
{
    ++m_builds;
    m_list->setVideos(m_shown->queue);
}

void PlaylistSidePanel::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // The flag is cleared here, so a later show does not pull the list back to the current video
    // after the user has scrolled.
    if (m_revealOnShow && m_shown) {
        m_revealOnShow = false;
        m_list->reveal(m_shown->currentIndex);
    }
}

void PlaylistSidePanel::applySpacing()
{
    const Metrics m = Metrics::of(m_compact);
    m_list->setSideMargin(m.entrySide);
    // In the regular size an editable list gets 2 * 2 = 4 between rows and 2 + 2 = 4 at the end, a
    // read-only one 2 and 2. In the compact size these are 2 and 2, or 1 and 1.
    m_list->setSpacing(m_editable ? 2 * m.entryVertical : m.readOnlyGap);
    m_list->setEndMargin(m_editable ? m.readOnlyGap + m.entryVertical : m.readOnlyGap);
}

VideoRow *PlaylistSidePanel::entry(const Video &video, int index, QWidget *parent)
{
    VideoRow::Options o;
    o.index = index;
    o.highlighted = index == m_shown->currentIndex;
    o.compact = m_compact;
    o.images = m_images;
    // Captures the id, not the index, because a reorder can move the row after it was made. A
    // video no longer in the list gives a negative position and the tap does nothing.
    o.onTap = [this, id = video.id] {
        if (const int at = m_list->indexOf(id); m_player && at >= 0)
            m_player->jumpTo(at);
    };
    auto *row = new VideoRow(video, o, m_rotations, parent);
    giveActions(row);
    return row;
}

// Sets a row's buttons to match m_editable, for new rows and again when the edit lock turns. The
// actions hold only the video's id and look the video up when tapped, so they use its current
// title and do nothing once it has left the queue.
void PlaylistSidePanel::giveActions(VideoRow *row)
{
    if (!m_editable) {
        row->setEditing(false, false, {}, {});
        return;
    }
    const qint64 id = row->video().id;
    // Stays empty when the queue does not come from a playlist, as there is nothing to remove the
    // video from.
    std::function<void()> remove;
    if (m_playlistId)
        remove = [this, id] {
            if (const Video *now = queued(id))
                confirmRemove(*now);
        };
    row->setEditing(true, true,
        [this, id] {
            if (const Video *now = queued(id))
                rename(*now);
        },
        std::move(remove));
}

// The result points into the controller's current queue, so use it at once and copy the video for
// anything that runs later. Null when the video is not queued.
const Video *PlaylistSidePanel::queued(qint64 id) const
{
    for (const Video &v : m_controller.state().queue)
        if (v.id == id)
            return &v;
    return nullptr;
}

QList<VideoRow *> PlaylistSidePanel::rows() const
{
    QList<VideoRow *> out;
    // The cast holds because the list's rows all come from entry(), which makes nothing but
    // VideoRow.
    for (QWidget *row : m_list->rows())
        out << static_cast<VideoRow *>(row);
    return out;
}

void PlaylistSidePanel::reorder(int from, int newIndex)
{
    if (!m_playlistId) {
        rebuild(); // nothing to store: show the queue as it is
        return;
    }
    // Shown at once; the queue reloaded after the write has the same order.
    if (m_shown)
        if (const auto to = LibraryRepository::reorderTarget(int(m_shown->queue.size()), from, newIndex)) {
            QList<Video> moved = m_shown->queue;
            moved.move(from, *to);
            m_list->setVideos(moved);
        }
    thenWhileAlive(m_repository.reorderVideoInPlaylist(*m_playlistId, from, newIndex), this,
        [this](const DbResult<std::monostate> &result) {
            if (!result.ok()) {
                Q_EMIT writeFailed(reportWriteFailure(this, "QueuePanel", QStringLiteral("reorder"), result.error()));
                rebuild(); // the row goes back to where the queue has it
                return;
            }
            reloadQueue();
        });
}

void PlaylistSidePanel::rename(const Video &video)
{
    // The dialog can answer after the panel is gone, hence the guarded pointer. The video is
    // captured as a copy because the reference leads into a queue that may be replaced meanwhile.
    QPointer<PlaylistSidePanel> self(this);
    RenameDialog::open(this, video.title, [self, video](std::optional<QString> title) {
        // The same text is no change: nothing to store or send.
        if (!self || !title || *title == video.title)
            return;
        // With the panel as context, the result is handled on its thread and dropped if the panel
        // is destroyed first; the write itself is not tied to it.
        self->m_repository.renameVideo(video.id, *title).then(self.data(), [self](const DbResult<std::monostate> &result) {
            if (!result.ok()) {
                Q_EMIT self->writeFailed(reportWriteFailure(self.data(), "QueuePanel", QStringLiteral("rename"), result.error()));
                return;
            }
            self->reloadQueue();
        });
    });
}

void PlaylistSidePanel::confirmRemove(const Video &video)
{
    if (!m_playlist)
        return;
    // The row decides the dialog's wording: only the uncategorized playlist asks with the
    // permanent one.
    if (m_playlist->hasValue()) {
        askRemove(video, m_playlist->value() && m_playlist->value()->isUncategorized);
        return;
    }
    // Removal from Unsorted deletes the video for good: wait for the row
    // rather than ask with the wrong wording. A later tap replaces the wait, so
    // one row that never came does not swallow every later tap.
    disconnect(m_removeWait);
    m_removeWait = connect(
        m_playlist, &LibraryStreamBase::changed, this,
        [this, video] {
            // Makes the wait last for one change only; otherwise each later change of the playlist
            // would ask again.
            disconnect(m_removeWait);
            askRemove(video, m_playlist->value() && m_playlist->value()->isUncategorized);
        });
}

void PlaylistSidePanel::askRemove(const Video &video, bool permanent)
{
    QPointer<PlaylistSidePanel> self(this);
    // Set for certain here: removal is offered only with a playlist id, and confirmRemove() goes
    // on only with a playlist row, which the constructor looks up by that id.
    const qint64 playlistId = *m_playlistId;
    showDeleteConfirmDialog(
        this, video.title,
        [self, playlistId, id = video.id](std::optional<bool> yes) {
            // Closing the dialog without an answer counts as no.
            if (!self || !yes.value_or(false))
                return;
            self->m_repository.removeVideoFromPlaylist(playlistId, id)
                .then(self.data(), [self](const DbResult<std::monostate> &result) {
                    if (!result.ok()) {
                        Q_EMIT self->writeFailed(reportWriteFailure(self.data(), "QueuePanel", QStringLiteral("remove"), result.error()));
                        return;
                    }
                    self->reloadQueue();
                });
        },
        permanent);
}

// Called after each successful write. It leaves the rows alone; they change when the controller's
// next change signal reaches refresh(). With no current video nothing is reloaded.
void PlaylistSidePanel::reloadQueue()
{
    if (m_player && m_player->state().video)
        m_player->reloadQueue();
}
