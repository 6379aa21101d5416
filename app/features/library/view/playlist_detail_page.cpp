/*
 * Shows one playlist's videos under a header, beside a side pane of playlists, and turns drags,
 * taps and menu choices into repository writes. Data arrives by streams: the playlist's redraws
 * the header, the videos' redraws the list, and the playlists' rebuilds the pane while it is open.
 * The edit lock refreshes both list and pane. A reorder is laid over the stream's order at once
 * and settled when its write ends, and failed writes are reported in the message bar. The window's
 * width picks the narrow or the wide look through applyWidth.
 */
#include "playlist_detail_page.h"

#include "core/async/while_alive.h"
#include "core/widgets/message_bar.h"
#include "library_header.h"
#include "video_list.h"
#include "video_list_body.h"

#include "core/help/help.h"
#include "core/i18n/display_names.h"
#include "core/i18n/l10n.h"
#include "core/icons/icon_views.h"
#include "core/labels/label.h"
#include "core/labels/label_text.h"
#include "core/labels/ruby_text_block.h"
#include "core/theme/child_friendly_theme.h"
#include "core/widgets/dialog_route.h"
#include "core/widgets/bar_buttons.h"
#include "core/widgets/busy_view.h"
#include "core/widgets/elided_label.h"
#include "core/widgets/kit_services.h"
#include "core/widgets/labeled_icon_button.h"
#include "core/widgets/reorderable.h"
#include "core/widgets/surfaces.h"
#include "core/widgets/toggles.h"
#include "drop_target_area.h"
#include "features/library/library_providers.h"
#include "features/library/model/library_repository.h"
#include "features/profiles/profile_providers.h"
#include "playlist_grid.h"
#include "rename_dialog.h"
#include "stream_error_view.h"
#include "video_row.h"
#include "youtube_add_dialog.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QProxyStyle>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace {

constexpr char kPlaylistPageLogTag[] = "PlaylistPage";
constexpr int kAddMenuIcon = 20;
constexpr int kAddMenuEntryHeight = 48;
const QColor kVideoSiteRed{0xFF, 0x00, 0x00};

// A menu's icons at a size of its own.
class MenuIconStyle : public QProxyStyle
{
public:
    explicit MenuIconStyle(int size) : m_size(size) {}
    // Everything but the small icon metric goes on to the base style, so the menu otherwise keeps
    // its look.
    int pixelMetric(PixelMetric metric, const QStyleOption *option, const QWidget *widget) const override
    {
        return metric == PM_SmallIconSize ? m_size : QProxyStyle::pixelMetric(metric, option, widget);
    }

private:
    int m_size;
};

LabeledIconButton *iconButton(const Label &label, PalvoIcon icon, double minWidth, std::function<void()> run,
                              QWidget *parent)
{
    LabeledIconButton::Options o;
    o.icon = icon;
    o.minWidth = minWidth;
    return new LabeledIconButton(label, std::move(run), o, parent);
}

// One playlist in the side pane: its icon, its name on one line and, for the
// page's own playlist, a pin; marked while a dragged video hovers over it. A
// tap opens it.
class SidePaneRow : public QWidget
{
public:
    static inline const QColor kHoverFill{0xFF, 0xF3, 0xC4};
    static inline const QColor kHoverBorder{0xD9, 0xA4, 0x17};

