/*
 * Switches a panel between the live camera and the replay of a recorded clip, following the video
 * player's position. Changes from the player, the recorder and the video's clip list go through
 * keepInStep(), which picks the clip under the position and steers the replay player, and then
 * through rebuild(), which sets widgets from the current states and ends in place() for the
 * geometry. m_clip is the shared result: isLive(), isStandby() and isDeletable() derive from it.
 * follow() has to set the clip list before keepInStep() can find a clip in it.
 */
#include "camera_pip.h"

#include "record_mode_button.h"

#include "features/camera/model/record_mode.h"
#include "features/player/model/player_controller.h"
#include "features/player/view/mpv_video_widget.h"
#include "features/settings/model/settings_state.h"

#include "core/i18n/l10n.h"
#include "core/icons/icon_views.h"
#include "core/motion/pulse.h"
#include "core/i18n/service_errors.h"
#include "core/platform/media_player.h"
#include "core/platform/mpv/mpv_media_player.h"
#include "l10n/app_localizations.h"

#include <QLabel>
#include <QIcon>
#include <QPixmap>
#include <QMessageBox>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>

namespace {

// A replay further off the video than this is put back in step.
constexpr qint64 kReplayToleranceMs = 300;
constexpr int kRecordButtonSize = 52;
constexpr int kSoundBarHeight = 64;
constexpr int kTopBarIconSize = 22;
constexpr int kMicIconSize = 28;

// Builds the replay player used when the services bring no factory of their own. The view keeps a
// plain pointer to the player; moving the unique_ptr into the result leaves the player at the same
// address, so that pointer stays good for as long as the ClipPlayer holds it.
ClipPlayer makeMpvClipPlayer(QWidget *parent)
{
    auto player = std::make_unique<MpvMediaPlayer>(QStringList{QStringLiteral("vo=libmpv"), QStringLiteral("hwdec=auto-safe")});
    auto *view = new MpvVideoWidget(player.get(), parent);
    view->resize(480, 270);
    view->setFill(PictureFill::cover); // the take fills the panel, cropped
    ClipPlayer clip;
    clip.view = view;
    // The view belongs to its parent widget and can be deleted while this function is still held,
    // so it is reached through a QPointer and a late call does nothing.
    clip.setMirrored = [view = QPointer<MpvVideoWidget>(view)](bool on) {
        if (view)
            view->setMirrored(on);
    };
    clip.player = std::move(player);
    return clip;
}

QToolButton *pipToolButton(const QIcon &icon, QWidget *parent)
{
    auto *b = new QToolButton(parent);
    b->setIcon(icon);
    b->setIconSize(QSize(20, 20));
    b->setAutoRaise(true);
    b->setFixedSize(32, 32);
    return b;
}

// The record button's marks, painted white: a disc to start, a square to stop,
// a cross to cancel the countdown.
enum class RecordMark { start, stop, cancel };
// Drawn on a transparent 48 x 48 pixmap, larger than the icon sizes rebuild() asks for (26 or 19),
// so the mark is scaled down and not up.
QIcon recordMarkIcon(RecordMark mark)
{
    QPixmap pixmap(48, 48);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::white);
    switch (mark) {
    case RecordMark::start:
        p.drawEllipse(QRectF(10, 10, 28, 28));
        break;
    case RecordMark::stop:
        p.drawRoundedRect(QRectF(12, 12, 24, 24), 4, 4);
        break;
    case RecordMark::cancel:
        // The disc and the square are filled with the brush and have no outline; lines are drawn
        // by the pen alone, so the cross needs one set here.
        p.setPen(QPen(Qt::white, 5, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(14, 14), QPointF(34, 34));
        p.drawLine(QPointF(34, 14), QPointF(14, 34));
        break;
    }
    return QIcon(pixmap);
}

} // namespace

