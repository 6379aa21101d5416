/*
 * Paints a round profile picture, the avatar inside it and a small edit badge straight onto
 * widgets with QPainter. The setters only store a value and schedule a repaint, and paintEvent
 * then draws the whole widget again from the stored fields. The circle builds up from back to
 * front (shadow, face, gloss, ring, avatar), so the order of its steps is the look. Circle and
 * glyph widget share ProfileGlyph::paintAvatar, which draws a built-in avatar as an image and any
 * other avatar as text.
 */
#include "profile_circle.h"
#include "profile_edit_badge.h"
#include "profile_glyph.h"
#include "features/profiles/model/profile_icons.h"

#include "core/icons/palvo_icon.h"

#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

// Mixes channel by channel: amount 0 gives `from`, 1 gives `to`. The alpha stays that of `from`.
QColor ProfileCircle::blend(QColor from, QColor to, double amount)
{
    // Adding 0.5 before the cut to int rounds to nearest: 200 mixed with 0 by 0.18 is 164.5, so
    // 164.
    const auto mix = [amount](int a, int b) { return int(a + (b - a) * amount + 0.5); };
    return QColor(mix(from.red(), to.red()), mix(from.green(), to.green()), mix(from.blue(), to.blue()), from.alpha());
}

ProfileCircle::ProfileCircle(QRgb color, const QString &avatar, int size, bool selected, QWidget *parent)
    : QWidget(parent), m_color(QColor::fromRgba(color)), m_avatar(avatar), m_size(size), m_selected(selected)
{
    setObjectName(QStringLiteral("profileCircle"));
    // Room below for the drop shadow.
    setFixedSize(size, int(size * 1.08 + 1));
}

// update() merges requests, so several setter calls in a row cost one paint.
void ProfileCircle::setProfile(QRgb color, const QString &avatar)
{
    m_color = QColor::fromRgba(color);
    m_avatar = avatar;
    update();
}

void ProfileCircle::setSelected(bool selected)
{
    m_selected = selected;
    update();
}

void ProfileCircle::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    const double s = m_size;
    const QRectF disc(0, 0, s, s);
    const QColor dark = blend(m_color, Qt::black, 0.18);

    QColor shadow = dark;
    shadow.setAlphaF(0.35);
    p.setPen(Qt::NoPen);
    p.setBrush(shadow);
    // The shift must stay below the extra height set in the constructor: at size 96 a selected
    // shadow ends at 101.76, inside the height of 104.
    p.drawEllipse(disc.translated(0, s * (m_selected ? 0.06 : 0.045)));

    QLinearGradient face(disc.topLeft(), disc.bottomRight());
    face.setColorAt(0, blend(m_color, Qt::white, 0.22));
    face.setColorAt(0.55, m_color);
    face.setColorAt(1, dark);
    p.setBrush(face);
    p.drawEllipse(disc);

    QPainterPath clip;
    clip.addEllipse(disc);
    // The clip keeps the rectangular gloss inside the disc; restore() lifts it again before ring
    // and avatar are drawn.
    p.save();
    p.setClipPath(clip);
    QLinearGradient gloss(0, 0, 0, s * 0.48);
    gloss.setColorAt(0, QColor(255, 255, 255, int(255 * 0.32)));
    gloss.setColorAt(1, QColor(255, 255, 255, 0));
    p.fillRect(QRectF(0, 0, s, s * 0.48), gloss);
    p.restore();

    const double ring = s * (m_selected ? 0.04 : 0.028);
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(QColor(255, 255, 255, m_selected ? 255 : int(255 * 0.9)), ring));
    // A pen is centred on its outline, so half its width is taken off each side to keep the ring
    // within the disc: at size 100, selected, the ring is 4 wide and moves in by 2.
    p.drawEllipse(disc.adjusted(ring / 2, ring / 2, -ring / 2, -ring / 2));

    // An image keeps 22% free on each side, 56 of 100 pixels remaining; text gets the full disc to
    // centre in and is sized by its font instead, 45 pixels here.
    if (ProfileIcons::isBuiltIn(m_avatar))
        ProfileGlyph::paintAvatar(p, disc.adjusted(s * 0.22, s * 0.22, -s * 0.22, -s * 0.22), m_avatar, 1.0);
    else
        ProfileGlyph::paintAvatar(p, disc, m_avatar, 0.45, true);
}

ProfileGlyph::ProfileGlyph(const QString &avatar, int size, QWidget *parent) : QWidget(parent), m_avatar(avatar)
{
    setObjectName(QStringLiteral("profileGlyph"));
    setFixedSize(size, size);
}

void ProfileGlyph::setAvatar(const QString &avatar)
{
    m_avatar = avatar;
    update();
}

// Changes the painter's font and pen for text and does not put them back, so callers draw it last
// or save the painter first. Scale and shadow have no effect on built-in avatars.
void ProfileGlyph::paintAvatar(QPainter &p, const QRectF &box, const QString &avatar, double emojiScale,
                               bool emojiShadow)
{
    if (ProfileIcons::isBuiltIn(avatar)) {
        const QImage image = PalvoAssets::image(ProfileIcons::assetFor(avatar));
        if (!image.isNull())
            p.drawImage(box, image);
        // Returns even when the image is null, so a built-in avatar's identifier is not drawn as
        // text.
        return;
    }
    QFont font = p.font();
    // QFont refuses pixel sizes of 0 or less, which a tiny box would give.
    font.setPixelSize(qMax(1, int(box.height() * emojiScale)));
    p.setFont(font);
    if (emojiShadow) {
        p.setPen(QColor(0, 0, 0, 60));
        p.drawText(box.translated(0, box.height() * 0.02), Qt::AlignCenter, avatar);
    }
    p.setPen(Qt::black);
    p.drawText(box, Qt::AlignCenter, avatar);
}

void ProfileGlyph::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    paintAvatar(p, QRectF(rect()), m_avatar, 0.86);
}

ProfileEditBadge::ProfileEditBadge(std::function<void()> onTap, int size, QWidget *parent)
    : QWidget(parent), m_onTap(std::move(onTap))
{
    setObjectName(QStringLiteral("profileEditBadge"));
    setFixedSize(size, size);
    setCursor(Qt::PointingHandCursor);
}

void ProfileEditBadge::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    // Half of the 2-pixel outline falls outside the ellipse; the inset of 1 keeps it from being
    // cut at the widget's edge.
    const QRectF r = QRectF(rect()).adjusted(1, 1, -1, -1);
    p.setPen(QPen(Qt::white, 2));
    p.setBrush(QColor::fromRgba(kDefaultProfileColor));
    p.drawEllipse(r);
    const double icon = width() * 0.52;
    const QImage image = PalvoAssets::image(path(PalvoIcon::edit, false));
    if (!image.isNull())
        p.drawImage(QRectF((width() - icon) / 2, (height() - icon) / 2, icon, icon), image);
}

// Acts on release, so sliding off the badge before letting go cancels the tap. The test uses the
// square widget, so its corners outside the disc count too.
void ProfileEditBadge::mouseReleaseEvent(QMouseEvent *e)
{
    if (e->button() == Qt::LeftButton && rect().contains(e->position().toPoint()) && m_onTap)
        m_onTap();
}
