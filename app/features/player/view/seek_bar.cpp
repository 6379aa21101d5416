/*
 * Paints the playback track with its A-B segment and time label, and a strip of balloons for
 * recorded clips on the video's time line. Both widgets draw what setTimes and setClips hand them
 * and send pointer input out as millisecond positions in signals, so the thumb moves only once a
 * new position is passed back in. The same geometry functions serve drawing and hit testing, which
 * keeps the two in step.
 */
#include "seek_bar.h"

#include "core/icons/icon_views.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>

namespace {

const QColor kSegment(0x42, 0xA5, 0xF5);

QColor white(double alpha)
{
    QColor c(Qt::white);
    c.setAlphaF(alpha);
    return c;
}

} // namespace

// Whole seconds are cut, not rounded, and negative times read as zero: 65,900 ms gives "01:05",
// and 3,725,000 ms gives 3725 s and so "1:02:05".
QString formatPlayTime(qint64 ms)
{
    const qint64 total = std::max<qint64>(0, ms / 1000);
    const qint64 h = total / 3600, m = (total / 60) % 60, s = total % 60;
    const auto two = [](qint64 v) { return QStringLiteral("%1").arg(v, 2, 10, QLatin1Char('0')); };
    if (h == 0)
        return two(m) + QLatin1Char(':') + two(s);
    return QString::number(h) + QLatin1Char(':') + two(m) + QLatin1Char(':') + two(s);
}

SeekTrackParts SeekTrackParts::compute(double played, std::optional<double> a, std::optional<double> b)
{
    SeekTrackParts parts;
    const auto clamp01 = [](double f) { return std::clamp(f, 0.0, 1.0); };
    // One mark alone counts as none: the played part then runs from the start of the track.
    if (!a || !b) {
        if (clamp01(played) > 0)
            parts.played = std::make_pair(0.0, clamp01(played));
        return parts;
    }
    // Strictly greater, so the inner clamp below gets its bounds in order; B equal to A takes the
    // last branch and has no segment.
    if (*b > *a) {
        parts.segment = std::make_pair(clamp01(*a), clamp01(*b));
        if (played > *a)
            parts.played = std::make_pair(clamp01(*a), clamp01(std::clamp(played, *a, *b)));
        return parts;
    }
    // A moved past B: no segment; the played part runs from A, bounded by nothing.
    if (played > *a)
        parts.played = std::make_pair(clamp01(*a), clamp01(played));
    return parts;
}

AbRepeatSeekBar::AbRepeatSeekBar(QWidget *parent) : QWidget(parent)
{
    setFixedHeight(32);
}

void AbRepeatSeekBar::setTimes(qint64 positionMs, qint64 durationMs, std::optional<qint64> aMs,
                               std::optional<qint64> bMs)
{
    if (positionMs == m_positionMs && durationMs == m_durationMs && aMs == m_aMs && bMs == m_bMs)
        return;
    m_positionMs = positionMs;
    m_durationMs = durationMs;
    m_aMs = aMs;
    m_bMs = bMs;
    update();
}

namespace {

QFont labelFont(QFont font)
{
    font.setPointSizeF(11);
    return font;
}

} // namespace

QRectF AbRepeatSeekBar::timeLabelRect() const
{
    // As wide as the duration twice: the width stays put while the position runs.
    const QString widest = formatPlayTime(m_durationMs) + QStringLiteral(" / ") + formatPlayTime(m_durationMs);
    const QFontMetricsF metrics(labelFont(font()));
    // A position beyond the duration can make the real label the wider one, so the larger of the
    // two widths is taken.
    const double w = std::max(metrics.horizontalAdvance(widest), metrics.horizontalAdvance(timeLabel())) + 2;
    return QRectF(width() - 12 - w, 0, w, height());
}

// Leaves the thumb's radius and 6 more before the label: in a width of 400 with a label rectangle
// of 90, the label starts at 298 and the track ends at 280.
double AbRepeatSeekBar::trackRight() const { return timeLabelRect().left() - kThumbRadius - 6; }

QString AbRepeatSeekBar::timeLabel() const
{
    return formatPlayTime(m_positionMs) + QStringLiteral(" / ") + formatPlayTime(m_durationMs);
}

void AbRepeatSeekBar::seekTo(double x)
{
    const double length = trackRight() - trackLeft();
    if (!hasTrack() || length <= 0)
        return;
    // A press on the time label clamps to the end. With a track from 26 to 280 and a duration of
    // 200,000 ms, x 153 gives 0.5 and so 100,000.
    const double f = std::clamp((x - trackLeft()) / length, 0.0, 1.0);
    Q_EMIT seekRequested(qint64(f * double(m_durationMs)));
}

void AbRepeatSeekBar::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton || !hasTrack())
        return;
    m_dragging = true;
    seekTo(event->position().x());
}

void AbRepeatSeekBar::mouseMoveEvent(QMouseEvent *event)
{
    if (m_dragging)
        seekTo(event->position().x());
}

void AbRepeatSeekBar::mouseReleaseEvent(QMouseEvent *) { m_dragging = false; }