// The target may reach beyond the panel on either side; the painter clips it, so the result has
// exactly the panel's size and parts the frame doesn't reach stay black.
QImage scaledToPanel(const QImage &frame, const QRectF &target, QSize panel)
{
    QImage out(panel, QImage::Format_RGB32);
    out.fill(Qt::black);
    QPainter p(&out);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.drawImage(target, frame);
    return out;
}

// Takes the frame by value: scanLine() detaches the shared pixels, so the caller's picture keeps
// its colours. Alpha is carried over unchanged, and the size stays the same.
QImage standbyPicture(QImage frame)
{
    // The loop below reads pixels as 32-bit words with red, green and blue in the low 24 bits.
    // Formats laid out differently are converted first, or the shifts would pick the wrong
    // channels.
    if (frame.format() != QImage::Format_RGB32 && frame.format() != QImage::Format_ARGB32_Premultiplied &&
        frame.format() != QImage::Format_ARGB32)
        frame = frame.convertToFormat(QImage::Format_RGB32);
    // Luma (Rec. 709 weights) scaled by 0.7 for the 30 % black veil, in 16-bit fixed point.
    constexpr quint32 kR = quint32(0.2126 * 0.7 * 65536 + 0.5);
    // The 0.7 is already inside the three weights (9753, 32810 and 3312, together 45875), so one
    // shift gives the darkened grey. White becomes 255 * 45875 >> 16 = 178, about 70 % of 255, and
    // the sum stays far below the 32-bit limit.
    constexpr quint32 kG = quint32(0.7152 * 0.7 * 65536 + 0.5);
    constexpr quint32 kB = quint32(0.0722 * 0.7 * 65536 + 0.5);
    for (int y = 0; y < frame.height(); ++y) {
        auto *line = reinterpret_cast<quint32 *>(frame.scanLine(y));
        for (int x = 0, w = frame.width(); x < w; ++x) {
            const quint32 c = line[x];
            const quint32 v = (((c >> 16) & 0xff) * kR + ((c >> 8) & 0xff) * kG + (c & 0xff) * kB) >> 16;
            line[x] = (c & 0xff000000u) | (v << 16) | (v << 8) | v;
        }
    }
    return frame;
}

// ---- Live view -------------------------------------------------------------------

LiveCameraView::LiveCameraView(QWidget *parent) : QWidget(parent)
{
    m_error = new QLabel(this);
    m_error->setTextFormat(Qt::PlainText);
    m_error->setAlignment(Qt::AlignCenter);
    m_error->setWordWrap(true);
    m_error->setStyleSheet(QStringLiteral("color: white;"));
    m_retry = new QPushButton(this);
    connect(m_retry, &QPushButton::clicked, this, &LiveCameraView::retryRequested);
    m_error->hide();
    m_retry->hide();
}

// An overload with its own arguments, not QWidget::show(): it takes over the state and leaves the
// view's visibility to the caller. The frame connection is replaced only when the controller
// changes, so repeated calls don't stack up connections and repaints.
void LiveCameraView::show(CameraController *controller, const CameraRecorderState &state, bool standby)
{
    m_standby = standby;
    if (controller != m_controller) {
        disconnect(m_frames);
        m_controller = controller;
        if (controller)
            m_frames = connect(controller, &CameraController::previewFrameChanged, this, qOverload<>(&QWidget::update));
    }
    // A failure wins over the spinner, so the two are not shown together. Without a failure, the
    // spinner stays until there is a controller, it is initialized and the status has left its two
    // opening stages.
    const bool failed = state.status == CameraStatus::error;
    m_spinner = !failed && (!controller || !controller->isInitialized() || state.status == CameraStatus::uninitialized ||
                            state.status == CameraStatus::initializing);
    if (failed) {
        const AppLocalizations &t = l10n(this);
        const QString text = serviceErrorMessage(this, state.errorMessage);
        m_error->setText(QStringLiteral("⊘\n") + (text.isEmpty() ? t.st117() : text));
        m_retry->setText(t.st116());
    }
    m_error->setVisible(failed);
    m_retry->setVisible(failed);
    // The button's text may just have changed its width, and no real resize follows from that. The
    // handler ignores its event, so it can be called with null to centre the button again.
    resizeEvent(nullptr);
    update();
}

