#include "queue_panel.h"

#include "core/i18n/write_failures.h"

#include "core/async/while_alive.h"
#include "core/icons/icon_theme.h"
#include "core/icons/icon_views.h"
#include "core/labels/label.h"
#include "core/labels/label_text.h"
#include "core/labels/ruby_text_block.h"
#include "core/log.h"
#include "core/motion/entrance.h"
#include "core/widgets/bar_buttons.h"
#include "core/widgets/reorderable.h"
#include "features/library/model/library_repository.h"
#include "features/library/view/playlist_grid.h"
#include "features/library/library_providers.h"
#include "features/library/view/rename_dialog.h"
#include "features/library/view/video_row.h"
#include "features/player/model/player_controller.h"
#include "features/settings/model/edit_lock.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QScrollArea>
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

    static Metrics of(bool compact)
    {
        return compact ? Metrics{PlaylistSidePanel::kCompactWidth, 4, 16, 4, 18, 2, 1, 1, 13}
                       : Metrics{PlaylistSidePanel::kWidth, 8, 24, 8, 22, 4, 2, 2, 16};
    }
};

} // namespace

PlaylistSidePanel::PlaylistSidePanel(Scope &scope, PlayerController &controller,
                                     std::optional<qint64> playlistId, QWidget *parent)
    : QWidget(parent), m_scope(scope), m_controller(controller), m_player(&controller), m_playlistId(playlistId),
      m_lock(&scope.get(editLockedProvider)), m_repository(scope.get(libraryRepositoryProvider)),
      m_rotations(&scope.get(videoRotationsProvider))
{
    setObjectName(QStringLiteral("queuePanel"));
    PalvoIconTheme::setDark(this, true);
    // Subscribed now, so the removal's question usually has the row at hand.
    if (m_playlistId)
        m_playlist = &scope.get(playlistStreamsProvider).playlistById(*m_playlistId);

    m_column = new QVBoxLayout(this);
    m_column->setContentsMargins(0, 0, 0, 0);
    m_column->setSpacing(0);
    m_scroll = new QScrollArea(this);
    m_scroll->setObjectName(QStringLiteral("queueScroll"));
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setWidgetResizable(true);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->viewport()->setAutoFillBackground(false);
    m_scroll->verticalScrollBar()->setStyleSheet(QStringLiteral(
        "QScrollBar:vertical{background:transparent;width:6px;margin:0;}"
        "QScrollBar::handle:vertical{background:rgba(255,255,255,61);border-radius:3px;min-height:24px;}"
        "QScrollBar::add-line:vertical,QScrollBar::sub-line:vertical{height:0;}"
        "QScrollBar::add-page:vertical,QScrollBar::sub-page:vertical{background:transparent;}"));
    m_column->addWidget(m_scroll, 1);
    buildHeader();
    setFixedWidth(kWidth);

    connect(&controller, &PlayerController::changed, this, &PlaylistSidePanel::refresh);
    if (m_lock)
        connect(m_lock, &EditLock::changed, this, &PlaylistSidePanel::refresh);
    refresh();
}

void PlaylistSidePanel::setPresentation(bool translucent, bool compact)
{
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
    if (m_header)
        p.fillRect(m_header->geometry(), kHeader);
}

