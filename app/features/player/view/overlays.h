#pragma once

#include "core/db/rows.h"

#include <QList>
#include <QWidget>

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

Q_SIGNALS:
    void skipRequested();

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QLabel *m_title = nullptr;
    QLabel *m_seconds = nullptr;
    QPushButton *m_next = nullptr;
};

// The note playback has just reached: from the first whole second at or after its
// time, for less than 5 s; later notes replace earlier ones. notes rise by time.
std::optional<VideoNote> activeNote(const QList<VideoNote> &notes, qint64 positionMs);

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

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void refresh();

    std::optional<QList<VideoNote>> m_notes;
    qint64 m_seconds = 0;
    std::optional<VideoNote> m_shown;
};