    // The page's own playlist takes no drops even when acceptsDrops is true, as the dragged video
    // is already in it. The stored colour is cut to its low 32 bits and read as ARGB.
    SidePaneRow(const Playlist &playlist, bool current, bool acceptsDrops, std::function<void()> open, QWidget *parent)
        : QWidget(parent), m_playlist(playlist), m_current(current), m_accepts(acceptsDrops && !current),
          m_colour(QColor::fromRgba(quint32(playlist.color))), m_open(std::move(open))
    {
        setObjectName(QStringLiteral("side-%1").arg(playlist.id));
        auto *row = new QHBoxLayout(this);
        row->setContentsMargins(kOuterX + 10, kOuterY + 8, kOuterX + 10, kOuterY + 8);
        row->setSpacing(0);
        auto *icon = new PalvoLineIconView(playlist.isUncategorized ? PalvoLineIcon::inbox : PalvoLineIcon::queueMusic,
                                           18, m_colour, this);
        icon->setObjectName(QStringLiteral("icon"));
        row->addWidget(icon);
        row->addSpacing(8);
        auto *name = new ElidedLabel(this);
        name->setObjectName(QStringLiteral("name"));
        name->setFont(sizedFont(name->font(), 13, current ? QFont::Bold : QFont::Medium));
        name->setFullText(playlist.isUncategorized ? resolveLabelText(parent, Labels::lblUncategorized, RubyMode::kanjiOnly)
                                                   : seededName(parent, playlist.name));
        row->addWidget(name, 1);
        if (current) {
            row->addSpacing(4);
            auto *pin = new PalvoLineIconView(PalvoLineIcon::place, 14, m_colour, this);
            pin->setObjectName(QStringLiteral("pin"));
            row->addWidget(pin);
        }
        setCursor(Qt::PointingHandCursor);
    }
    const Playlist &playlist() const { return m_playlist; }
    bool acceptsDrops() const { return m_accepts; }
    bool isHovered() const { return m_hovered; }
    void setHovered(bool hovered)
    {
        // markPaneTarget calls this on each row of the pane, so a row repaints only when its state
        // really flips.
        if (hovered == m_hovered)
            return;
        m_hovered = hovered;
        update();
    }
    // The drawn box, inside the row's outer margin.
    QRect box() const { return rect().adjusted(kOuterX, kOuterY, -kOuterX, -kOuterY); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        // Hover wins over current: a hovered row gets the fixed yellow, the current one its own
        // colour at alpha 46 of 255, about 18 %, and other rows paint no box.
        if (!m_hovered && !m_current)
            return;
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QColor fill = m_hovered ? kHoverFill : QColor(m_colour.red(), m_colour.green(), m_colour.blue(), 46);
        p.setPen(QPen(m_hovered ? kHoverBorder : m_colour, 2));
        p.setBrush(fill);
        p.drawRoundedRect(QRectF(box()).adjusted(1, 1, -1, -1), 10, 10);
    }
    void mouseReleaseEvent(QMouseEvent *e) override
    {
        if (e->button() == Qt::LeftButton && rect().contains(e->position().toPoint()) && m_open)
            m_open();
    }

private:
    static constexpr int kOuterX = 6;
    static constexpr int kOuterY = 2;
    Playlist m_playlist;
    bool m_current;
    bool m_accepts;
    bool m_hovered = false;
    QColor m_colour;
    std::function<void()> m_open;
};

} // namespace

