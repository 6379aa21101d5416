/*
 * Builds the library's tiles: a coloured card that sinks when pressed and emits opened(), with a
 * window for a picture, a name and a count in one column. The playlist tile listens to two
 * streams, one for its first video and one for its video count, and refreshes only the part that
 * changed. The favorites tile has no stream and is told its count through setCount(), which also
 * recolours it. Text and tint colours are derived from the card's base colour, so they have to be
 * set again when that changes.
 */
#include "playlist_tiles.h"

#include "rotated_video_thumb.h"

#include "core/widgets/thumbnail_images.h"

#include "core/i18n/display_names.h"
#include "core/i18n/l10n.h"
#include "core/icons/icon_views.h"
#include "core/icons/icon_well.h"
#include "core/icons/shadow.h"
#include "core/labels/label.h"
#include "core/labels/label_text.h"
#include "core/labels/ruby_text_block.h"
#include "core/widgets/elided_label.h"
#include "features/library/library_providers.h"

#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>


#include <algorithm>

namespace {

constexpr int kWindowRadius = 12;
constexpr int kCardRadius = 20;
// Height of the card's visible lower edge and also how far a pressed card sinks; the column's
// bottom margin includes it.
constexpr int kDepth = 4;

// The name in at most two lines.
QLabel *nameLabel(const QString &text, const QColor &color, QWidget *parent)
{
    auto *label = new ElidedLabel(parent, 2);
    label->setObjectName(QStringLiteral("name"));
    label->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    QFont font = label->font();
    font.setPointSizeF(15);
    font.setWeight(QFont::Black);
    label->setFont(font);
    QPalette p = label->palette();
    p.setColor(QPalette::WindowText, color);
    label->setPalette(p);
    label->setFullText(text);
    return label;
}

} // namespace

QColor mountTintColor(const QColor &color)
{
    // Squeezes the lightness into 0.93 to 0.98, so any base colour gives a pale tint: 0.5 becomes
    // 0.955.
    return withLightness(color, color.toHsl().lightnessF() * 0.05 + 0.93);
}

QColor mountTextColor(const QColor &color)
{
    return scaleLightness(color, 0.42);
}

TileWindow::TileWindow(QWidget *parent) : QWidget(parent)
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
}

// Takes over the widget: it is reparented here, and the one shown before is deleted at once, so
// callers must not keep a pointer to it. Null leaves the window empty.
void TileWindow::setContent(QWidget *content)
{
    // Without this check, setting the same widget again would delete it and then use it.
    if (m_content == content)
        return;
    delete m_content;
    m_content = content;
    if (content) {
        content->setParent(this);
        // The 2 px left free at the bottom show the hard shadow; resizeEvent() and paintEvent()
        // use the same inset.
        content->setGeometry(rect().adjusted(0, 0, 0, -2));
        content->show();
    }
}

void TileWindow::resizeEvent(QResizeEvent *)
{
    if (!m_content)
        return;
    m_content->setGeometry(rect().adjusted(0, 0, 0, -2));
    if (qobject_cast<TilePlaceholder *>(m_content))
        return; // paints its own rounded shape
    // Clip the picture to the window's rounded shape.
    QPainterPath path;
    path.addRoundedRect(QRectF(m_content->rect()), kWindowRadius, kWindowRadius);
    // A mask does not grow with its widget, so it is built anew from the content's rect once the
    // new geometry is set.
    m_content->setMask(QRegion(path.toFillPolygon().toPolygon()));
}

void TileWindow::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    const QRectF box = QRectF(rect()).adjusted(0, 0, 0, -2);
    // The alpha comes to 30 of 255. The white box drawn next covers all of the shadow but its
    // lowest strip.
    p.setBrush(QColor(0x4A, 0x3A, 0x2A, int(255 * 0.12))); // hard shadow, 2 px below, no blur
    p.drawRoundedRect(box.translated(0, 2), kWindowRadius, kWindowRadius);
    p.setBrush(Qt::white);
    p.drawRoundedRect(box, kWindowRadius, kWindowRadius);
}

TilePlaceholder::TilePlaceholder(const QColor &fill, PalvoIcon icon, double iconSize, QWidget *parent)
    : QWidget(parent), m_fill(fill), m_icon(new PalvoIconView(icon, iconSize, false, false, this))
{
}

void TilePlaceholder::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(m_fill);
    p.drawRoundedRect(QRectF(rect()), kWindowRadius, kWindowRadius);
}

void TilePlaceholder::resizeEvent(QResizeEvent *)
{
    const QSize s = m_icon->sizeHint();
    // An icon larger than the placeholder gets negative offsets and is cut evenly on both sides.
    m_icon->setGeometry(QRect(QPoint((width() - s.width()) / 2, (height() - s.height()) / 2), s));
}