void AbRepeatSeekBar::paintEvent(QPaintEvent *)
{
    if (!hasTrack())
        return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    const double left = trackLeft();
    const double length = trackRight() - left;
    if (length <= 0)
        return;
    const double total = double(m_durationMs);
    const double value = double(std::clamp<qint64>(m_positionMs, 0, m_durationMs));
    // An unset mark stays unset rather than becoming 0, which compute would take for a real A at
    // the start.
    const auto fraction = [total](std::optional<qint64> ms) {
        return ms ? std::optional<double>(double(*ms) / total) : std::nullopt;
    };
    const double top = height() / 2.0 - 3.5;
    const auto bar = [&](double from, double to, const QColor &colour) {
        if (to <= from)
            return;
        p.setBrush(colour);
        p.drawRoundedRect(QRectF(left + from * length, top, (to - from) * length, 7), 4, 4);
    };
    bar(0, 1, white(0.15));
    // The played part before A or after B follows the unclamped position.
    const SeekTrackParts parts = SeekTrackParts::compute(double(m_positionMs) / total, fraction(m_aMs), fraction(m_bMs));
    if (parts.segment)
        bar(parts.segment->first, parts.segment->second, kSegment);
    if (parts.played)
        bar(parts.played->first, parts.played->second, white(0.88));

    const QPointF thumb(left + value / total * length, height() / 2.0);
    if (m_dragging) {
        p.setBrush(white(0.2));
        p.drawEllipse(thumb, 20, 20);
    }
    p.setBrush(Qt::white);
    p.drawEllipse(thumb, kThumbRadius, kThumbRadius);

    p.setFont(labelFont(p.font()));
    p.setPen(white(0.7));
    p.drawText(timeLabelRect(), Qt::AlignRight | Qt::AlignVCenter, timeLabel());
}

QRectF clipBalloonRect(const ClipMark &clip, qint64 totalMs, double w, double h)
{
    if (totalMs < 1 || w <= 0)
        return {};
    // At least 8 wide so a short clip can be seen, but no wider than the strip, since std::clamp
    // below needs w - width not to be negative. In a strip of 300 for 60,000 ms, a 1000 ms clip at
    // 59,500 grows from 5 to 8 and moves from 297.5 to 292.
    const double width = std::min(w, std::max(8.0, double(clip.durationMs) / double(totalMs) * w));
    const double left = std::clamp(double(clip.videoStartMs) / double(totalMs) * w, 0.0, w - width);
    return QRectF(left, 0, width, h);
}

RecordingChunkBalloons::RecordingChunkBalloons(QWidget *parent) : QWidget(parent)
{
    // Without a pressed button Qt sends moves only with tracking on, and the pointing hand depends
    // on them.
    setMouseTracking(true);
    setVisible(false);
}

QSize RecordingChunkBalloons::sizeHint() const { return {400, 22}; }

void RecordingChunkBalloons::setClips(QList<ClipMark> clips, qint64 totalMs)
{
    m_clips = std::move(clips);
    // Decoded here, once a path, so painting only draws.
    QHash<QString, QImage> thumbnails;
    // Images already decoded are taken over, and paths no longer used fall away with the old
    // table. A failed load stays as a null image and is not retried while its path remains listed.
    for (const ClipMark &clip : std::as_const(m_clips))
        if (!clip.thumbnailPath.isEmpty() && !thumbnails.contains(clip.thumbnailPath))
            thumbnails.insert(clip.thumbnailPath, m_thumbnails.contains(clip.thumbnailPath)
                                                      ? m_thumbnails.value(clip.thumbnailPath)
                                                      : QImage(clip.thumbnailPath));
    m_thumbnails = std::move(thumbnails);
    m_totalMs = totalMs;
    setFixedHeight(22); // 20 and 2 below
    setVisible(!m_clips.isEmpty() && m_totalMs >= 1);
    update();
}

QRectF RecordingChunkBalloons::balloonRect(int index) const
{
    const QRectF strip = stripRect();
    return clipBalloonRect(m_clips.value(index), m_totalMs, strip.width(), strip.height()).translated(strip.left(), 0);
}

int RecordingChunkBalloons::balloonAt(const QPointF &point) const
{
    // The last drawn lies on top.
    for (int i = int(m_clips.size()) - 1; i >= 0; --i)
        if (balloonRect(i).contains(point))
            return i;
    return -1;
}

void RecordingChunkBalloons::mouseMoveEvent(QMouseEvent *event)
{
    setCursor(balloonAt(event->position()) >= 0 ? Qt::PointingHandCursor : Qt::ArrowCursor);
}

void RecordingChunkBalloons::mouseReleaseEvent(QMouseEvent *event)
{
    if (const int i = balloonAt(event->position()); i >= 0 && event->button() == Qt::LeftButton)
        Q_EMIT playFromRequested(m_clips.at(i).videoStartMs);
}

void RecordingChunkBalloons::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor red(0xE5, 0x39, 0x35);
    for (int i = 0; i < m_clips.size(); ++i) {
        const QRectF r = balloonRect(i);
        if (r.isEmpty())
            continue;
        QPainterPath shape;
        shape.addRoundedRect(r, 5, 5);
        QColor fill = red;
        fill.setAlphaF(0.28);
        p.fillPath(shape, fill);
        // The clipping set here is for the picture and icon only; restore lifts it before the
        // outline, which would otherwise lose its outer half.
        p.save();
        p.setClipPath(shape);
        const QImage thumb = m_thumbnails.value(m_clips.at(i).thumbnailPath);
        // A picture needs a balloon 44 wide and is stretched into its first 30. Otherwise the
        // camera icon is drawn from 20 on, and below that just the fill and outline.
        if (!thumb.isNull() && r.width() >= 44) {
            QPainterPath left;
            left.addRoundedRect(QRectF(r.left(), r.top(), 30, r.height()), 4, 4);
            p.setClipPath(left, Qt::IntersectClip);
            p.drawImage(QRectF(r.left(), r.top(), 30, r.height()), thumb);
        } else if (r.width() >= 20) {
            paintPalvoIcon(p, QRectF(r.left() + 3, r.center().y() - 6, 12, 12), PalvoIcon::camera, true, false);
        }
        p.restore();
        QColor line = red;
        line.setAlphaF(0.9);
        p.setPen(QPen(line, 1));
        p.setBrush(Qt::NoBrush);
        p.drawPath(shape);
    }
}