// The streams are opened through m_s, not through the services argument, which has been moved from
// by then; m_s must therefore stay declared before the members that read it. The body makes the
// widgets first, then the hooks and connections, and draws from the streams last, when what the
// refresh methods touch exists.
PlaylistDetailPage::PlaylistDetailPage(LibraryPageServices services, qint64 playlistId, QWidget *parent)
    : QWidget(parent), m_s(std::move(services)), m_playlistId(playlistId),
      m_playlist(m_s.streams->playlistById(playlistId)), m_videos(m_s.streams->videosInPlaylist(playlistId)),
      m_lock(m_s.lock)
{
    setObjectName(QStringLiteral("playlistPage"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto *bar = new QWidget;
    bar->setFixedHeight(64);
    auto *row = new QHBoxLayout(bar);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    LabeledIconButton *back = backToLibraryButton(m_s.navigation, parent, 53, 105, bar);
    row->addWidget(back);
    row->addSpacing(4);
    m_listButton = iconButton(Labels::lblList, PalvoIcon::playlist, navButtonWidth(parent, 39, 77),
                              [this] { togglePane(); }, bar);
    m_listButton->setObjectName(QStringLiteral("list"));
    // A short bar cuts the title first: the two buttons keep their words whole.
    for (QWidget *button : {static_cast<QWidget *>(back), static_cast<QWidget *>(m_listButton)})
        button->setSizePolicy(QSizePolicy::Minimum, button->sizePolicy().verticalPolicy());
    row->addWidget(m_listButton);
    row->addSpacing(8);
    m_head = addLibraryHeader(
        m_s, HelpTopic::playlist, bar, row,
        [this](QHBoxLayout *wide, QWidget *actions) {
            auto *addHolder = new QWidget(actions);
            auto *holderLayout = new QHBoxLayout(addHolder);
            holderLayout->setContentsMargins(0, 0, 0, 0);
            auto *addButton =
                new LabeledIconButtonRow(Labels::lblAdd, [this, addHolder] { showAddMenu(addHolder); }, addHolder);
            addButton->setObjectName(QStringLiteral("add"));
            holderLayout->addWidget(addButton);
            wide->addWidget(addHolder);
            wide->addSpacing(4);
            return addButton;
        },
        kMissingTint, column, this);

    auto *middle = new QHBoxLayout;
    middle->setSpacing(0);
    m_pane = new QWidget(this);
    m_pane->setObjectName(QStringLiteral("sidePane"));
    m_pane->setFixedWidth(220);
    m_pane->setAutoFillBackground(true);
    QPalette paneColours = m_pane->palette();
    paneColours.setColor(QPalette::Window, QColor(0xF5, 0xF5, 0xF5));
    m_pane->setPalette(paneColours);
    // refreshPane casts this layout back to QVBoxLayout, so the pane must keep a layout of that
    // type.
    new QVBoxLayout(m_pane);
    m_pane->hide();
    m_divider = new QWidget(this);
    m_divider->setFixedWidth(1);
    m_divider->setStyleSheet(QStringLiteral("background:#E0D6CA;"));
    m_divider->hide();
    middle->addWidget(m_pane);
    middle->addWidget(m_divider);

    m_body = new VideoListBody([](QWidget *body) {
        auto *view = new QWidget(body);
        auto *empty = new QVBoxLayout(view);
        empty->addStretch();
        empty->addWidget(new PalvoIconView(PalvoIcon::movie, 80, false, false, view), 0, Qt::AlignHCenter);
        empty->addSpacing(16);
        // Grey 600: a lighter grey is too faint on the page.
        empty->addWidget(
            new RubyLabel(Labels::lblDropHereToAdd, LabelTextStyle{18.0, std::nullopt, QColor(0x75, 0x75, 0x75)}, view),
            0, Qt::AlignHCenter);
        empty->addStretch();
        return view;
    });
    m_empty = m_body->emptyView();
    m_list = m_body->list();
    m_error = m_body->errorView();
    // Rows are made through the page, so that each gets the look and the edit actions matching
    // m_wide and m_editable at that moment.
    m_list->setMake([this](const Video &v, int index, QWidget *parent) { return makeRow(v, index, parent); });
    m_drop = new DropTargetArea(playlistId, m_body, *m_s.repository, m_s.lock, this);
    if (m_s.firstUploadTip)
        m_drop->setFirstUploadTip([this, tip = m_s.firstUploadTip] { tip(this); });
    middle->addWidget(m_drop, 1);
    column->addLayout(middle, 1);

    m_bottomBar = new QWidget(this);
    m_bottomBar->setObjectName(QStringLiteral("bottomBar"));
    m_bottomBar->setFixedHeight(LibraryPage::kBottomBarHeight);
    auto *bottom = new QHBoxLayout(m_bottomBar);
    bottom->addStretch();
    auto *bottomAdd = new QWidget(m_bottomBar);
    auto *bottomAddLayout = new QHBoxLayout(bottomAdd);
    bottomAddLayout->setContentsMargins(0, 0, 0, 0);
    bottomAddLayout->addWidget(
        iconButton(Labels::lblAdd, PalvoIcon::add, 56, [this, bottomAdd] { showAddMenu(bottomAdd); }, bottomAdd));
    bottom->addWidget(bottomAdd);
    bottom->addStretch();
    bottom->addWidget(new KioskModeToggleButton(m_s.kit.kiosk, std::nullopt, std::nullopt, false, false, m_bottomBar));
    bottom->addStretch();
    addAccountBadge(m_s, true, bottom, m_bottomBar);
    column->addWidget(m_bottomBar);

    m_message = new MessageBar(this);
    RowDragTracker::Hooks hooks;
    hooks.reorder = [this](int from, int newIndex) { reorder(from, newIndex); };
    hooks.paneTargetAt = [this](QPoint global) { return paneTargetAt(global); };
    hooks.paneGlobalRect = [this] {
        return m_pane->isVisible() ? QRect(m_pane->mapToGlobal(QPoint(0, 0)), m_pane->size()) : QRect();
    };
    hooks.moveTo = [this](int from, qint64 target) { moveToPlaylist(from, target); };
    hooks.hoverPane = [this](std::optional<QPoint> global) { markPaneTarget(global); };
    m_tracker = new RowDragTracker(m_drag, std::move(hooks), m_list, this, this);
    connect(&m_drag, &PlaylistDragController::changed, this, &PlaylistDetailPage::onDragStateChanged);
    connect(m_s.activeProfile, &ActiveProfileState::changed, this, &PlaylistDetailPage::refreshPane);
    connect(m_drop, &DropTargetArea::added, this,
            [this](const AddLocalFilesResult &, const QString &message) { m_message->showMessage(message); });
    connect(m_drop, &DropTargetArea::failed, this,
            [this](const QString &message) { m_message->showMessage(message, MessageBar::kFailureMs); });

    connect(&m_playlist, &LibraryStreamBase::changed, this, &PlaylistDetailPage::refreshHeader);
    // Pending moves hear of the new list before it is drawn, because refreshList lays them over
    // the stream's value.
    connect(&m_videos, &LibraryStreamBase::changed, this, [this] {
        m_moves.streamChanged();
        refreshList();
    });
    connect(m_s.playlists, &LibraryStreamBase::changed, this, &PlaylistDetailPage::refreshPane);
    // The lock is optional; without one canEdit answers true and there is nothing to listen to.
    if (m_lock) {
        connect(m_lock, &EditLock::changed, this, &PlaylistDetailPage::refreshList);
        connect(m_lock, &EditLock::changed, this, &PlaylistDetailPage::refreshPane);
    }
    if (m_s.kickSync)
        m_s.kickSync(this);
    // The streams may hold values already, with no change signal to come, so the first drawing is
    // done by hand. The closing refreshList also covers a width on the same side of the limit as
    // m_shownWidth, for which applyWidth skips it.
    refreshHeader();
    applyWidth();
    refreshList();
}

QWidget *PlaylistDetailPage::errorView() const { return m_error; }

QString PlaylistDetailPage::headerTitle() const
{
    return m_head.title->fullText();
}

bool PlaylistDetailPage::canEdit() const
{
    return !(m_lock && m_lock->isLocked());
}

// Past 1040 px, half of the surplus goes to each side: a window of 1240, if not narrow, gives 8 +
// 100 = 108. The clamp keeps smaller windows at the plain 4 or 8 instead of going below it.
int PlaylistDetailPage::listSideMargin(int windowWidth)
{
    return (windowWidth < LibraryPage::kNarrowWidth ? 4 : 8) + std::max(0, (windowWidth - 1040) / 2);
}

void PlaylistDetailPage::refreshHeader()
{
    // A stream without a value yet and a playlist that does not exist both end as nullopt, giving
    // the missing tint and an empty title. The conditional makes a temporary copy, which the const
    // reference keeps alive for the method.
    const std::optional<Playlist> &playlist = m_playlist.hasValue() ? m_playlist.value() : std::nullopt;
    m_tint = playlist ? QColor::fromRgba(quint32(playlist->color)) : kMissingTint;
    m_head.show(m_tint, playlist ? seededName(this, playlist->name) : QString());
}

void PlaylistDetailPage::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    applyWidth();
}

void PlaylistDetailPage::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    applyWidth();
    if (m_firstShow) {
        m_firstShow = false;
        showHelpOnFirstOpen(this, m_s.kit.helpSeen, HelpTopic::playlist);
    }
}

