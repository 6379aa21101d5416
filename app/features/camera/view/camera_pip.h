#pragma once

#include "features/camera/model/camera_recorder.h"
#include "features/camera/model/recording_chunks.h"
#include "features/player/model/player_state.h"
#include "features/player/view/camera_port.h"

#include <QImage>
#include <QMessageBox>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class AnimatedPulse;
class BoolState;
class Clock;
class MediaPlayer;
class PalvoIconView;
class PlayerController;
class QLabel;
class QPushButton;
class QToolButton;
class RecordModeButton;
class RecordModeNotifier;
class RecordingChunksFamily;

// The standby look of the live picture: greyscale (luma 0.2126, 0.7152, 0.0722)
// under a 30 % black veil.
QImage standbyPicture(QImage frame);
// The frame drawn into `target` of a black picture of the panel's size.
QImage scaledToPanel(const QImage &frame, const QRectF &target, QSize panel);

// The player of a clip's replay and the view that shows it.
struct ClipPlayer
{
    std::unique_ptr<MediaPlayer> player;
    QWidget *view = nullptr; // owned by the parent it was made for
    std::function<void(bool)> setMirrored;
};
using ClipPlayerFactory = std::function<ClipPlayer(QWidget *parent)>;

// The live camera picture, scaled to cover and never mirrored; grey under a veil
// in standby; a spinner while the camera opens; the failure with a retry.
class LiveCameraView : public QWidget
{
    Q_OBJECT
public:
    explicit LiveCameraView(QWidget *parent = nullptr);
    void show(CameraController *controller, const CameraRecorderState &state, bool standby);
    QPushButton *retryButton() const { return m_retry; }
    QLabel *errorLabel() const { return m_error; }

Q_SIGNALS:
    void retryRequested();

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    QPointer<CameraController> m_controller;
    QMetaObject::Connection m_frames;
    bool m_standby = true;
    bool m_spinner = true;
    QLabel *m_error = nullptr;
    QPushButton *m_retry = nullptr;
};

// The camera panel of the player page: the live camera with the record button
// where the video has no take, the take's replay in step with the video where it
// has one; a slim bar in sound-only mode. Closing it leaves the recorder's camera
// open. UI thread.
class CameraPip : public PlayerCameraPanel
{
    Q_OBJECT
public:
    struct Services
    {
        CameraRecorderNotifier &recorder;
        RecordModeNotifier &mode;
        RecordingChunksFamily &chunks;
        BoolState &mirror; // replay mirrored
        PlayerController &player;
        ClipPlayerFactory clipPlayers; // libmpv's when empty
    };
    explicit CameraPip(Services services, QWidget *parent = nullptr);
    ~CameraPip() override;

    void setAspectRatio(double ratio) override;
    double aspectRatio() const { return m_ratio; }
    // The panel's size for a width (picture modes) or the bar's height.
    int heightForWidth(int width) const override;
    bool hasHeightForWidth() const override { return true; }

    bool isLive() const;
    bool isStandby() const;
    bool isDeletable() const;
    const std::optional<RecordingChunk> &currentClip() const { return m_clip; }
    MediaPlayer *clipPlayer() const { return m_clipPlayer.player.get(); }
    QWidget *clipView() const { return m_clipPlayer.view; }
    LiveCameraView *liveView() const { return m_live; }
    QPushButton *recordButton() const { return m_record; }
    RecordModeButton *modeButton() const { return m_modeButton; }
    QToolButton *deleteButton() const { return m_delete; }
    QToolButton *switchButton() const { return m_switch; }
    QToolButton *closeButton() const { return m_close; }
    QLabel *countdownBadge() const { return m_countdown; }
    QLabel *recBadge() const { return m_rec; }
    QLabel *titleLabel() const { return m_title; }
    PalvoIconView *modeIcon() const { return m_modeIcon; }
    PalvoIconView *micIcon() const { return m_micIcon; }
    AnimatedPulse *micPulse() const { return m_micPulse; }
    QLabel *subtitleLabel() const { return m_subtitle; }
    QMessageBox *deleteQuestion() const { return m_question; }
    void askToDelete();

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void follow(qint64 videoId);
    void keepInStep(const PlayerState &state);
    void rebuild();
    void place();
    void openClipPlayer();
    void dropClipPlayer();
    void onRecordPressed();

    Services m_s;
    double m_ratio = 16.0 / 9.0;
    bool m_started = false;
    std::optional<qint64> m_videoId;
    RecordingChunksNotifier *m_list = nullptr;
    QMetaObject::Connection m_listConnection;
    ClipPlayer m_clipPlayer;
    qint64 m_clipPositionMs = 0;
    std::optional<QString> m_openedPath;
    std::optional<RecordingChunk> m_clip;
    bool m_clipPlaying = false;

    LiveCameraView *m_live = nullptr;
    QWidget *m_replay = nullptr;
    QLabel *m_spinner = nullptr;
    QLabel *m_countdown = nullptr;
    QWidget *m_top = nullptr;
    PalvoIconView *m_modeIcon = nullptr; // the picture mode's, in the top bar
    PalvoIconView *m_micIcon = nullptr;  // the sound bar's, crossed out unless recording
    AnimatedPulse *m_micPulse = nullptr;
    QLabel *m_title = nullptr;
    QLabel *m_subtitle = nullptr;
    QToolButton *m_switch = nullptr;
    QToolButton *m_close = nullptr;
    QLabel *m_rec = nullptr;
    QPushButton *m_record = nullptr;
    QWidget *m_modeCircle = nullptr;
    RecordModeButton *m_modeButton = nullptr;
    QToolButton *m_delete = nullptr;
    QPointer<QMessageBox> m_question;
};
