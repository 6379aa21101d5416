#pragma once

#include <QHash>
#include <QImage>
#include <QList>
#include <QWidget>

#include <optional>

// "mm:ss" below an hour, "h:mm:ss" from one on.
QString formatPlayTime(qint64 ms);

// The painted parts of the seek track for the fractions of a bar; pure.
struct SeekTrackParts
{
    std::optional<std::pair<double, double>> segment; // A..B, fractions
    std::optional<std::pair<double, double>> played;  // fractions

    static SeekTrackParts compute(double played, std::optional<double> a, std::optional<double> b);
};

// Where playback stands, the A-B segment and the times; a drag seeks all along.
// Shows what it is given; asks for seeks with seekRequested.
class AbRepeatSeekBar : public QWidget
{
    Q_OBJECT

public:
    explicit AbRepeatSeekBar(QWidget *parent = nullptr);

    void setTimes(qint64 positionMs, qint64 durationMs, std::optional<qint64> aMs, std::optional<qint64> bMs);
    QString timeLabel() const;
    bool hasTrack() const { return m_durationMs >= 1; }
    // Track ends in widget coordinates. The track ends before the time label, so
    // that the thumb at the end does not cover it.
    double trackLeft() const { return 14 + 12; }
    double trackRight() const;
    // Where the time label is drawn, 12 from the right end.
    QRectF timeLabelRect() const;
    static constexpr double kThumbRadius = 12;

    QSize sizeHint() const override { return {400, 32}; }

Q_SIGNALS:
    void seekRequested(qint64 positionMs);

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    void seekTo(double x);

    qint64 m_positionMs = 0;
    qint64 m_durationMs = 0;
    std::optional<qint64> m_aMs;
    std::optional<qint64> m_bMs;
    bool m_dragging = false;
};

// One recorded clip on the video's time line.
struct ClipMark
{
    qint64 videoStartMs = 0;
    qint64 durationMs = 0;
    QString thumbnailPath; // empty: none known
};

// Balloon rectangle of a clip in a strip of width w for a video of totalMs; the
// left edge keeps the whole balloon inside the strip.
QRectF clipBalloonRect(const ClipMark &clip, qint64 totalMs, double w, double h);

// The thin strip of recorded clips above the seek bar; a tap asks to play from a
// clip's start.
class RecordingChunkBalloons : public QWidget
{
    Q_OBJECT

public:
    explicit RecordingChunkBalloons(QWidget *parent = nullptr);

    void setClips(QList<ClipMark> clips, qint64 totalMs);
    QRectF balloonRect(int index) const;

    QSize sizeHint() const override;

Q_SIGNALS:
    // Seek to the clip's start, then play.
    void playFromRequested(qint64 positionMs);

protected:
    void paintEvent(QPaintEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    int balloonAt(const QPointF &point) const;
    QRectF stripRect() const { return QRectF(14, 0, std::max(0, width() - 28), 20); }

    QList<ClipMark> m_clips;
    QHash<QString, QImage> m_thumbnails; // decoded as the clips arrive, by path; null: none
    qint64 m_totalMs = 0;
};