void LiveCameraView::resizeEvent(QResizeEvent *)
{
    const int w = width();
    m_error->setGeometry(8, height() / 2 - 50, w - 16, 60);
    m_retry->adjustSize();
    m_retry->move((w - m_retry->width()) / 2, height() / 2 + 14);
}

// Paints one of four things over black: nothing more under the error text, a spinner, nothing
// while no frame has come yet, or the frame itself, grey in standby.
void LiveCameraView::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), Qt::black);
    if (m_error->isVisible())
        return;
    if (m_spinner || !m_controller) {
        p.setPen(QPen(QColor(255, 255, 255, 200), 3));
        // Qt counts arc angles in sixteenths of a degree, so 270 * 16 is three quarters of a
        // circle.
        p.drawArc(QRectF(width() / 2.0 - 12, height() / 2.0 - 12, 24, 24), 0, 270 * 16);
        return;
    }
    const QImage frame = m_controller->previewFrame();
    if (frame.isNull())
        return;
    double r = frame.height() > 0 ? double(frame.width()) / frame.height() : 0;
    if (width() <= height())
        r = r > 0 ? 1.0 / r : 1.0;
    // Keeps the division below from a zero ratio.
    if (r <= 0)
        r = 1;
    // Laid out 1000 wide and 1000 / r high, scaled to cover the panel.
    const QSizeF laid(1000, 1000 / r);
    // The larger of the two scales makes the picture cover the panel, and the overhang is split
    // evenly. A 1600 x 800 frame in a 400 x 300 panel has r = 2 and is laid out 1000 x 500; the
    // scales are 0.4 and 0.6, so it is shown 600 x 300 starting at x = -100.
    const double scale = std::max(width() / laid.width(), height() / laid.height());
    const QSizeF shown = laid * scale;
    const QRectF target((width() - shown.width()) / 2, (height() - shown.height()) / 2, shown.width(), shown.height());
    if (!m_standby) {
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        p.drawImage(target, frame);
        return;
    }
    // Grey only the pixels shown, after scaling.
    p.drawImage(0, 0, standbyPicture(scaledToPanel(frame, target, size())));
}

// ---- Panel -------------------------------------------------------------------------

