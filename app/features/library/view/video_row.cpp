/*
 * Builds and paints one row of a video list: thumbnail with marks, title, sync line and, on
 * request, a drag handle and action buttons. The constructor makes the parts from Options; later
 * calls change them in place, and setVideo refuses a change the built parts can't show.
 * syncLineLook turns a video and its sync state into the line's look, and showSyncState replaces
 * the line when that look differs, both for new video data and for states the watch reports. A tap
 * on the sync line ends in openSyncStatus, while one the row receives goes to onTap, or to the
 * sync status for a local video without a file. The delete dialog at the end just reports the
 * answer to its caller.
 */
#include "video_row.h"

#include "rename_dialog.h"
#include "rotated_video_thumb.h"

#include "core/i18n/display_names.h"
#include "core/i18n/l10n.h"
#include "core/icons/icon_views.h"
#include "core/labels/label.h"
#include "core/labels/label_text.h"
#include "core/media/media_types.h"
#include "core/theme/child_friendly_theme.h"
#include "core/widgets/dialog_card.h"
#include "core/widgets/elided_label.h"
#include "core/widgets/labeled_icon_button.h"
#include "core/widgets/make_label.h"
#include "core/widgets/modal_barrier.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include <tuple>

namespace {

constexpr QRgb kOrange = 0xFFF57C00;
constexpr QRgb kHighlight = 0xFFFF9C2A;
constexpr QRgb kRed = 0xFFD32F2F;

// Sets both text roles, since labels draw with WindowText and buttons with ButtonText; the rest of
// the widget's palette is kept.
void setInk(QWidget *w, const QColor &color)
{
    QPalette p = w->palette();
    p.setColor(QPalette::WindowText, color);
    p.setColor(QPalette::ButtonText, color);
    w->setPalette(p);
}

// The thumbnail's own placeholder: a beige tile with a brown icon for the kind.
class ThumbPlaceholder : public QWidget
{
public:
    ThumbPlaceholder(PalvoIcon icon, double size) : m_icon(new PalvoIconView(icon, size, false, false, this))
    {
        setObjectName(QStringLiteral("placeholder"));
        m_icon->setObjectName(QStringLiteral("placeholderIcon"));
    }

protected:
    void paintEvent(QPaintEvent *) override { QPainter(this).fillRect(rect(), QColor(0xF3, 0xEA, 0xDD)); }
    void resizeEvent(QResizeEvent *) override
    {
        // Centres the icon at its own size. In a tile of 100 by 56, a 30 by 30 icon goes to (35,
        // 13).
        const QSize s = m_icon->sizeHint();
        m_icon->setGeometry(QRect(QPoint((width() - s.width()) / 2, (height() - s.height()) / 2), s));
    }

private:
    PalvoIconView *m_icon;
};

// The badges over the picture: position pill, favourite star, play mark, "Add a URL" strip.
class ThumbMarks : public QWidget
{
public:
    // `position` is the number as drawn, counted from 1 already; without one there is no pill. An
    // empty `strip` draws no strip.
    ThumbMarks(QWidget *parent, std::optional<int> position, bool highlighted, bool compact, QString strip)
        : QWidget(parent), m_position(position), m_highlighted(highlighted), m_compact(compact),
          m_strip(std::move(strip))
    {
        // This widget covers the whole picture, so without the attribute it would be the target of
        // presses meant for what lies below.
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    void setHighlighted(bool highlighted)
    {
        m_highlighted = highlighted;
        update();
    }
    void setPosition(std::optional<int> position)
    {
        if (position == m_position)
            return;
        m_position = position;
        update();
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        if (m_highlighted) {
            const double s = m_compact ? 24 : 32;
            const QRectF box(width() / 2.0 - s / 2, height() / 2.0 - s / 2, s, s);
            QPainterPath triangle;
            // A triangle pointing right, in fractions of the box. At s = 32 it runs from 9.6 to
            // 25.6 across and from 6.4 to 25.6 down.
            triangle.moveTo(box.left() + s * 0.3, box.top() + s * 0.2);
            triangle.lineTo(box.left() + s * 0.8, box.center().y());
            triangle.lineTo(box.left() + s * 0.3, box.bottom() - s * 0.2);
            triangle.closeSubpath();
            // The same shape one pixel lower in translucent black comes first, a shadow that keeps
            // the white mark visible on a bright picture.
            p.fillPath(triangle.translated(0, 1), QColor(0, 0, 0, 90));
            p.fillPath(triangle, Qt::white);
        }
        if (m_position) {
            const double h = m_compact ? 17 : 21;
            const double inset = m_compact ? 3 : 5;
            const QFont font = sizedFont(this->font(), m_compact ? 10 : 12, QFont::Bold);
            const QString text = QString::number(*m_position);
            // Never narrower than high, so a short number gets a circle: at height 21, text 7 wide
            // asks for 17 and gets 21, while text 22 wide gives a pill of 32.
            const double w = std::max(h, QFontMetricsF(font).horizontalAdvance(text) + 10);
            const QRectF pill(inset, inset, w, h);
            p.setPen(Qt::NoPen);
            p.setBrush(QColor(0x3E, 0x2A, 0x1C, int(255 * 0.62)));
            p.drawRoundedRect(pill, h / 2, h / 2);
            p.setPen(Qt::white);
            p.setFont(font);
            p.drawText(pill, Qt::AlignCenter, text);
        }
        if (!m_strip.isEmpty()) {
            const QFont font = sizedFont(this->font(), 9, QFont::Bold);
            // The strip's height follows the font, with 2 pixels to spare, and it lies along the
            // bottom edge over the full width.
            const double h = QFontMetricsF(font).height() + 2;
            const QRectF strip(0, height() - h, width(), h);
            p.fillRect(strip, QColor::fromRgba(kOrange));
            p.setPen(Qt::white);
            p.setFont(font);
            p.drawText(strip, Qt::AlignCenter, m_strip);
        }
    }

private:
    std::optional<int> m_position;
    bool m_highlighted;
    bool m_compact;
    QString m_strip;
};

// The thumbnail box: picture clipped to its rounded shape with the marks above.
class RowThumb : public QWidget
{
public:
    // Takes over the parts, which makeThumb creates without a parent; from here they are deleted
    // with the box. `star` is null for a video that is not a favourite.
    RowThumb(QWidget *picture, ThumbMarks *marks, PalvoIconView *star, double radius, bool compact, QWidget *parent)
        : QWidget(parent), m_picture(picture), m_marks(marks), m_star(star), m_radius(radius), m_compact(compact)
    {
        picture->setParent(this);
        marks->setParent(this);
        if (star)
            star->setParent(this);
    }

protected:
    void resizeEvent(QResizeEvent *) override
    {
        m_picture->setGeometry(rect());
        QPainterPath path;
        path.addRoundedRect(QRectF(rect()), m_radius, m_radius);
        // A mask clips the picture widget together with any children it has, which a clip set
        // while painting this box would not do.
        m_picture->setMask(QRegion(path.toFillPolygon().toPolygon()));
        m_marks->setGeometry(rect());
        // Raised after the picture, and the star after the marks, so the stacking doesn't depend
        // on the order the parts were made in.
        m_marks->raise();
        if (m_star) {
            const int inset = m_compact ? 3 : 4;
            const QSize s = m_star->sizeHint();
            // Measured from the right edge: in a box 100 wide with an inset of 4, a star 18 wide
            // starts at 78.
            m_star->setGeometry(width() - inset - s.width(), inset, s.width(), s.height());
            m_star->raise();
        }
    }

private:
    QWidget *m_picture;
    ThumbMarks *m_marks;
    PalvoIconView *m_star;
    double m_radius;
    bool m_compact;
};

// The small mark in front of the sync label: a spinner arc or an icon.
class SyncMark : public QWidget
{
public:
    SyncMark(SyncLineLook look, int size, QWidget *parent) : QWidget(parent), m_look(std::move(look))
    {
        setFixedSize(size, size);
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // The pen is 1.8 wide and half of it falls outside the arc's path, so the inset of 1.5
        // keeps the stroke from being cut at the widget's edge.
        const QRectF box = QRectF(rect()).adjusted(1.5, 1.5, -1.5, -1.5);
        if (m_look.mark == SyncLineLook::Mark::spinner) {
            p.setPen(QPen(m_look.color, 1.8, Qt::SolidLine, Qt::RoundCap));
            // Angles are in sixteenths of a degree and a negative span runs clockwise: from twelve
            // o'clock through three quarters of a circle to nine o'clock.
            p.drawArc(box, 90 * 16, -270 * 16);
            return;
        }
        // The last branch serves Mark::queue; the spinner has returned already.
        const PalvoIcon icon = m_look.mark == SyncLineLook::Mark::off        ? PalvoIcon::cloudOff
                               : m_look.mark == SyncLineLook::Mark::download ? PalvoIcon::download
                                                                             : PalvoIcon::cloudUpload;
        // The icon's shape in the line's colour.
        QImage shape(size() * devicePixelRatioF(), QImage::Format_ARGB32_Premultiplied);
        // The image holds device pixels but is painted in logical ones. A mark of 14 at a ratio of
        // 2 has 28 pixels a side and stays sharp.
        shape.setDevicePixelRatio(devicePixelRatioF());
        shape.fill(Qt::transparent);
        {
            // The inner scope ends this painter before the image is drawn with the outer one.
            QPainter ip(&shape);
            PalvoIconView view(icon, width(), false);
            view.resize(size());
            view.render(&ip);
            // SourceIn keeps the alpha already in the image and replaces its colour, so the fill
            // tints the icon's shape and leaves the transparent parts transparent.
            ip.setCompositionMode(QPainter::CompositionMode_SourceIn);
            ip.fillRect(QRect(QPoint(), size()), m_look.color);
        }
        p.drawImage(QPoint(0, 0), shape);
    }

private:
    SyncLineLook m_look;
};

// The sync line under the title; a press anywhere on it opens the sync status.
class SyncLineView : public QWidget
{
public:
    SyncLineView(const SyncLineLook &look, bool compact, std::function<void()> open, QWidget *parent)
        : QWidget(parent), m_look(look), m_open(std::move(open))
    {
        setObjectName(QStringLiteral("syncLine"));
        auto *row = new QHBoxLayout(this);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(5);
        // A compact row shows this mark alone, without the label.
        row->addWidget(new SyncMark(look, compact ? 12 : 14, this));
        if (!compact) {
            // Cut with "…" where a narrow row (the player's queue) has no room for it.
            auto *label = new ElidedLabel(this);
            label->setObjectName(QStringLiteral("syncLabel"));
            label->setFont(sizedFont(label->font(), 12.5, QFont::Medium));
            label->setFullText(look.label);
            label->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
            setInk(label, look.color);
            row->addWidget(label, 1);
        }
        row->addStretch();
        setCursor(Qt::PointingHandCursor);
    }
    const SyncLineLook &look() const { return m_look; }

protected:
    // Accepting the press makes this widget the one that gets the release, and keeps the row from
    // starting a tap of its own.
    void mousePressEvent(QMouseEvent *e) override { e->accept(); }
    void mouseReleaseEvent(QMouseEvent *e) override
    {
        e->accept(); // never reaches the row
        // A release outside the line cancels, as with a button.
        if (rect().contains(e->position().toPoint()) && m_open)
            m_open();
    }

private:
    SyncLineLook m_look;
    std::function<void()> m_open;
};

class SmallIconButton : public QToolButton
{
public:
    SmallIconButton(PalvoIcon icon, const QColor &tint, int box, int iconSize, QWidget *parent)
        : QToolButton(parent), m_icon(icon), m_tint(tint), m_size(iconSize)
    {
        // At least `box`; the window's least size for tool buttons may ask more,
        // and the row's layout then knows the size it is drawn at.
        setMinimumSize(box, box);
        setAutoRaise(true);
        setCursor(Qt::PointingHandCursor);
    }

protected:
    void paintEvent(QPaintEvent *e) override
    {
        // The base class draws the button's own frame and hover state first; the tinted icon then
        // goes on top, since no QIcon is set.
        QToolButton::paintEvent(e);
        QImage shape(QSize(m_size, m_size) * devicePixelRatioF(), QImage::Format_ARGB32_Premultiplied);
        shape.setDevicePixelRatio(devicePixelRatioF());
        shape.fill(Qt::transparent);
        {
            QPainter ip(&shape);
            PalvoIconView view(m_icon, m_size, false);
            view.resize(m_size, m_size);
            view.render(&ip);
            ip.setCompositionMode(QPainter::CompositionMode_SourceIn);
            ip.fillRect(QRect(0, 0, m_size, m_size), m_tint);
        }
        // Centred in the real size, which may exceed the box asked for. A 22 icon in a button of
        // 36 starts at 7.
        QPainter(this).drawImage(QPoint((width() - m_size) / 2, (height() - m_size) / 2), shape);
    }

private:
    PalvoIcon m_icon;
    QColor m_tint;
    int m_size;
};

} // namespace

// True for a video known to the cloud that has no local file path. A missing path or id counts the
// same as an empty one, and the disk itself is not looked at.
bool isUndownloaded(const Video &video)
{
    return video.kind != QLatin1String("youtube_embed") && video.cloudVideoId && !video.cloudVideoId->isEmpty()
           && (!video.filePath || video.filePath->isEmpty());
}

std::optional<SyncLineLook> syncLineLook(const AppLocalizations &t, const Video &video)
{
    return syncLineLook(t, video, videoSyncStateFrom(video));
}

// Gives the line's mark, colour and text, or nothing when there is no line to show, as for
// embedded videos and synced ones. The same state reads differently by where the file is:
// notSynced is a wait for upload when there is a local path and a download mark when there is
// none.
std::optional<SyncLineLook> syncLineLook(const AppLocalizations &t, const Video &video, VideoSyncState state)
{
    using Mark = SyncLineLook::Mark;
    if (video.kind == QLatin1String("youtube_embed"))
        return std::nullopt;
    if (state == VideoSyncState::synced)
        return std::nullopt;
    const bool hasFile = video.filePath && !video.filePath->isEmpty();
    if (hasFile) {
        switch (state) {
        case VideoSyncState::notSynced: return SyncLineLook{Mark::queue, QColor(0xFF616161), t.ui17()};
        case VideoSyncState::syncing: return SyncLineLook{Mark::spinner, QColor::fromRgba(kOrange), t.ui20()};
        case VideoSyncState::metaOnly: return SyncLineLook{Mark::off, QColor(0xFF607D8B), t.ui12()};
        // Returned above already; the case stays so that the switch names each state and a
        // compiler can warn when a new one is added.
        case VideoSyncState::synced: break;
        }
        return std::nullopt;
    }
    switch (state) {
    case VideoSyncState::notSynced: return SyncLineLook{Mark::download, QColor(0xFF0288D1), t.ui3()};
    // Shares its text and colour with notSynced above; the spinner alone tells the two apart.
    case VideoSyncState::syncing: return SyncLineLook{Mark::spinner, QColor(0xFF0288D1), t.ui3()};
    case VideoSyncState::metaOnly: return SyncLineLook{Mark::off, QColor(0xFFEF5350), t.ui9()};
    case VideoSyncState::synced: break;
    }
    return std::nullopt;
}

int VideoRow::thumbnailWidth(bool compact, bool showActions)
{
    // Compact wins over the actions. Callers take 9/16 of the width in whole numbers: 56 gives a
    // height of 31, 100 gives 56 and 124 gives 69.
    return compact ? 56 : showActions ? 100 : 124;
}

// The order matters: showSyncState needs m_column and m_title, and placeEditing needs the layout
// and m_thumb, so both run after these exist.
VideoRow::VideoRow(const Video &video, Options options, VideoRotationsStream *rotations, QWidget *parent)
    : QWidget(parent), m_video(video), m_options(std::move(options)), m_syncState(videoSyncStateFrom(video))
{
    setObjectName(QStringLiteral("video-%1").arg(video.id));
    const bool c = m_options.compact;
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(c ? 6 : 10, c ? 6 : 10, c ? 6 : 10, c ? 6 : 10);
    // No spacing from the layout; the gaps are explicit items, which lets the handle's gap come
    // and go with the handle.
    row->setSpacing(0);
    m_thumb = makeThumb(rotations);
    row->addWidget(m_thumb, 0, Qt::AlignVCenter);
    row->addSpacing(c ? 8 : 14);

    auto *column = new QVBoxLayout;
    m_column = column;
    column->setSpacing(3);
    // Two lines at most, however long a word the family typed.
    auto *title = new ElidedLabel(this, 2);
    m_title = title;
    m_title->setObjectName(QStringLiteral("title"));
    m_title->setFont(titleFont());
    title->setFullText(displayName(this, video.title));
    // Room for two lines at 1.3 times the font's height: a font 20 high gives at most 52.
    m_title->setMaximumHeight(int(QFontMetricsF(titleFont()).height() * 1.3 * 2));
    // This stretch and the one after the title share the free height, which centres the title,
    // together with the sync line once there is one.
    column->addStretch();
    column->addWidget(m_title);
    column->addStretch();
    showSyncState(m_syncState);
    row->addLayout(column, 1);
    placeEditing();
    setCursor(Qt::PointingHandCursor);
    if (m_options.syncStates) {
        // The watch is handed the state the row has just shown, and the row holds on to it so that
        // later states reach showSyncState.
        m_syncWatch = m_options.syncStates->watch(video.id, m_syncState);
        connect(m_syncWatch.get(), &VideoSyncStateWatch::changed, this, &VideoRow::showSyncState);
    }
}

VideoRow::~VideoRow() = default;

void VideoRow::showSyncState(VideoSyncState state)
{
    // Stored even when the line stays as it is, because openSyncStatus passes it on.
    m_syncState = state;
    const AppLocalizations &texts = l10n(this);
    const std::optional<SyncLineLook> look = syncLineLook(texts, m_video, state);
    // The cast holds because m_syncLine is set nowhere but below, to a SyncLineView or null.
    auto *shown = static_cast<SyncLineView *>(m_syncLine);
    if (shown && look && shown->look() == *look)
        return;
    // Deleting a widget also takes it out of its layout, so the column is back to title and
    // stretches before a new line goes in.
    delete m_syncLine;
    m_syncLine = nullptr;
    if (!look)
        return;
    m_syncLine = new SyncLineView(*look, m_options.compact, [this] { openSyncStatus(); }, this);
    // Under the title, above the closing stretch.
    m_column->insertWidget(m_column->indexOf(m_title) + 1, m_syncLine);
}

// Returns false, with nothing changed, when the row has to be built anew; VideoListArea::setVideos
// then drops it. A new title, thumbnail or sync state is taken in place, while a toggled favourite
// gives false because the star is made just once, in makeThumb.
bool VideoRow::setVideo(const Video &video)
{
    if (video == m_video)
        return true;
    // What the thumbnail's fixed parts were chosen from: placeholder icon, star and strip.
    const auto icon = [](const Video &v) {
        return std::tuple(v.kind, v.isFavorite, isAudioPath(v.filePath.value_or(QString())), isUndownloaded(v));
    };
    if (video.id != m_video.id || icon(video) != icon(m_video))
        return false;
    const bool newPicture = video.thumbnailPath != m_video.thumbnailPath;
    // Has to come before showSyncState, which reads m_video to choose the look.
    m_video = video;
    static_cast<ElidedLabel *>(m_title)->setFullText(displayName(this, video.title));
    if (newPicture)
        m_picture->setThumbnailPath(video.thumbnailPath);
    showSyncState(videoSyncStateFrom(video));
    return true;
}

void VideoRow::setIndex(int index)
{
    // `index` counts from 0 and the badge from 1, so index 0 shows 1.
    m_options.index = index;
    static_cast<ThumbMarks *>(m_marks)->setPosition(m_options.showPositionBadge ? std::optional<int>(index + 1)
                                                                                : std::nullopt);
}

QFont VideoRow::titleFont() const
{
    return sizedFont(font(), m_options.compact ? 12.5 : 17, m_options.highlighted ? QFont::Bold : QFont::Medium);
}

void VideoRow::setHighlighted(bool highlighted)
{
    if (highlighted == m_options.highlighted)
        return;
    m_options.highlighted = highlighted;
    // The highlight shows in three places: the title's weight, the play mark over the picture and
    // the row's own frame, painted after update().
    m_title->setFont(titleFont());
    static_cast<ThumbMarks *>(m_marks)->setHighlighted(highlighted);
    update();
}

void VideoRow::setEditing(bool showActions, bool showDragHandle, std::function<void()> onRename,
                          std::function<void()> onDelete)
{
    const bool same = showActions == m_options.showActions && showDragHandle == m_options.showDragHandle
                      && bool(onRename) == bool(m_options.onRename) && bool(onDelete) == bool(m_options.onDelete);
    m_options.showActions = showActions;
    m_options.showDragHandle = showDragHandle;
    m_options.onRename = std::move(onRename);
    m_options.onDelete = std::move(onDelete);
    if (!same)
        placeEditing();
}

// The drag handle in front of the thumbnail and the actions after the title, as
// the options ask.
void VideoRow::placeEditing()
{
    // When shown, the handle is item 0 and its gap item 1, in front of the thumbnail. The
    // constructor calls this as well, so it has to work on a row that has neither handle nor
    // actions yet.
    auto *row = static_cast<QHBoxLayout *>(layout());
    const bool c = m_options.compact;
    if (m_handle && !m_options.showDragHandle) {
        delete m_handle;
        m_handle = nullptr;
        // With the handle deleted its gap has moved up to item 0. The spacer check makes sure that
        // the thumbnail's item is not the one taken.
        if (QLayoutItem *gap = row->itemAt(0); gap && gap->spacerItem())
            delete row->takeAt(0);
    } else if (!m_handle && m_options.showDragHandle) {
        auto *handle = new PalvoLineIconView(PalvoLineIcon::dragHandle, c ? 16 : 22, QColor(0xB8, 0xA6, 0x8E), this);
        handle->setObjectName(QStringLiteral("dragHandle"));
        handle->setFixedWidth(c ? 18 : 24);
        row->insertWidget(0, handle);
        row->insertSpacing(1, c ? 3 : 6);
        m_handle = handle;
    }
    // The buttons are made afresh at each call; deleting null on the first one does nothing.
    delete m_actions;
    m_actions = m_options.showActions ? makeActions() : nullptr;
    if (m_actions)
        row->addWidget(m_actions, 0, Qt::AlignVCenter);
    // Actions take room from the picture: outside compact rows it shrinks from 124 to 100 wide
    // when they appear and grows back when they go.
    const int w = thumbnailWidth(c, m_options.showActions);
    m_thumb->setFixedSize(w, w * 9 / 16);
}

QWidget *VideoRow::makeThumb(VideoRotationsStream *rotations)
{
    const bool c = m_options.compact;
    const int w = thumbnailWidth(c, m_options.showActions);
    // The first match wins, so an embedded video gets its own icon whatever its paths say, and
    // movie is what remains.
    const PalvoIcon icon = m_video.kind == QLatin1String("youtube_embed")        ? PalvoIcon::youtube
                           : isAudioPath(m_video.filePath.value_or(QString())) ? PalvoIcon::music
                           : isUndownloaded(m_video)                            ? PalvoIcon::download
                                                                                : PalvoIcon::movie;
    // Made without a parent, like the marks and the star; RowThumb adopts all three below. The
    // pointer is kept so that setVideo can hand over a new thumbnail path.
    auto *picture = m_picture = new RotatedVideoThumb(m_video.id, m_video.thumbnailPath, new ThumbPlaceholder(icon, c ? 22 : 30),
                                          rotations, m_options.images);
    const std::optional<int> position =
        m_options.showPositionBadge ? std::optional<int>(m_options.index + 1) : std::nullopt;
    const bool site = m_video.kind == QLatin1String("youtube_embed");
    const AppLocalizations &texts = l10n(this);
    auto *marks = new ThumbMarks(nullptr, position, m_options.highlighted, c,
                                 site ? texts.ui82() : QString());
    marks->setObjectName(QStringLiteral("marks"));
    m_marks = marks;
    PalvoIconView *star = nullptr;
    if (m_video.isFavorite) {
        star = new PalvoIconView(PalvoIcon::star, c ? 15 : 18);
        star->setObjectName(QStringLiteral("favoriteStar"));
    }
    auto *thumb = new RowThumb(picture, marks, star, c ? 8 : 11, c, this);
    thumb->setObjectName(QStringLiteral("thumb"));
    thumb->setFixedSize(w, w * 9 / 16);
    return thumb;
}

QWidget *VideoRow::makeActions()
{
    // No callbacks means no box at all, even with showActions set; placeEditing expects this null.
    if (!m_options.onRename && !m_options.onDelete)
        return nullptr;
    const bool c = m_options.compact;
    auto *box = new QWidget(this);
    box->setObjectName(QStringLiteral("actions"));
    // Side by side where the row is wide or compact, stacked otherwise. The casts give both
    // branches of the conditional one type.
    QBoxLayout *layout = (m_options.wideActions || c) ? static_cast<QBoxLayout *>(new QHBoxLayout(box))
                                                       : static_cast<QBoxLayout *>(new QVBoxLayout(box));
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    // Captures by reference, which holds because it is called within this function alone. `run` is
    // its own copy, so the button keeps a callback independent of m_options.
    const auto add = [&](bool rename, std::function<void()> run) {
        QWidget *button = nullptr;
        const Label &label = rename ? Labels::lblRename : Labels::lblDelete;
        if (m_options.wideActions) {
            LabeledIconButton::Options o;
            o.icon = rename ? PalvoIcon::edit : PalvoIcon::trash;
            o.glyphSize = 24;
            o.minWidth = 56;
            o.padding = QMargins(8, 6, 8, 6);
            o.tone = rename ? WellTone::normal : WellTone::caution;
            if (!rename)
                o.color = QColor::fromRgba(kRed);
            button = new LabeledIconButton(label, std::move(run), o, box);
        } else {
            auto *small = new SmallIconButton(rename ? PalvoIcon::edit : PalvoIcon::trash,
                                              rename ? QColor(0x6D, 0x4C, 0x41) : QColor::fromRgba(kRed), c ? 26 : 36,
                                              c ? 16 : 22, box);
            // This button is an icon without words, so its name goes into the tooltip.
            small->setToolTip(resolveLabelText(this, label, RubyMode::kanjiOnly));
            connect(small, &QToolButton::clicked, this, std::move(run));
            button = small;
        }
        button->setObjectName(rename ? QStringLiteral("rename") : QStringLiteral("delete"));
        layout->addWidget(button);
    };
    if (m_options.onRename)
        add(true, m_options.onRename);
    if (m_options.onDelete)
        add(false, m_options.onDelete);
    return box;
}

void VideoRow::openSyncStatus()
{
    // Listeners to the signal come first, then the callback from the options, which also gets the
    // video and the state last shown.
    Q_EMIT syncStatusRequested();
    if (m_options.onSyncStatus)
        m_options.onSyncStatus(m_video, m_syncState);
}

void VideoRow::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Inset by 1, so the outer half of the 2 pixel outline stays inside the widget.
    const QRectF box = QRectF(rect()).adjusted(1, 1, -1, -1);
    if (m_options.highlighted) {
        QColor fill = QColor::fromRgba(kHighlight);
        fill.setAlphaF(0.15f);
        p.setPen(Qt::NoPen);
        // White goes under the 15 % tint; without it the page's ground would show through the
        // highlighted row.
        p.setBrush(Qt::white);
        p.drawRoundedRect(box, 20, 20);
        p.setBrush(fill);
        p.setPen(QPen(QColor::fromRgba(kHighlight), 2));
        p.drawRoundedRect(box, 20, 20);
    } else {
        p.setPen(Qt::NoPen);
        // The pressed shade belongs to plain rows; a highlighted one looks the same while held
        // down.
        p.setBrush(m_pressed ? QColor(0xF4, 0xEE, 0xE6) : QColor(Qt::white));
        p.drawRoundedRect(box, 20, 20);
    }
}