void PlaylistSidePanel::buildHeader()
{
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

PlaylistSidePanel::Shown PlaylistSidePanel::wanted() const
{
    const PlayerState &s = m_controller.state();
    return Shown{s.queue, s.currentIndex, s.video, !(m_lock && m_lock->isLocked()), m_compact};
}

void PlaylistSidePanel::refresh()
{
    if (m_shown && *m_shown == wanted())
        return;
    rebuild();
}

void PlaylistSidePanel::rebuild()
{
    const Shown shown = wanted();
    m_shown = shown;
    m_editable = shown.editable;
    ++m_builds;
    const Metrics m = Metrics::of(m_compact);

    // Parented at once: the rows read the catalogue installed above the panel.
    auto *inner = new QWidget(this);
    inner->setObjectName(QStringLiteral("queueEntries"));
    auto *column = new QVBoxLayout(inner);
    column->setContentsMargins(0, m.readOnlyGap, 0, m.readOnlyGap);
    column->setSpacing(shown.editable ? 0 : m.readOnlyGap);
    m_rows.clear();
    QList<QWidget *> entries;
    for (int i = 0; i < shown.queue.size(); ++i)
        entries << entry(shown.queue[i], i, shown.editable, inner);
    if (shown.editable) {
        m_reorderable = new ReorderableList(0, inner);
        m_reorderable->setObjectName(QStringLiteral("queueList"));
        m_reorderable->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
        m_reorderable->setItems(entries);
        connect(m_reorderable, &ReorderableView::moved, this, &PlaylistSidePanel::reorder);
        column->addWidget(m_reorderable);
    } else {
        m_reorderable = nullptr;
        for (QWidget *e : std::as_const(entries))
            column->addWidget(e);
    }
    column->addStretch();
    // The old list may be the sender of the signal being handled: delete it later.
    if (QWidget *old = m_scroll->takeWidget())
        old->deleteLater();
    m_scroll->setWidget(inner);
    inner->setAutoFillBackground(false); // the panel's surface shows through
}

QWidget *PlaylistSidePanel::entry(const Video &video, int index, bool editable, QWidget *parent)
{
    VideoRow::Options o;
    o.index = index;
    o.highlighted = index == m_shown->currentIndex;
    o.compact = m_compact;
    o.onTap = [this, index] {
        if (m_player)
            m_player->jumpTo(index);
    };
    if (editable) {
        o.showActions = true;
        o.showDragHandle = true;
        o.onRename = [this, video] { rename(video); };
        if (m_playlistId)
            o.onDelete = [this, video] { confirmRemove(video); };
    } else {
        o.wideActions = true;
    }
    auto *row = new VideoRow(video, o, m_rotations, parent);
    m_rows << row;
    QWidget *shown = row;
    if (!m_entered.contains(video.id)) {
        m_entered << video.id;
        shown = new PopIn(row, index, 0.86, -14);
    }
    const Metrics m = Metrics::of(m_compact);
    auto *box = new QWidget(parent);
    box->setObjectName(QStringLiteral("entry-%1").arg(video.id));
    box->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed); // rows keep their height; the list ends in space
    auto *layout = new QVBoxLayout(box);
    const int vertical = editable ? m.entryVertical : 0;
    layout->setContentsMargins(m.entrySide, vertical, m.entrySide, vertical);
    layout->addWidget(shown);
    return box;
}

QList<VideoRow *> PlaylistSidePanel::rows() const
{
    if (!m_reorderable)
        return m_rows;
    // The editable list keeps its own order after a drag.
    QList<VideoRow *> out;
    for (QWidget *item : m_reorderable->items())
        if (auto *row = item->findChild<VideoRow *>())
            out << row;
    return out;
}

void PlaylistSidePanel::reorder(int from, int to)
{
    const std::optional<std::pair<int, int>> indexes = playlistReorderIndexes(0, from, to);
    if (!m_playlistId || !indexes) {
        rebuild(); // nothing to store: show the queue as it is
        return;
    }
    thenWhileAlive(m_repository.reorderVideoInPlaylist(*m_playlistId, indexes->first, indexes->second), this,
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
    QPointer<PlaylistSidePanel> self(this);
    RenameDialog::open(this, video.title, [self, video](std::optional<QString> title) {
        // The same text is no change: nothing to store or send.
        if (!self || !title || *title == video.title)
            return;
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
            disconnect(m_removeWait);
            askRemove(video, m_playlist->value() && m_playlist->value()->isUncategorized);
        });
}

void PlaylistSidePanel::askRemove(const Video &video, bool permanent)
{
    QPointer<PlaylistSidePanel> self(this);
    const qint64 playlistId = *m_playlistId;
    showDeleteConfirmDialog(
        this, video.title,
        [self, playlistId, id = video.id](std::optional<bool> yes) {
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

void PlaylistSidePanel::reloadQueue()
{
    if (m_player && m_player->state().video)
        m_player->reloadQueue();
}