CameraPip::CameraPip(Services services, QWidget *parent) : PlayerCameraPanel(parent), m_s(std::move(services))
{
    if (!m_s.clipPlayers)
        m_s.clipPlayers = makeMpvClipPlayer;
    setAttribute(Qt::WA_StyledBackground);
    // Siblings created later lie on top of earlier ones. The live view and the replay fill the
    // panel, so they have to be made before the countdown, the top bar, the labels and the
    // buttons, and the mode button's circle before the button.
    m_live = new LiveCameraView(this);
    connect(m_live, &LiveCameraView::retryRequested, this, [this] { m_s.recorder.initialize(); });
    m_replay = new QWidget(this);
    m_replay->setAutoFillBackground(true);
    QPalette black = m_replay->palette();
    black.setColor(QPalette::Window, Qt::black);
    m_replay->setPalette(black);
    m_spinner = new QLabel(QStringLiteral("…"), m_replay);
    m_spinner->setStyleSheet(QStringLiteral("color: white; font-size: 20pt;"));
    m_countdown = new QLabel(this);
    m_countdown->setAlignment(Qt::AlignCenter);
    m_countdown->setFixedSize(96, 96);
    m_countdown->setStyleSheet(QStringLiteral(
        "QLabel { background: rgba(0,0,0,150); color: white; border-radius: 48px; font-size: 40pt; font-weight: bold; }"));
    m_top = new QWidget(this);
    m_top->setAttribute(Qt::WA_StyledBackground);
    m_top->setStyleSheet(QStringLiteral("background: qlineargradient(x1:0, y1:0, x2:0, y2:1, "
                                        "stop:0 rgba(0,0,0,160), stop:1 rgba(0,0,0,0));"));
    m_modeIcon = new PalvoIconView(recordModeIcon(m_s.mode.value()), kTopBarIconSize, true, false, m_top);
    m_modeIcon->setFixedSize(kTopBarIconSize, kTopBarIconSize);
    m_micIcon = new PalvoIconView(PalvoIcon::micOff, kMicIconSize, true);
    m_micPulse = new AnimatedPulse(m_micIcon, std::chrono::milliseconds(900), 1.2, false, this);
    m_micPulse->setFixedSize(kMicIconSize, kMicIconSize);
    m_title = new QLabel(this);
    m_title->setStyleSheet(QStringLiteral("color: white; font-weight: bold;"));
    m_subtitle = new QLabel(this);
    m_subtitle->setStyleSheet(QStringLiteral("color: rgba(255,255,255,200);"));
    m_switch = pipToolButton(buttonIconOf(PalvoIcon::rotate, true), this);
    connect(m_switch, &QToolButton::clicked, this, [this] { m_s.recorder.switchCamera(); });
    m_close = pipToolButton(buttonIconOf(PalvoLineIcon::close, Qt::white), this);
    connect(m_close, &QToolButton::clicked, this, &CameraPip::closeRequested);
    m_rec = new QLabel(QStringLiteral("REC"), this);
    m_rec->setStyleSheet(QStringLiteral(
        "QLabel { background: #d32f2f; color: white; border-radius: 8px; padding: 2px 6px 2px 18px; font-weight: bold; }"));
    // The recording dot, painted in the label's left padding.
    auto *recDot = new QWidget(m_rec);
    recDot->setGeometry(7, 8, 8, 8);
    recDot->setStyleSheet(QStringLiteral("background: white; border-radius: 4px;"));
    m_record = new QPushButton(this);
    m_record->setObjectName(QStringLiteral("recordButton"));
    connect(m_record, &QPushButton::clicked, this, &CameraPip::onRecordPressed);
    m_modeCircle = new QWidget(this);
    m_modeCircle->setStyleSheet(QStringLiteral("background: rgba(0,0,0,160); border-radius: 26px;"));
    m_modeButton = new RecordModeButton(m_s.recorder, m_s.mode, 30, this);
    m_modeButton->setObjectName(QStringLiteral("recordModeButton"));
    m_delete = pipToolButton(buttonIconOf(PalvoIcon::trash, true), this);
    connect(m_delete, &QToolButton::clicked, this, &CameraPip::askToDelete);

    // The clip list is looked up again only when the video's id changes, while position and play
    // state are passed on at each change. No video is handed to follow() as 0, which clears the
    // list.
    connect(&m_s.player, &PlayerController::changed, this, [this](const PlayerState &state) {
        const std::optional<qint64> id = state.video ? std::optional<qint64>(state.video->id) : std::nullopt;
        if (id != m_videoId)
            follow(id.value_or(0));
        keepInStep(state);
        rebuild();
    });
    // The start of a recording takes the clip away and its end may bring one back, so the clip is
    // chosen again before the widgets are set.
    connect(&m_s.recorder, &CameraRecorderNotifier::changed, this, [this] {
        keepInStep(m_s.player.state());
        rebuild();
    });
    connect(&m_s.mode, &RecordModeNotifier::changed, this, &CameraPip::rebuild);
    connect(&m_s.mirror, &BoolState::changed, this, [this](bool on) {
        if (m_clipPlayer.setMirrored)
            m_clipPlayer.setMirrored(on);
    });
    // The signals above report only later changes, so the state the player already has is taken
    // over once here. This comes last because rebuild() touches the widgets created above.
    const PlayerState &state = m_s.player.state();
    if (state.video)
        follow(state.video->id);
    keepInStep(state);
    rebuild();
}