void PlaylistDetailPage::applyWidth()
{
    const int w = window() ? window()->width() : width();
    m_narrow = w < LibraryPage::kNarrowWidth;
    m_head.setNarrow(m_narrow);
    m_bottomBar->setVisible(m_narrow);
    m_list->setSideMargin(listSideMargin(w));
    // m_shownWidth is the width of the last refreshList. The list is redone only when the limit is
    // crossed; a resize that stays on one side just changes the margins.
    if ((w >= LibraryPage::kNarrowWidth) != (m_shownWidth >= LibraryPage::kNarrowWidth))
        refreshList();
}

void PlaylistDetailPage::togglePane()
{
    // Cleared so that a pane the user toggles by hand is no longer closed by the end of a drag.
    m_paneOpenedByDrag = false;
    setPaneOpen(!m_paneOpen);
}

// A drag opens a closed pane so that its rows can be dropped on, and the flag remembers to close
// it afterwards. A pane already open at the start leaves the flag false and stays open.
void PlaylistDetailPage::onDragStateChanged()
{
    if (m_drag.isDragging() && !m_paneOpen) {
        setPaneOpen(true);
        m_paneOpenedByDrag = true;
    } else if (!m_drag.isDragging() && m_paneOpenedByDrag) {
        m_paneOpenedByDrag = false;
        setPaneOpen(false);
    }
}