TileCard::TileCard(const QColor &color, QWidget *parent)
    : QWidget(parent), m_color(color), m_column(new QVBoxLayout(this))
{
    // The extra bottom margin keeps the content centred on the card's face, not on face and edge
    // together.
    m_column->setContentsMargins(10, 10, 10, 10 + kDepth);
    m_column->setSpacing(0);
    setCursor(Qt::PointingHandCursor);
}

// Repaints the card only. Labels made earlier keep their colours until someone sets them, as
// FavoritesTile::setCount() does.
void TileCard::setColor(const QColor &color)
{
    m_color = color;
    update();
}

// Reads the card's colour, so it may run in a subclass's initializer list, where the base is
// already built. The caller still has to add the label to the column.
QLabel *TileCard::makeCount(QWidget *parent) const
{
    auto *label = new QLabel(parent);
    label->setObjectName(QStringLiteral("count"));
    label->setTextFormat(Qt::PlainText);
    label->setAlignment(Qt::AlignHCenter);
    QFont font = label->font();
    font.setPointSizeF(11.5);
    font.setWeight(QFont::ExtraBold);
    label->setFont(font);
    QColor ink = mountTextColor(m_color);
    ink.setAlphaF(0.72f);
    QPalette p = label->palette();
    p.setColor(QPalette::WindowText, ink);
    label->setPalette(p);
    return label;
}

void TileCard::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    const QRectF slab = QRectF(rect()).adjusted(0, 0, 0, -kDepth);
    // In a tile 200 px high the face covers 0 to 196 with its edge showing down to 200; pressed,
    // it covers 4 to 200 and no edge is drawn.
    const QRectF shown = slab.translated(0, m_pressed ? kDepth : 0);
    if (!m_pressed) {
        p.setBrush(m_color.darker(125));
        p.drawRoundedRect(slab.translated(0, kDepth), kCardRadius, kCardRadius);
    }
    p.setBrush(m_color);
    p.drawRoundedRect(shown, kCardRadius, kCardRadius);
}

void TileCard::mousePressEvent(QMouseEvent *event)
{
    // Other buttons go to QWidget, which ignores them so that the parent can have them. The left
    // press stays accepted, which brings the release back to this tile.
    if (event->button() != Qt::LeftButton)
        return QWidget::mousePressEvent(event);
    m_pressed = true;
    update();
}

