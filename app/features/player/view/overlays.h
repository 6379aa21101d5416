#pragma once

#include "core/db/rows.h"

#include <QList>
#include <QWidget>

#include <functional>
#include <optional>

class QPushButton;
class QLabel;
class QVariantAnimation;

// Scale and opacity of a countdown number at ms into its 900 ms pop.
struct CountdownPose
{
    double scale = 1.8;
    double opacity = 1;
    static constexpr int kDurationMs = 900;
    static CountdownPose at(qint64 ms);
};

// The big number before the A-B loop returns to A. Each new value pops afresh; the
// same value does not restart it. Lets clicks through.
class AbCountdownOverlay : public QWidget
{
    Q_OBJECT

public:
    explicit AbCountdownOverlay(QWidget *parent = nullptr);
    ~AbCountdownOverlay() override;

    void setCountdown(std::optional<int> seconds);
    std::optional<int> shownValue() const { return m_value; }
    // Time into the shown number's pop; -1 when none is shown.
    int popTimeMs() const;
    CountdownPose pose() const { return CountdownPose::at(popTimeMs() < 0 ? 0 : popTimeMs()); }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    std::optional<int> m_value;
    QVariantAnimation *m_pop = nullptr;
};

// The rest break between two videos: "Rest", the seconds left, and Next while any.
class RestOverlay : public QWidget
{
    Q_OBJECT

public:
    explicit RestOverlay(QWidget *parent = nullptr);

    void setRemaining(int seconds);
    bool nextShown() const;
    QPushButton *nextButton() const { return m_next; }
    // The height of the page's top bar lying over the overlay's top: the words keep
    // below it, the dimming still covers the whole picture.
    void setTopClearance(int pixels);

Q_SIGNALS:
    void skipRequested();

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void fitSeconds();

    QMargins m_margins;
    int m_topClearance = 0;
    QWidget *m_title = nullptr; // "Rest" in the reading-aid mode
    QLabel *m_seconds = nullptr;
    QPushButton *m_next = nullptr;
};

// The note playback has just reached: from the first whole second at or after its
// time, for less than 5 s; later notes replace earlier ones. notes rise by time.
std::optional<VideoNote> activeNote(const QList<VideoNote> &notes, qint64 positionMs);

// How an entering caption is drawn at ms into its 220 ms switch: it fades in while
// sliding up from a quarter of its height below; a leaving one does the reverse.
struct CaptionPose
{
    double opacity = 1;
    double drop = 0; // fraction of the caption's height below its place
    static constexpr int kDurationMs = 220;
    static CaptionPose entering(qint64 ms);
    static CaptionPose leaving(qint64 ms);
};

// The caption of the active note. Lets clicks through.
class MemoTelopOverlay : public QWidget
{
    Q_OBJECT

public:
    explicit MemoTelopOverlay(QWidget *parent = nullptr);

    // nullopt: the notes have not arrived (or failed): nothing shows.
    void setNotes(std::optional<QList<VideoNote>> notes);
    void setPositionSeconds(qint64 wholeSeconds);
    // The text shown, empty when none.
    QString shownText() const { return m_shown ? m_shown->body : QString(); }
    // The caption on its way out during a switch, empty when none.
    QString leavingText() const { return m_leaving ? m_leaving->body : QString(); }
    // Time into the running switch; -1 when none runs.
    int switchTimeMs() const;
    // The shown note's lines as drawn: as many as the caption holds, the last cut with "…".
    QStringList drawnLines() const { return m_shown ? linesOf(m_shown->body) : QStringList(); }
    // Where those lines are drawn, in this widget's coordinates, at rest.
    QRect textBox() const;
    QFont captionFont() const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void refresh();
    void paintBubble(QPainter &p, const QString &text, const CaptionPose &pose);
    QStringList linesOf(const QString &body) const;

    std::optional<QList<VideoNote>> m_notes;
    qint64 m_seconds = 0;
    std::optional<VideoNote> m_shown;
    std::optional<VideoNote> m_leaving;
    QVariantAnimation *m_switch = nullptr;
};

// What the player knows of a download that runs for it.
struct FetchActivity
{
    qint64 bytesReceived = 0;
    qint64 bytesTotal = 0;
    // received / total held to 0..1; none while the total is below 1.
    std::optional<double> ratio() const;
};

// Seconds left of a download at the rate so far: none without bytes, before half a
// second, or without a rate; never more than its previous answer, never below 0.
class FetchCountdown
{
public:
    std::optional<int> secondsLeft(qint64 received, qint64 total, qint64 elapsedMs);

private:
    std::optional<int> m_last;
};

// The box over the picture while a video is fetched for playing: a progress ring
// (spinning while the size is unknown), "Getting it ready" and the seconds to go
// once there is an estimate. The estimate is timed from the first showing.
class FetchingOverlay : public QWidget
{
    Q_OBJECT

public:
    // nowMs: the clock the estimate is timed by.
    explicit FetchingOverlay(std::function<qint64()> nowMs, QWidget *parent = nullptr);

    void setActivity(const FetchActivity &activity);
    std::optional<double> ringValue() const { return m_activity.ratio(); }
    // The seconds line, empty while there is no estimate.
    QString secondsText() const;
    QString titleText() const;

    QSize sizeHint() const override;

protected:
    void showEvent(QShowEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void estimate();
    void readTexts();

    std::function<qint64()> m_nowMs;
    FetchActivity m_activity;
    std::optional<FetchCountdown> m_countdown;
    qint64 m_shownAtMs = 0;
    QWidget *m_ring = nullptr;
    QLabel *m_title = nullptr;
    QLabel *m_seconds = nullptr;
};

// "Tap to control" at the bottom right while the page hides its controls.
class TapHint : public QWidget
{
    Q_OBJECT

public:
    explicit TapHint(QWidget *parent = nullptr);
    QString text() const;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
};

// The pill over the top of the picture that switches the camera layout: shows the
// other layout's icon and name; asks for the switch with toggleRequested.
class LayoutModeToggle : public QWidget
{
    Q_OBJECT

public:
    explicit LayoutModeToggle(QWidget *parent = nullptr);

    // overlay: the camera lies over the video now.
    void setOverlayMode(bool overlay);
    QString text() const;
    QSize sizeHint() const override;

Q_SIGNALS:
    void toggleRequested();

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    bool m_overlay = false;
};
