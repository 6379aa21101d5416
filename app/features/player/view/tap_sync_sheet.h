#pragma once

#include "features/metronome/model/tap_sync.h"

#include <QPointer>
#include <QWidget>

#include <optional>

class Clock;
class ModalBarrier;
class PlayerController;
class QLabel;
class QPushButton;
struct PlayerState;

// Taps on the strip of the sheet, drawn against the video's length.
struct TapStrip
{
    // Left edges for a strip `width` wide: the playhead's (2 wide, centred) and
    // each tap marker's (12 wide, centred); fractions are held to 0..1.
    static double playheadLeft(qint64 positionMs, qint64 durationMs, double width);
    static double markerLeft(qint64 tapMs, qint64 durationMs, double width);
};

// "m:ss" of a playback position.
QString formatTapClock(qint64 ms);

// Tap sync over the whole window: the video starts from the beginning, each press
// on the pad records the moment (on the press, not the release) and clicks, and
// confirming lets the controller learn the tempo and the first beat. The close
// button, Escape and closing the window discard the taps. UI thread only.
class MetronomeTapSyncSheet : public QWidget
{
    Q_OBJECT

public:
    static constexpr int kMaxDots = 12;

    MetronomeTapSyncSheet(PlayerController &controller, Clock &timers, QWidget *parent = nullptr);
    ~MetronomeTapSyncSheet() override;

    static ModalBarrier *show(QWidget *context, PlayerController &controller, Clock &timers);

    bool started() const { return m_started; }
    int tapCount() const { return m_taps; }
    std::optional<TapSyncResult> result() const { return m_result; }
    QWidget *pad() const { return m_pad; }
    QLabel *padText() const { return m_padText; }
    QLabel *dotsText() const { return m_dots; }
    QLabel *clockText() const { return m_clock; }
    QPushButton *confirmButton() const { return m_confirm; }
    QPushButton *closeButton() const { return m_close; }
    QPushButton *againButton() const { return m_again; }
    QPushButton *okButton() const { return m_ok; }
    QLabel *resultBpm() const { return m_resultBpm; }
    QLabel *resultOffset() const { return m_resultOffset; }
    QWidget *strip() const { return m_strip; }
    int dotCount() const;

Q_SIGNALS:
    void closed();

protected:
    void paintEvent(QPaintEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void begin();
    void tap();
    void confirm();
    void cancel();
    void finish();
    void refresh();
    void onState(const PlayerState &state);

    PlayerController &m_controller;
    Clock &m_timers;
    int m_taps = 0;
    std::optional<TapSyncResult> m_result;
    bool m_started = false;
    bool m_finished = false;
    qint64 m_position = 0;
    qint64 m_duration = 0;
    QPointer<QWidget> m_window;

    QPushButton *m_close = nullptr;
    QWidget *m_tapping = nullptr;
    QLabel *m_dots = nullptr;
    QLabel *m_clock = nullptr;
    QWidget *m_strip = nullptr;
    QWidget *m_pad = nullptr;
    QLabel *m_padText = nullptr;
    QPushButton *m_confirm = nullptr;
    QWidget *m_resultPage = nullptr;
    QLabel *m_resultBpm = nullptr;
    QLabel *m_resultOffset = nullptr;
    QPushButton *m_again = nullptr;
    QPushButton *m_ok = nullptr;
};