// Members are destroyed before QWidget deletes its children. Left to that order, the player in
// m_clipPlayer would be gone while its view still existed, hence the explicit delete.
CameraPip::~CameraPip()
{
    // The view draws from the player: it goes first.
    delete m_clipPlayer.view;
}

void CameraPip::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Only the first show starts the camera; hiding the panel and showing it again doesn't
    // initialize the recorder a second time.
    if (std::exchange(m_started, true))
        return;
    // After the first frame, so the panel shows before the camera answers.
    QTimer::singleShot(0, this, [this] { m_s.recorder.initialize(); });
}

void CameraPip::setAspectRatio(double ratio)
{
    // Zero and negative ratios are refused because heightForWidth() divides by this value, and an
    // unchanged ratio causes no new layout.
    if (ratio <= 0 || qFuzzyCompare(ratio, m_ratio))
        return;
    m_ratio = ratio;
    updateGeometry();
}

int CameraPip::heightForWidth(int width) const
{
    if (m_s.mode.value() == RecordMode::audioOnly)
        return kSoundBarHeight;
    // The fraction is cut off: at 16:9 a width of 400 gives 225, and a width of 500 gives 281 from
    // 281.25.
    return int(width / m_ratio);
}

// A running recording or countdown puts the live picture ahead of a clip at the same position.
// When this returns false, m_clip is therefore set, which isDeletable() relies on.
bool CameraPip::isLive() const
{
    const CameraRecorderState &s = m_s.recorder.state();
    return s.status == CameraStatus::recording || s.countdownRemaining.has_value() || !m_clip;
}

bool CameraPip::isStandby() const { return isLive() && m_s.recorder.state().status != CameraStatus::recording; }

bool CameraPip::isDeletable() const { return !isLive() && !m_s.player.state().isPlaying; }

// The old list is disconnected first, so changes to the previous video's clips no longer reach the
// panel. An id of 0 leaves both m_videoId and m_list empty, and keepInStep() then finds no clip.
void CameraPip::follow(qint64 videoId)
{
    disconnect(m_listConnection);
    m_videoId = videoId ? std::optional<qint64>(videoId) : std::nullopt;
    m_list = m_videoId ? &m_s.chunks.of(videoId) : nullptr;
    if (m_list)
        m_listConnection = connect(m_list, &RecordingChunksNotifier::changed, this, [this] {
            keepInStep(m_s.player.state());
            rebuild();
        });
}

// Creates the player at the first clip that needs it and keeps it for later ones; a second call
// returns at once. The factory has to return a player, which is used unchecked here and in
// keepInStep(), while the view and setMirrored may be empty.
void CameraPip::openClipPlayer()
{
    if (m_clipPlayer.player)
        return;
    m_clipPlayer = m_s.clipPlayers(m_replay);
    m_clipPositionMs = 0;
    m_clipPlaying = false;
    if (m_clipPlayer.setMirrored)
        m_clipPlayer.setMirrored(m_s.mirror.value());
    // The player's signals keep these two fields current, and keepInStep() compares them with the
    // video instead of asking the player.
    connect(m_clipPlayer.player.get(), &MediaPlayer::positionChanged, this, [this](qint64 ms) { m_clipPositionMs = ms; });
    connect(m_clipPlayer.player.get(), &MediaPlayer::playingChanged, this, [this](bool on) { m_clipPlaying = on; });
    if (m_clipPlayer.view) {
        m_clipPlayer.view->setGeometry(m_replay->rect());
        // A child added to a parent that is already visible stays hidden until it is shown
        // explicitly.
        m_clipPlayer.view->show();
    }
}