void PlaylistDetailPage::setPaneOpen(bool open)
{
    // Set first, because refreshPane returns at once while the pane counts as closed. Changes that
    // came while it was closed are picked up by the rebuild below.
    m_paneOpen = open;
    m_pane->setVisible(m_paneOpen);
    m_divider->setVisible(m_paneOpen);
    m_listButton->setStyleSheet(m_paneOpen ? QStringLiteral("background:rgba(255,212,59,51);") : QString());
    if (m_paneOpen)
        refreshPane();
}

void PlaylistDetailPage::refreshPane()
{
    if (!m_paneOpen)
        return;
    QLayout *layout = m_pane->layout();
    // takeAt hands the item over to the caller, and deleting an item leaves its widget alive, so
    // both are deleted. The closing stretch has no widget; deleting its null pointer does nothing.
    while (QLayoutItem *item = layout->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    auto *column = static_cast<QVBoxLayout *>(layout);
    auto *title = new QWidget(m_pane);
    auto *titleRow = new QHBoxLayout(title);
    titleRow->setContentsMargins(12, 14, 12, 6);
    titleRow->addWidget(new PalvoIconView(PalvoIcon::folder, 20, false, false, title));
    titleRow->addSpacing(6);
    titleRow->addWidget(new RubyLabel(Labels::lblLibrary, LabelTextStyle{14.0, QFont::Bold, std::nullopt}, title), 1);
    column->addWidget(title);
    if (m_s.playlists->error()) {
        auto *error = new StreamErrorView(m_pane);
        error->showFailureOf(*m_s.playlists);
        column->addWidget(error, 1);
        return;
    }
    if (!m_s.playlists->hasValue()) {
        column->addWidget(makeBusyView(m_pane, QStringLiteral("paneBusy")), 1);
        return;
    }
    const std::optional<qint64> profile = m_s.activeProfile->value();
    // Writing a new order needs a profile id, so without an active profile the rows stay fixed.
    // They take no drops then either, since the same flag is passed to makeRow.
    const bool reorderable = canEdit() && profile.has_value();
    const auto makeRow = [this](const Playlist &p, bool accepts, QWidget *parent) {
        return new SidePaneRow(p, p.id == m_playlistId, accepts, [this, id = p.id] {
            if (m_s.navigation.go)
                m_s.navigation.go(QStringLiteral("/library/%1").arg(id));
        }, parent);
    };
    QList<QWidget *> others;
    // The uncategorized playlist goes straight into the column and the rest is collected, so it
    // stands above the others wherever it is in the stream's list and is not one of the
    // reorderable rows.
    for (const Playlist &p : m_s.playlists->value()) {
        if (p.isUncategorized)
            column->addWidget(makeRow(p, reorderable, m_pane));
        else
            others << makeRow(p, reorderable, m_pane);
    }
    if (reorderable) {
        auto *list = new ReorderableList(4, m_pane);
        list->setObjectName(QStringLiteral("paneList"));
        list->setItems(others);
        // The profile is captured by value: the order is written for the profile this pane was
        // built for, even if another becomes active. An empty answer from playlistReorderIndexes
        // means no write.
        connect(list, &ReorderableView::moved, this, [this, profile](int from, int to) {
            if (const auto indexes = playlistReorderIndexes(0, from, to))
                thenWhileAlive(m_s.repository->reorderPlaylists(*profile, indexes->first, indexes->second), this,
                               m_message->failureStep<std::monostate>(kPlaylistPageLogTag, QStringLiteral("playlist reorder")));
        });
        column->addWidget(list);
    } else {
        for (QWidget *row : others) {
            row->setParent(m_pane);
            column->addWidget(row);
        }
    }
    column->addStretch();
}

std::optional<qint64> PlaylistDetailPage::paneTargetAt(QPoint global) const
{
    if (!m_pane->isVisible())
        return std::nullopt;
    // SidePaneRow has no Q_OBJECT, so findChildren can't pick it out by type; the dynamic_cast
    // does.
    for (QWidget *w : m_pane->findChildren<QWidget *>()) {
        auto *row = dynamic_cast<SidePaneRow *>(w);
        // The first row under the point settles the answer: one that takes no drops gives nullopt,
        // the same as a point beside the rows.
        if (row && row->isVisible() && row->rect().contains(row->mapFromGlobal(global)))
            return row->acceptsDrops() ? std::optional<qint64>(row->playlist().id) : std::nullopt;
    }
    return std::nullopt;
}

void PlaylistDetailPage::markPaneTarget(std::optional<QPoint> global)
{
    // An empty optional equals no id, so with no target the comparison below is false for each
    // row. A call with nullopt thus clears the old mark.
    const std::optional<qint64> target = global ? paneTargetAt(*global) : std::nullopt;
    for (QWidget *w : m_pane->findChildren<QWidget *>())
        if (auto *row = dynamic_cast<SidePaneRow *>(w))
            row->setHovered(target == row->playlist().id);
}

void PlaylistDetailPage::moveToPlaylist(int from, qint64 target)
{
    // from is an index into the list as shown, pending moves included. It is checked because the
    // list may have shrunk since the drag began.
    if (from < 0 || from >= m_shown.size() || !m_s.playlists->hasValue())
        return;
    const Video video = m_shown[from];
    QString name;
    for (const Playlist &p : m_s.playlists->value())
        if (p.id == target)
            name = p.isUncategorized ? resolveLabelText(this, Labels::lblUncategorized, RubyMode::kanjiOnly)
                                     : seededName(this, p.name);
    const QString message = l10n(this).fx5(displayName(this, video.title), name);
    // The page's bar, taken before the move: the drag's pane may be gone by then.
    QPointer<MessageBar> bar(m_message);
    thenWhileAlive(m_s.repository->moveVideoToPlaylist(m_playlistId, target, video.id), this,
        [bar, message](const DbResult<std::monostate> &result) {
            if (bar && result.ok())
                bar->showMessage(message, 2000);
            else if (bar)
                bar->showWriteFailure(kPlaylistPageLogTag, QStringLiteral("move"), result.error());
        });
}

void PlaylistDetailPage::refreshList()
{
    const int w = window() ? window()->width() : width();
    // Stored before the early returns, so applyWidth compares with the width last handled even
    // when no rows were drawn.
    m_shownWidth = w;
    // While loading, the tracker is left as it was; a failure or an empty list turns dragging off,
    // as there are no rows to move.
    switch (m_body->showStateOf(m_videos)) {
    case VideoListBody::Shows::loading:
        return;
    case VideoListBody::Shows::failure:
    case VideoListBody::Shows::empty:
        m_tracker->setEnabled(false);
        return;
    case VideoListBody::Shows::videos:
        break;
    }
    const bool editable = canEdit();
    const bool wide = w >= LibraryPage::kNarrowWidth;
    if (wide != m_wide) { // the actions' look follows the width: rows made anew
        // m_wide and m_editable must be set before remakeRows, because makeRow and giveActions
        // read them.
        m_wide = wide;
        m_editable = editable;
        m_list->remakeRows();
    } else if (editable != m_editable) { // the rows shown change in place
        m_editable = editable;
        for (QWidget *row : m_list->rows())
            giveActions(static_cast<VideoRow *>(row));
    }
    m_list->setSpacing(editable ? 0 : 4);
    m_tracker->setEnabled(editable);
    // Pending moves are laid over the stream's order and m_shown keeps the outcome, so an index
    // from the tracker can be looked up in the order on screen.
    m_shown = m_moves.over(m_videos.value());
    m_body->showVideos(m_shown);
}

void PlaylistDetailPage::reorder(int from, int newIndex)
{
    // With no target, nothing is shown or written. Otherwise the overlay takes the resolved
    // target, while the repository is given from and newIndex as they came; the two kinds of index
    // must not be swapped.
    const std::optional<int> to = LibraryRepository::reorderTarget(int(m_shown.size()), from, newIndex);
    if (!to)
        return;
    // Shown at once: in a long list the write and the stream's new list come
    // noticeably later.
    const int key = m_moves.add(m_shown[from].id, *to);
    refreshList();
    thenWhileAlive(m_s.repository->reorderVideoInPlaylist(m_playlistId, from, newIndex), this,
        [this, key, failed = m_message->failureStep<std::monostate>(kPlaylistPageLogTag, QStringLiteral("reorder"))](
            const DbResult<std::monostate> &result) {
            // The key ties the answer to its own move, so several reorders can be under way at
            // once. On failure too, the overlay is settled and the list redrawn before the error
            // is reported.
            m_moves.finish(key, result.ok());
            refreshList();
            failed(result);
        });
}

VideoRow *PlaylistDetailPage::makeRow(const Video &v, int index, QWidget *parent)
{
    auto *row = makeLibraryVideoRow(m_s, v, index, m_wide, m_playlistId, parent);
    giveActions(row);
    return row;
}

void PlaylistDetailPage::giveActions(VideoRow *row)
{
    if (!m_editable) {
        // Both actions are switched off and their callbacks emptied. This also strips a row that
        // was editable before, as refreshList calls this method on rows already shown.
        row->setEditing(false, false, {}, {});
        return;
    }
    // The row outlives renames: act on the video as it is now.
    const qint64 id = row->video().id;
    // The callbacks capture the id and look the video up at the tap; if it has left the list
    // meanwhile, the tap does nothing.
    row->setEditing(true, true,
        [this, id] {
            if (const Video *now = shownVideo(id))
                rename(*now);
        },
        [this, id] {
            if (const Video *now = shownVideo(id))
                confirmRemove(*now);
        });
}

// The pointer leads into the stream's value, so use it at once and don't keep it across a change
// of the stream.
const Video *PlaylistDetailPage::shownVideo(qint64 id) const
{
    if (!m_videos.hasValue())
        return nullptr;
    for (const Video &v : m_videos.value())
        if (v.id == id)
            return &v;
    return nullptr;
}

void PlaylistDetailPage::rename(const Video &video)
{
    // The dialog answers later, so its callback keeps the id rather than the reference, which may
    // no longer be good by then. An answer of nullopt means no write.
    RenameDialog::open(this, video.title, [this, id = video.id](std::optional<QString> title) {
        if (title)
            thenWhileAlive(m_s.repository->renameVideo(id, *title), this,
                           m_message->failureStep<std::monostate>(kPlaylistPageLogTag, QStringLiteral("rename")));
    });
}

void PlaylistDetailPage::confirmRemove(const Video &video)
{
    if (m_playlist.hasValue()) {
        askRemove(video, m_playlist.value() && m_playlist.value()->isUncategorized);
        return;
    }
    // Not loaded yet: removal from Unsorted deletes the file, so read the row
    // before choosing how to ask.
    const PlaylistsTable table;
    QPointer<PlaylistDetailPage> self(this);
    // The video is captured by value to outlast the read. If the read fails or finds no row, no
    // question is asked and nothing is removed.
    thenWhileAlive(m_s.db->getSingle(Select(table).where(table.id.eq(m_playlistId))), this,
        [self, video](const DbResult<std::optional<Playlist>> &row) {
            if (self && row.ok() && row.value())
                self->askRemove(video, row.value()->isUncategorized);
        });
}

// permanent only chooses how the dialog asks; the repository call is the same either way. A dialog
// closed without an answer counts as no.
void PlaylistDetailPage::askRemove(const Video &video, bool permanent)
{
    showDeleteConfirmDialog(this, video.title, [this, id = video.id](std::optional<bool> yes) {
        if (yes.value_or(false))
            thenWhileAlive(m_s.repository->removeVideoFromPlaylist(m_playlistId, id), this,
                           m_message->failureStep<std::monostate>(kPlaylistPageLogTag, QStringLiteral("remove")));
    }, permanent);
}

void PlaylistDetailPage::showAddMenu(QWidget *button)
{
    if (!canEdit()) {
        showEditLockedNotice(this, l10n(this).ui87());
        return;
    }
    const AppLocalizations &t = l10n(this);
    auto *menu = new QMenu(this);
    menu->setObjectName(QStringLiteral("addMenu"));
    menu->setAttribute(Qt::WA_DeleteOnClose);
    // The menu's icons at 20 px (the style's small icon size) on 48 px entries.
    auto *style = new MenuIconStyle(kAddMenuIcon);
    // setStyle does not take ownership, so the menu is made the style's parent and the style goes
    // with it on close.
    style->setParent(menu);
    menu->setStyle(style);
    menu->setStyleSheet(QStringLiteral("QMenu::item { min-height: %1px; padding: 0px 16px 0px 12px; }"
                                       "QMenu::icon { padding-left: 12px; }")
                            .arg(kAddMenuEntryHeight));
    QAction *file = menu->addAction(buttonIconOf(PalvoIcon::movie), t.ui85());
    file->setObjectName(QStringLiteral("file"));
    QAction *site = menu->addAction(buttonIconOf(PalvoLineIcon::smartDisplay, kVideoSiteRed), t.ui84());
    site->setObjectName(QStringLiteral("youtube"));
    connect(file, &QAction::triggered, this, &PlaylistDetailPage::addFromPicker);
    connect(site, &QAction::triggered, this, [this] {
        if (!m_s.siteAdder)
            return;
        auto *dialog = new YoutubeAddDialog(*m_s.siteAdder, m_playlistId, window());
        dialog->setAttribute(Qt::WA_DeleteOnClose);
        // The dialog belongs to the window and can outlast this page, so the tip holds the page
        // through a QPointer and is skipped once the page is gone.
        if (m_s.firstUploadTip)
            dialog->setFirstUploadTip([page = QPointer<QWidget>(this), tip = m_s.firstUploadTip] {
                if (page)
                    tip(page);
            });
        connect(dialog, &YoutubeAddDialog::added, this, [this](const QString &message) { m_message->showMessage(message); });
        openOverWindow(dialog, int(dialog->maxWidth()));
    });
    m_menu = menu;
    menu->popup(button->mapToGlobal(QPoint(0, button->height())));
}

void PlaylistDetailPage::addFromPicker()
{
    if (!m_s.picker)
        return;
    QPointer<PlaylistDetailPage> self(this);
    // This call takes its callback directly, without thenWhileAlive, so the page is guarded by
    // hand.
    m_s.repository->addVideosFromPicker(*m_s.picker, m_playlistId, [self](const DbResult<AddLocalFilesResult> &result) {
        if (!self)
            return;
        if (!result.ok()) {
            self->m_message->showWriteFailure(kPlaylistPageLogTag, QStringLiteral("add"), result.error());
            return;
        }
        const AppLocalizations &t = l10n(self);
        self->m_message->showMessage(addLocalFilesMessage(t, result.value(), t.ui83()));
    });
}