void TileCard::mouseReleaseEvent(QMouseEvent *event)
{
    const bool wasPressed = m_pressed;
    m_pressed = false;
    update();
    // Releasing outside the tile cancels the tap. The signal comes last, so nothing of the tile is
    // touched after its listeners have run.
    if (wasPressed && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        Q_EMIT opened();
}

PlaylistTile::PlaylistTile(const Playlist &playlist, bool editable, Actions actions, PlaylistStreams &streams,
                           VideoRotationsStream *rotations, ThumbnailImages *images, QWidget *parent)
    : TileCard(QColor::fromRgba(quint32(playlist.color)), parent), m_playlist(playlist), m_streams(streams),
      m_rotations(rotations), m_images(images), m_window(new TileWindow(this)), m_count(makeCount(this))
{
    setObjectName(QStringLiteral("tile-%1").arg(playlist.id));
    const QColor c = baseColor();
    // The window is the one stretching item, so it takes the height that the labels and the action
    // row leave.
    column()->addWidget(m_window, 1);
    column()->addSpacing(8);
    if (playlist.isUncategorized) {
        auto *name = new RubyLabel(Labels::lblUncategorized, LabelTextStyle{15.0, QFont::Black, mountTextColor(c)}, this);
        column()->addWidget(name, 0, Qt::AlignHCenter);
    } else {
        column()->addWidget(nameLabel(displayName(this, playlist.name), mountTextColor(c), this));
    }
    column()->addWidget(m_count);
    if (editable) {
        column()->addSpacing(7);
        // Tested before the functions are moved into their buttons, since a moved-from function
        // can no longer be relied on.
        if (actions.rename || actions.remove) {
            m_actions = new QWidget(this);
            m_actions->setObjectName(QStringLiteral("actions"));
            auto *row = new QHBoxLayout(m_actions);
            row->setContentsMargins(0, 0, 0, 0);
            row->setSpacing(0);
            row->addStretch();
            const auto addWell = [&](PalvoIcon icon, WellTone tone, const Label &label, std::function<void()> run,
                                     const char *name) {
                auto *well = new IconWell(icon, 30, tone, std::nullopt, m_actions);
                well->setObjectName(QString::fromLatin1(name));
                well->setToolTip(resolveLabelText(this, label, RubyMode::kanjiOnly));
                well->setOnTap(std::move(run));
                row->addSpacing(6);
                row->addWidget(well);
            };
            if (actions.rename)
                addWell(PalvoIcon::edit, WellTone::quiet, Labels::lblRename, std::move(actions.rename), "rename");
            if (actions.remove)
                addWell(PalvoIcon::trash, WellTone::caution, Labels::lblDelete, std::move(actions.remove), "delete");
            row->addStretch();
            m_actions->setFixedHeight(30);
        } else {
            m_actions = new QWidget(this);
            m_actions->setObjectName(QStringLiteral("actionRoom"));
            // With the 7 px spacing above, this adds up to kActionRoom, the height the favorites
            // tile reserves in one piece, so both kinds of tile line up.
            m_actions->setFixedHeight(kActionRoom - 7);
        }
        column()->addWidget(m_actions);
    }

    VideosInPlaylistStream &first = streams.firstVideo(playlist.id);
    PlaylistVideoCountStream &count = streams.videoCount(playlist.id);
    connect(&first, &LibraryStreamBase::changed, this, &PlaylistTile::showFirstVideo);
    connect(&count, &LibraryStreamBase::changed, this, &PlaylistTile::showCount);
    // The streams may already hold values and would then not signal them again, so both parts are
    // filled once by hand.
    showFirstVideo();
    showCount();
}

void PlaylistTile::showFirstVideo()
{
    const VideosInPlaylistStream &first = m_streams.firstVideo(m_playlist.id);
    const QColor tint = mountTintColor(baseColor());
    const PalvoIcon icon = m_playlist.isUncategorized ? PalvoIcon::inbox : PalvoIcon::movie;
    if (!first.hasValue() || first.value().isEmpty()) {
        // Rebuilds the placeholder only when a video was shown before or the window is still
        // empty; further changes of an empty playlist leave it alone.
        if (m_shownVideo || !m_window->content()) {
            m_shownVideo.reset();
            m_window->setContent(new TilePlaceholder(tint, icon, 32));
        }
        return;
    }
    const Video &video = first.value().first();
    // The same video keeps its widget and only gets the new path; an empty m_shownVideo equals no
    // id, so the first video always builds a new one.
    if (m_shownVideo == video.id) {
        if (auto *thumb = qobject_cast<RotatedVideoThumb *>(m_window->content()))
            thumb->setThumbnailPath(video.thumbnailPath);
        return;
    }
    m_shownVideo = video.id;
    m_window->setContent(new RotatedVideoThumb(video.id, video.thumbnailPath, new TilePlaceholder(tint, icon, 32),
                                               m_rotations.data(), m_images.data()));
}

void PlaylistTile::showCount()
{
    const PlaylistVideoCountStream &count = m_streams.videoCount(m_playlist.id);
    // Hidden until the stream has a value, so a count still loading is not mistaken for zero.
    m_count->setVisible(count.hasValue());
    if (count.hasValue())
        m_count->setText(countedText(l10n(this), count.value(), &AppLocalizations::ph27one, &AppLocalizations::ph27));
}

FavoritesTile::FavoritesTile(int count, bool reserveActionRoom, QWidget *parent)
    : TileCard(QColor(0xE3D6C6), parent), m_window(new TileWindow(this)), m_count(makeCount(this))
{
    setObjectName(QStringLiteral("favorites"));
    column()->addWidget(m_window, 1);
    column()->addSpacing(8);
    column()->addWidget(nameLabel(l10n(this).lblBookmark(), mountTextColor(baseColor()), this));
    // The spacing counts as a layout item too, so the name sits at index 2, after the window and
    // the gap. setCount() finds it by this index.
    m_nameIndex = column()->count() - 1;
    column()->addWidget(m_count);
    if (reserveActionRoom) {
        m_room = new QWidget(this);
        m_room->setObjectName(QStringLiteral("actionRoom"));
        m_room->setFixedHeight(kActionRoom);
        column()->addWidget(m_room);
    }
    // Comes last because it needs the window, the count label and the name's index to be in place.
    setCount(count);
}

void FavoritesTile::setCount(int count)
{
    if (count == m_countValue)
        return;
    m_countValue = count;
    // Set first, since the text colours and the placeholder's tint below are read back from the
    // base colour.
    setColor(count == 0 ? QColor(0xE3D6C6) : QColor(0xFFD43B));
    const QColor ink = mountTextColor(baseColor());
    if (auto *name = qobject_cast<QLabel *>(column()->itemAt(m_nameIndex)->widget())) {
        QPalette p = name->palette();
        p.setColor(QPalette::WindowText, ink);
        name->setPalette(p);
    }
    QColor faded = ink;
    faded.setAlphaF(0.72f);
    QPalette p = m_count->palette();
    p.setColor(QPalette::WindowText, faded);
    m_count->setPalette(p);
    m_count->setText(countedText(l10n(this), count, &AppLocalizations::ph27one, &AppLocalizations::ph27));
    // A placeholder gets its fill and icon when it is built, so a new one replaces it on each
    // change of the count.
    m_window->setContent(new TilePlaceholder(mountTintColor(baseColor()),
                                             count == 0 ? PalvoIcon::starOutline : PalvoIcon::star, 32));
}