// Deletes the view before the player it draws from. The opened path has to be forgotten too:
// otherwise keepInStep() would take the same clip for already open and create no new player.
void CameraPip::dropClipPlayer()
{
    delete m_clipPlayer.view;
    m_clipPlayer = {};
    m_openedPath.reset();
    m_clipPositionMs = 0;
    m_clipPlaying = false;
}

// Chooses the clip under the video's position, opens its file if it isn't the one already open,
// and then corrects the replay's position and play state. It runs at each player change, so the
// steps act only on a difference.
void CameraPip::keepInStep(const PlayerState &state)
{
    if (!state.video)
        return;
    const qint64 position = state.position;
    std::optional<RecordingChunk> clip;
    // While recording no clip is looked up, so the panel turns to the live picture even where the
    // video already has one.
    if (m_s.recorder.state().status != CameraStatus::recording && m_list)
        clip = findChunkAt(m_list->chunks(), position);
    bool marked = false;
    if ((clip ? clip->id : -1) != (m_clip ? m_clip->id : -1)) {
        m_clip = clip;
        marked = true;
    }
    // Between clips the replay is paused but its player and file stay open. Coming back to the
    // same clip then needs a seek and no new open.
    if (!clip) {
        if (m_clipPlayer.player && m_clipPlaying)
            m_clipPlayer.player->pause();
        if (marked)
            rebuild();
        return;
    }
    // m_openedPath is an optional, so before the first open it differs from a path of any content,
    // even an empty one. Once stored, an empty path compares equal and isn't handled again at each
    // position change.
    if (clip->filePath != m_openedPath) {
        openClipPlayer();
        // A row from another device has no file: the replay stays black.
        if (!clip->filePath.isEmpty())
            m_clipPlayer.player->open(clip->filePath, std::nullopt, [](const QString &) {});
        if (!state.isPlaying)
            m_clipPlayer.player->pause();
        // The fields are set by hand because the player's signals may not have reported yet; the
        // check below then compares against the start of the new clip and not the old clip's
        // position.
        m_openedPath = clip->filePath;
        m_clipPositionMs = 0;
        m_clipPlaying = state.isPlaying;
        marked = true;
    }
    if (m_clipPlayer.player) {
        // For a clip starting at 10000 ms and a video at 12500 ms the target is 2500. A replay at
        // 2100 is 400 ms off and is moved; one at 2300 is within the 300 ms tolerance and plays on
        // without a jump.
        const qint64 target = position - clip->videoStartMs;
        if (qAbs(m_clipPositionMs - target) > kReplayToleranceMs) {
            m_clipPlayer.player->seek(target);
            // Noted at once, so another player change arriving before the replay reports its new
            // position doesn't seek again.
            m_clipPositionMs = target;
        }
        if (state.isPlaying && !m_clipPlaying)
            m_clipPlayer.player->play();
        else if (!state.isPlaying && m_clipPlaying)
            m_clipPlayer.player->pause();
    }
    if (marked)
        rebuild();
}

// In the picture modes a running countdown of 1 or more is ended through stopRecording() just like
// a recording. A recording starts only from the ready status; in other states the press has no
// effect.
void CameraPip::onRecordPressed()
{
    const CameraRecorderState &s = m_s.recorder.state();
    const bool audio = m_s.mode.value() == RecordMode::audioOnly;
    if (s.status == CameraStatus::recording || (!audio && s.countdownRemaining.value_or(0) >= 1))
        m_s.recorder.stopRecording();
    else if (s.status == CameraStatus::ready)
        m_s.recorder.startRecording();
}