void VideoRow::mousePressEvent(QMouseEvent *event)
{
    // The base class ignores the event, which passes other buttons on to the parent. A left press
    // is kept, so its release comes back here.
    if (event->button() != Qt::LeftButton)
        return QWidget::mousePressEvent(event);
    m_pressed = true;
    update();
}

void VideoRow::mouseReleaseEvent(QMouseEvent *event)
{
    const bool wasPressed = m_pressed;
    // Cleared before the checks, so the row loses its pressed look also when the release is
    // outside it or of another button.
    m_pressed = false;
    update();
    // A tap is a left press and release that both fall on the row; dragging off before letting go
    // cancels it.
    if (!wasPressed || event->button() != Qt::LeftButton || !rect().contains(event->position().toPoint()))
        return;
    const bool noFile = !m_video.filePath || m_video.filePath->isEmpty();
    // A local video without a file has nothing to play, so the tap explains its sync state
    // instead. Other kinds without a file still go to onTap.
    if (noFile && m_video.kind == QLatin1String("local"))
        openSyncStatus();
    else if (m_options.onTap)
        m_options.onTap();
}

// Asks and reports, and removes nothing itself. `permanent` picks the wording, colours and object
// names. `done` gets true for confirm, false for cancel and nothing when the dialog ends without
// an answer; it may be empty. The barrier is returned at once, before there is an answer.
ModalBarrier *showDeleteConfirmDialog(QWidget *context, const QString &title,
                                      std::function<void(std::optional<bool>)> done, bool permanent)
{
    const AppLocalizations &t = l10n(context);
    auto *card = new DialogCard(nullptr, 28);
    card->setObjectName(permanent ? QStringLiteral("deleteConfirm") : QStringLiteral("removeConfirm"));
    auto *column = new QVBoxLayout(card);
    column->setContentsMargins(24, 24, 24, 20);
    column->setSpacing(12);
    auto *heading = makeLabel(card, permanent ? t.ui79() : t.ui78(), {.wrap = false});
    heading->setObjectName(QStringLiteral("heading"));
    heading->setFont(sizedFont(heading->font(), 22, QFont::Bold));
    column->addWidget(heading);
    auto *line = new ElidedLabel(card, 2);
    line->setObjectName(QStringLiteral("subject"));
    line->setFont(sizedFont(line->font(), 18, QFont::Normal));
    // The title may be of any length; the label cuts it to two lines so the buttons stay in reach.
    line->setFullText(title);
    column->addWidget(line);
    auto *notice = makeLabel(card, permanent ? t.ui77() : t.ui76(), {.wrap = false});
    notice->setObjectName(QStringLiteral("notice"));
    // The notice wraps, unlike the heading, so a long sentence does not widen the card.
    notice->setWordWrap(true);
    notice->setFont(sizedFont(notice->font(), 13, QFont::Normal));
    notice->setMargin(12);
    notice->setStyleSheet(permanent ? QStringLiteral("background:#FFF3E0;border:1px solid #FFCC80;border-radius:10px;")
                                    : QStringLiteral("background:#E3F2FD;border:1px solid #90CAF9;border-radius:10px;"));
    column->addWidget(notice);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    auto *cancel = new QPushButton(t.cancelAction(), card);
    cancel->setObjectName(QStringLiteral("cancel"));
    auto *confirm = new QPushButton(permanent ? t.deleteAction() : t.ui75(), card);
    confirm->setObjectName(QStringLiteral("confirm"));
    confirm->setStyleSheet(permanent ? QStringLiteral("background:#D32F2F;color:white;padding:6px 14px;")
                                     : QStringLiteral("background:#1E88E5;color:white;padding:6px 14px;"));
    buttons->addWidget(cancel);
    buttons->addWidget(confirm);
    column->addLayout(buttons);

    auto *barrier = new ModalBarrier(context->window(), card, centredDialogPlacer(card), true);
    // With the barrier as context object, the connection ends when the barrier is destroyed, so
    // the captured pointer isn't used after that.
    QObject::connect(cancel, &QPushButton::clicked, barrier, [barrier] { barrier->finish(false); });
    QObject::connect(confirm, &QPushButton::clicked, barrier, [barrier] { barrier->finish(true); });
    QObject::connect(barrier, &ModalBarrier::finished, barrier, [done = std::move(done)](const QVariant &result) {
        // An invalid QVariant means that neither button was pressed, which must stay distinct from
        // a plain false.
        if (done)
            done(result.isValid() ? std::optional<bool>(result.toBool()) : std::nullopt);
    });
    return barrier;
}