// Does nothing without a clip or a video, or while a question is still open. m_question is a
// QPointer and the box deletes itself on closing, so the next request finds it null again.
void CameraPip::askToDelete()
{
    if (!m_clip || !m_videoId || m_question)
        return;
    const AppLocalizations &t = l10n(this);
    // open() doesn't block, so the video can move on to another clip while the question stands.
    // The copies make sure that the clip asked about is the one deleted.
    const RecordingChunk clip = *m_clip;
    const qint64 videoId = *m_videoId;
    m_question = new QMessageBox(QMessageBox::NoIcon, t.st118(),
                                 t.gx25(QString::number(qRound(clip.durationMs / 1000.0))), QMessageBox::NoButton, this);
    m_question->setTextFormat(Qt::PlainText);
    m_question->addButton(t.cancelAction(), QMessageBox::RejectRole);
    QPushButton *remove = m_question->addButton(t.deleteAction(), QMessageBox::AcceptRole);
    remove->setStyleSheet(QStringLiteral("color: #d32f2f;"));
    m_question->setAttribute(Qt::WA_DeleteOnClose);
    connect(m_question, &QMessageBox::finished, this, [this, remove, clip, videoId] {
        if (m_question->clickedButton() != remove)
            return; // Cancel, Escape or the window's close: the clip stays
        // The replay is closed and the clip forgotten before deleteChunk() runs, so the panel has
        // let go of the clip by the time the list changes.
        dropClipPlayer();
        m_clip.reset();
        rebuild();
        m_s.chunks.of(videoId).deleteChunk(clip.id);
    });
    m_question->open();
}

// Sets the widgets anew from the current states and remembers nothing between calls, so it can be
// called after any change and as often as needed.
void CameraPip::rebuild()
{
    const AppLocalizations &t = l10n(this);
    const CameraRecorderState &s = m_s.recorder.state();
    const bool audio = m_s.mode.value() == RecordMode::audioOnly;
    const bool recording = s.status == CameraStatus::recording;
    const bool counting = s.countdownRemaining.has_value();
    const bool live = isLive();
    const bool deletable = isDeletable();

    m_live->setVisible(!audio && live);
    if (!audio && live)
        m_live->show(m_s.recorder.controller(), s, isStandby());
    m_replay->setVisible(!audio && !live);
    // The label lies inside the replay area, so it appears only in replay, and only as long as no
    // clip view exists.
    m_spinner->setVisible(!m_clipPlayer.view);
    m_countdown->setVisible(!audio && counting);
    if (counting)
        m_countdown->setText(QString::number(*s.countdownRemaining));
    m_top->setVisible(!audio);
    m_micPulse->setVisible(audio);
    m_micPulse->setActive(audio && recording);
    m_switch->setVisible(!audio && s.cameras.size() > 1);
    m_switch->setToolTip(t.st120());
    m_rec->setVisible(!audio && recording);
    m_record->setVisible(audio || live || deletable);
    m_modeCircle->setVisible(!audio && (live || deletable));
    m_modeButton->setVisible(audio || live || deletable);
    m_delete->setVisible(deletable);
    m_delete->setToolTip(t.st119());

    if (audio) {
        m_title->setText(recording ? t.rm8() : t.rm3());
        m_subtitle->setText(counting ? QString::number(*s.countdownRemaining) : deletable ? t.rm12() : QString());
        m_micIcon->setIcon(recording ? PalvoIcon::mic : PalvoIcon::micOff);
    } else {
        m_modeIcon->setIcon(recordModeIcon(m_s.mode.value()));
        m_title->setText(t.lblCamera());
        m_subtitle->clear();
    }
    m_subtitle->setVisible(audio && !m_subtitle->text().isEmpty());

    // Active covers a recording and, in the picture modes, a countdown of 1 or more. It selects
    // the darker red and keeps the button enabled; the mark tells the two apart, a square for
    // recording and a cross for the countdown.
    const bool active = recording || (!audio && s.countdownRemaining.value_or(0) >= 1);
    const int size = audio ? 38 : kRecordButtonSize;
    m_record->setFixedSize(size, size);
    m_record->setIcon(recordMarkIcon(recording ? RecordMark::stop : active ? RecordMark::cancel : RecordMark::start));
    m_record->setIconSize(QSize(size / 2, size / 2));
    m_record->setEnabled(active || s.status == CameraStatus::ready || (audio && counting));
    // A circle of its own size: the theme's least button size would widen it into a
    // pill cut off at the panel's lower edge.
    m_record->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: white; border: 3px solid white; "
                                           "border-radius: %2px; font-size: 16pt; min-width: 0px; min-height: 0px; "
                                           "padding: 0px; } QPushButton:disabled { background: #777; }")
                                .arg(active ? QStringLiteral("#8e1b1b") : QStringLiteral("#f44336"))
                                .arg(size / 2));
    if (m_clipPlayer.setMirrored)
        m_clipPlayer.setMirrored(m_s.mirror.value());
    // The mode may have changed, and with it the height heightForWidth() gives, so the layout is
    // told. place() is called directly because new texts and button sizes cause no resize event
    // when the panel keeps its size.
    updateGeometry();
    place();
    update();
}

void CameraPip::resizeEvent(QResizeEvent *) { place(); }

void CameraPip::place()
{
    const int w = width(), h = height();
    const bool audio = m_s.mode.value() == RecordMode::audioOnly;
    // The bar is filled from the right edge inwards, with 4 pixels between buttons. At a width of
    // 400 the 32 wide close button sits at x = 360 and the next one ends at 356. The picture
    // widgets are hidden in this mode and keep their old places.
    if (audio) {
        int x = 12;
        m_micPulse->move(x, (h - kMicIconSize) / 2);
        m_title->move(x + 40, 10);
        m_title->adjustSize();
        m_subtitle->move(x + 40, 34);
        m_subtitle->adjustSize();
        int right = w - 8;
        m_close->move(right - m_close->width(), (h - m_close->height()) / 2);
        right -= m_close->width() + 4;
        m_modeButton->move(right - m_modeButton->width(), (h - m_modeButton->height()) / 2);
        right -= m_modeButton->width() + 4;
        m_record->move(right - m_record->width(), (h - m_record->height()) / 2);
        right -= m_record->width() + 4;
        m_delete->move(right - m_delete->width(), (h - m_delete->height()) / 2);
        return;
    }
    m_live->setGeometry(rect());
    m_replay->setGeometry(rect());
    if (m_clipPlayer.view)
        m_clipPlayer.view->setGeometry(m_replay->rect());
    m_spinner->move((w - m_spinner->sizeHint().width()) / 2, (h - m_spinner->sizeHint().height()) / 2);
    m_countdown->move((w - m_countdown->width()) / 2, (h - m_countdown->height()) / 2);
    m_top->setGeometry(0, 0, w, 40);
    m_modeIcon->move(12, (40 - kTopBarIconSize) / 2);
    m_title->adjustSize();
    m_title->move(12 + kTopBarIconSize + 6, (40 - m_title->height()) / 2);
    m_close->move(w - m_close->width() - 4, 4);
    m_switch->move(m_close->x() - m_switch->width() - 4, 4);
    m_rec->adjustSize();
    m_rec->move(w - m_rec->width() - 8, 44);
    // The record button is centred 10 pixels above the lower edge and the mode circle follows 12
    // pixels to its right. In a 400 x 225 panel the button is at (174, 163) and the circle at x =
    // 238.
    const int bottom = h - kRecordButtonSize - 10;
    m_record->move((w - kRecordButtonSize) / 2, bottom);
    m_modeCircle->setGeometry(m_record->x() + kRecordButtonSize + 12, bottom, 52, 52);
    m_modeButton->move(m_modeCircle->x() + (52 - m_modeButton->width()) / 2,
                       m_modeCircle->y() + (52 - m_modeButton->height()) / 2);
    m_delete->move(w - m_delete->width() - 8, h - m_delete->height() - 8);
}

// In the picture modes the live view or the replay covers this background completely; it shows in
// the sound bar.
void CameraPip::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()), 14, 14);
    p.fillPath(path, QColor(20, 20, 24));
}
