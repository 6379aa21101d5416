/*
 * Builds the player's full and reduced control bars, with the pure rules for their sizes, icons
 * and volume wedge. A controller or picking change runs a bar's refresh(), which feeds the times
 * to the seek bar and hands the rows a comparable snapshot when it differs from the last one.
 * Input travels the other way, from the rows' signals to the controllers, and comes back through
 * refresh(). In the full bar rowRects() serves both heightForWidth() and place(), so the reported
 * height and the arrangement agree.
 */
#include "controls_bar.h"

#include "features/voice/view/voice_command_tip.h"

#include "core/icons/icon_views.h"
#include "core/labels/label_modes.h"
#include "features/player/model/player_controller.h"
#include "features/player/view/control_buttons.h"
#include "features/player/view/seek_bar.h"
#include "features/player/view/speed_slider.h"
#include "core/i18n/l10n.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QResizeEvent>
#include <QSlider>

#include <algorithm>
#include <cmath>

namespace ControlsLayout {

PlaybackRow playbackRow(double width, bool dense)
{
    const double centre = dense ? 322 : 408;
    const double side = (width - centre) / 2 - 8;
    PlaybackRow row;
    // One row needs 604 points regular or 518 dense. At 800 regular, side = (800 - 408) / 2 - 8 =
    // 188, so both boxes are 188 wide; they stop growing at 230. rowSizes() repeats the two centre
    // widths, so change them together.
    row.oneRow = side >= 90;
    row.sideBox = std::clamp(side, 60.0, 230.0);
    return row;
}

bool practiceRowOneLine(double width) { return width >= 420; }

} // namespace ControlsLayout

bool showsPauseIcon(const PlayerState &state)
{
    return state.isPlaying || state.isResting || state.abCountdown.has_value();
}

AbButton AbButton::forStage(AbPickStage stage)
{
    switch (stage) {
    case AbPickStage::idle: return {Action::pickStart, false};
    case AbPickStage::pickingEnd: return {Action::pickEnd, false};
    case AbPickStage::settling: return {Action::cancel, false};
    case AbPickStage::active: return {Action::cancel, true};
    }
    return {};
}

QList<int> restChoices() { return {0, 3, 5, 10, 15, 30, 60}; }

// The result is a member of restChoices(), so looking up its index cannot fail: 10 stays 10, while
// 20 is shown as 0.
int restChoiceShown(int storedSeconds) { return restChoices().contains(storedSeconds) ? storedSeconds : 0; }

WedgeTrack WedgeTrack::compute(const QRectF &track, double thumbX)
{
    WedgeTrack out;
    const double left = track.left(), right = track.right();
    if (right <= left)
        return out;
    const double x = std::clamp(thumbX, left, right);
    const double centre = track.center().y();
    // Half the thickness at the thumb, from 1.5 at the left to half the track's height at the
    // right. On a track 100 wide and 16 high with the thumb at 50, d = 6.5 * 0.5 + 1.5 = 4.75. An
    // empty track has returned above, so this does not divide by zero.
    const double d = (track.height() / 2 - 1.5) * (x - left) / (right - left) + 1.5;
    out.active << QPointF(left, centre - 1.5) << QPointF(x, centre - d) << QPointF(x, centre + d)
               << QPointF(left, centre + 1.5);
    if (x < right)
        out.inactive << QPointF(x, centre - d) << QPointF(right, track.top()) << QPointF(right, track.bottom())
                     << QPointF(x, centre + d);
    return out;
}

namespace {

// The volume slider drawn as a wedge with a round white thumb; a press or drag
// puts the thumb under the pointer.
class WedgeSlider : public QSlider
{
public:
    static constexpr double kThumb = 9;
    static constexpr double kTrack = 16;

    explicit WedgeSlider(QWidget *parent) : QSlider(Qt::Horizontal, parent)
    {
        setCursor(Qt::PointingHandCursor);
        // It draws itself: the theme's least height for sliders does not apply.
        setStyleSheet(QStringLiteral("QSlider { min-height: 0px; }"));
    }

    // The track's centre line; the label lies over the slider above it.
    void setTrackCentre(double y)
    {
        m_centre = y;
        update();
    }

    // The thumb's centre keeps one radius from both ends so that the circle is not cut off. At
    // width 218 it travels 200 points, and step 10 of 20 lies at 9 + 0.5 * 200 = 109.
    double thumbX() const
    {
        const double span = maximum() - minimum();
        const double f = span > 0 ? (value() - minimum()) / span : 0;
        return kThumb + f * std::max(0.0, width() - 2 * kThumb);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        const QRectF track(0, m_centre - kTrack / 2, width(), kTrack);
        const WedgeTrack wedge = WedgeTrack::compute(track, thumbX());
        p.setBrush(Qt::white);
        p.drawPolygon(wedge.active);
        if (!wedge.inactive.isEmpty()) {
            p.setBrush(QColor(255, 255, 255, 61));
            p.drawPolygon(wedge.inactive);
        }
        p.setBrush(Qt::white);
        p.drawEllipse(QPointF(thumbX(), track.center().y()), kThumb, kThumb);
    }
    void mousePressEvent(QMouseEvent *e) override
    {
        if (e->button() != Qt::LeftButton)
            return;
        // Held before the value changes: moveTo() can send a volume request, and an answer through
        // setVolume() must already find the drag in progress.
        setSliderDown(true);
        moveTo(e->position().x());
    }
    void mouseMoveEvent(QMouseEvent *e) override
    {
        if (isSliderDown())
            moveTo(e->position().x());
    }
    void mouseReleaseEvent(QMouseEvent *) override { setSliderDown(false); }

private:
    // The inverse of thumbX(), rounded to the nearest step: at width 218, x = 59 gives (59 - 9) /
    // 200 = 0.25, hence step 5 of 20. A pointer past either end is clamped, and movement within
    // one step sends no signal.
    void moveTo(double x)
    {
        const double span = std::max(1.0, width() - 2 * kThumb);
        const double f = std::clamp((x - kThumb) / span, 0.0, 1.0);
        setValue(minimum() + int(std::lround(f * (maximum() - minimum()))));
    }

    double m_centre = 12;
};

} // namespace

PlayerVolumeControl::PlayerVolumeControl(QWidget *parent) : QWidget(parent)
{
    m_slider = new WedgeSlider(this);
    m_slider->setRange(0, 20); // steps of 5
    m_slider->setPageStep(1);
    m_slider->setFocusPolicy(Qt::NoFocus);
    // The label lies over the slider and lets the pointer through.
    m_labelRow = new QWidget(this);
    m_labelRow->setAttribute(Qt::WA_TransparentForMouseEvents);
    auto *row = new QHBoxLayout(m_labelRow);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(4);
    row->addStretch();
    row->addWidget(new PalvoIconView(PalvoIcon::volume, 13, true));
    m_label = new QLabel(m_labelRow);
    m_label->setStyleSheet(QStringLiteral("color: white; font-weight: bold;"));
    row->addWidget(m_label);
    row->addStretch();
    connect(m_slider, &QSlider::valueChanged, this, [this](int step) {
        showLabel(step * 5.0);
        Q_EMIT volumeRequested(step * 5.0);
    });
    setMinimumHeight(40);
    showLabel(100);
}

// Shows a volume without requesting it again, since the blocker silences valueChanged. The thumb
// snaps to the nearest step but the label keeps the given value: 73 puts the thumb on step 15,
// which is 75, under a label of 73.
void PlayerVolumeControl::setVolume(double volume)
{
    if (m_slider->isSliderDown())
        return; // the drag leads
    const QSignalBlocker quiet(m_slider);
    m_slider->setValue(int(std::lround(std::clamp(volume, 0.0, 100.0) / 5.0)));
    m_slider->update();
    showLabel(volume);
}

void PlayerVolumeControl::showLabel(double volume)
{
    m_labelVolume = volume;
    m_text = l10n(this).gx28(QString::number(std::lround(volume)));
    m_label->setText(m_text);
}

void PlayerVolumeControl::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::LanguageChange)
        showLabel(m_labelVolume);
}

void PlayerVolumeControl::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // The slider takes the whole control and draws its track under the label,
    // which lies over its top.
    const int label = m_labelRow->sizeHint().height();
    m_slider->setGeometry(rect());
    m_labelRow->setGeometry(0, 0, width(), label);
    // Centred in the space below the label: height 40 and label 16 give 16 + 24 / 2 = 28. The cast
    // relies on the constructor having made a WedgeSlider.
    static_cast<WedgeSlider *>(m_slider)->setTrackCentre(label + (height() - label) / 2.0);
}

void followControls(QWidget *bar, PlayerController &controller, AbPickController &picking,
                    std::function<void()> refresh)
{
    // bar is the context object, so Qt drops both connections with it and a refresh that captures
    // the bar cannot run after its end.
    QObject::connect(&controller, &PlayerController::changed, bar, [refresh] { refresh(); });
    QObject::connect(&picking, &AbPickController::changed, bar, [refresh] { refresh(); });
}

namespace {

void showTimes(AbRepeatSeekBar *seek, const PlayerState &s)
{
    seek->setTimes(s.position, s.duration, s.abRange.a, s.abRange.b);
}

constexpr int kHandleHeight = 22;
constexpr int kSeekHeight = 32;

} // namespace

namespace {

// The spoken commands each control of the playback row also answers to.
void addVoiceTips(const ControlsBarDeps &deps, PlaybackRowView &row)
{
    if (!deps.voiceTip)
        return;
    using C = VoiceCommand;
    deps.voiceTip(row.restartButton(), {C::restart});
    deps.voiceTip(row.backButton(), {C::seekBack10});
    deps.voiceTip(row.playButton(), {C::play, C::stop});
    deps.voiceTip(row.forwardButton(), {C::seekForward10});
    deps.voiceTip(row.abButton(), {C::fromHere, C::toHere, C::clearAb});
    deps.voiceTip(row.speedSlider(), {C::faster, C::slower, C::speedReset});
}

} // namespace

// The last snapshot given to the rows, without the playing position. Anything new that the rows
// draw has to be part of it, or refresh() returns before they hear of a change.
struct PlayerControlsBar::Shown
{
    PlaybackRowShown playback;
    PracticeRowShown practice;
    bool hasVideo = false;
    bool operator==(const Shown &) const = default;
};

// picking must not be null, and both controllers are held by reference, so they have to outlive
// the bar. m_picking reads m_deps, which works because the header declares m_deps first.
PlayerControlsBar::PlayerControlsBar(ControlsBarDeps deps, PlayerController &controller, QWidget *parent)
    : QWidget(parent), m_deps(std::move(deps)), m_controller(controller), m_picking(*m_deps.picking)
{
    // place() shows and hides this box and leaves the strip's own hidden flag alone, so rowRects()
    // can read from that flag whether there are clips.
    m_stripBox = new QWidget(this); // the strip shows itself only while it has clips
    m_strip = new RecordingChunkBalloons(m_stripBox);
    m_strip->installEventFilter(this);
    m_seek = new AbRepeatSeekBar(this);
    m_playback = new PlaybackRowView(controller, m_picking, this);
    m_practice = new PracticeRowView(controller, this);
    addVoiceTips(m_deps, *m_playback);
    if (m_deps.voiceTip) {
        using C = VoiceCommand;
        for (LoopMode mode : {LoopMode::none, LoopMode::one, LoopMode::all})
            m_deps.voiceTip(m_practice->loopButton(mode), {C::loopNone, C::loopOne, C::loopAll});
    }
    m_handle = new PracticeHandle(this);
    connect(m_seek, &AbRepeatSeekBar::seekRequested, &m_controller, &PlayerController::seekTo);
    connect(m_strip, &RecordingChunkBalloons::playFromRequested, this, [this](qint64 ms) {
        m_controller.seekTo(ms);
        m_controller.play();
    });
    connect(m_handle, &QAbstractButton::clicked, this, &PlayerControlsBar::practiceExpandToggled);
    connect(m_practice, &PracticeRowView::messageRequested, this, &PlayerControlsBar::messageRequested);
    if (m_deps.rubyMode)
        connect(m_deps.rubyMode, &RubyModeState::changed, this, &PlayerControlsBar::applyRubyMode);
    if (m_deps.adultMode)
        connect(m_deps.adultMode, &AdultModeState::changed, this, &PlayerControlsBar::applyRubyMode);
    applyRubyMode();
    setSizePolicy(rowSizePolicy());
    followControls(this, controller, m_picking, [this] { refresh(); });
    refresh();
    place();
}

// Defined where Shown is complete, because the unique_ptr has to delete it.
PlayerControlsBar::~PlayerControlsBar() = default;

void PlayerControlsBar::applyRubyMode() { m_practice->setRubyMode(shownRubyMode(m_deps.rubyMode, m_deps.adultMode)); }

void PlayerControlsBar::refresh()
{
    const PlayerState &s = m_controller.state();
    // Ahead of the comparison below, so that a mere position report moves the seek bar and leaves
    // the rows alone.
    showTimes(m_seek, s);
    // Flip's voice tip only where the spoken mirror works: not on a site video.
    const bool flipTip = s.video && !s.isYoutube();
    // The QPointer turns null with the deleted tip, so the next suitable video gets a new one.
    // Deleting null does nothing.
    if (!flipTip)
        delete m_flipTip.data();
    else if (!m_flipTip && m_deps.voiceTip)
        m_flipTip = m_deps.voiceTip(m_practice->flipButton(), {VoiceCommand::mirror});
    Shown next{PlaybackRowShown::of(s, m_picking.stage()), PracticeRowShown::of(s), s.video.has_value()};
    if (m_shown && *m_shown == next)
        return;
    ++m_rebuilds;
    const bool relayout = !m_shown || m_shown->hasVideo != next.hasVideo;
    m_shown = std::make_unique<Shown>(next);
    m_playback->setShown(next.playback);
    m_practice->setShown(next.practice);
    if (relayout) {
        updateGeometry();
        place();
    }
}

void PlayerControlsBar::setFlags(const ControlsBarFlags &flags)
{
    if (flags == m_flags)
        return;
    m_flags = flags;
    // The playback row needs these first: place() asks it for its height, which depends on both.
    m_playback->setDense(flags.dense);
    m_playback->setFitted(flags.fitPlaybackRow);
    m_handle->setExpanded(flags.practiceExpanded);
    updateGeometry();
    place();
}

// strip, seek bar, playback row, practice row, handle; null when not shown.
QList<QRect> PlayerControlsBar::rowRects(int width, int *height) const
{
    // One walk down the bar yields the rects and the total height. Regular, 800 wide, with no
    // strip and nothing collapsible: seek bar 0 to 32, playback row 38 to 118, practice row from
    // 124, and the height is 130 plus the practice row's own.
    const int gap = m_flags.dense ? 3 : 6;
    QList<QRect> out(5);
    int y = 0;
    // isHidden() and not isVisible(): a strip in a hidden box is not visible, so isVisible() would
    // keep the box hidden for good.
    if (m_flags.showRecordingStrip && m_shown && m_shown->hasVideo && !m_strip->isHidden()) {
        const int h = m_strip->sizeHint().height();
        out[0] = QRect(0, y, width, h);
        y += h;
    }
    out[1] = QRect(0, y, width, kSeekHeight);
    y += kSeekHeight + gap;
    const int playback = m_playback->heightForWidth(width);
    out[2] = QRect(0, y, width, playback);
    y += playback;
    const int practiceWidth = std::max(0, width - 24);
    if (!m_flags.practiceCollapsible || m_flags.practiceExpanded) {
        y += m_flags.practiceCollapsible ? 4 : gap;
        const int practice = m_practice->heightForWidth(practiceWidth);
        out[3] = QRect(12, y, practiceWidth, practice);
        y += practice;
    }
    if (m_flags.practiceCollapsible) {
        out[4] = QRect(0, y, width, kHandleHeight);
        y += kHandleHeight;
    } else {
        y += gap;
    }
    *height = y;
    return out;
}

int PlayerControlsBar::heightForWidth(int width) const
{
    int h = 0;
    rowRects(width, &h);
    return h;
}

void PlayerControlsBar::place()
{
    int h = 0;
    const QList<QRect> rects = rowRects(width(), &h);
    QWidget *const rows[5] = {m_stripBox, m_seek, m_playback, m_practice, m_handle};
    for (int i = 0; i < 5; ++i) {
        rows[i]->setVisible(!rects[i].isNull());
        if (!rects[i].isNull())
            rows[i]->setGeometry(rects[i]);
    }
    m_strip->setGeometry(QRect(QPoint(), rects[0].size()));
}

// The bar has no QLayout, so a child's updateGeometry() reaches it as a LayoutRequest and it has
// to arrange the rows itself.
bool PlayerControlsBar::event(QEvent *event)
{
    // A row's size changed (a new language, another reading-aid mode).
    if (event->type() == QEvent::LayoutRequest) {
        updateGeometry();
        place();
    }
    return QWidget::event(event);
}

// ShowToParent and HideToParent follow the strip's own flag even while its box is hidden, and
// arrive after the flag has changed, so rowRects() reads the new state. The strip still gets the
// event.
bool PlayerControlsBar::eventFilter(QObject *watched, QEvent *event)
{
    // The strip shows itself once it has clips and hides when they are gone.
    if (watched == m_strip && (event->type() == QEvent::ShowToParent || event->type() == QEvent::HideToParent)) {
        updateGeometry();
        place();
    }
    return QWidget::eventFilter(watched, event);
}

void PlayerControlsBar::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    place();
}

void PlayerControlsBar::paintEvent(QPaintEvent *)
{
    QPainter(this).fillRect(rect(), QColor(0x24, 0x1C, 0x14));
}

// Dense whatever the window's width. Of deps only picking is kept; it must not be null and has to
// outlive the bar, as must the controller.
MinimalControlsBar::MinimalControlsBar(ControlsBarDeps deps, PlayerController &controller, QWidget *parent)
    : QWidget(parent), m_controller(controller), m_picking(*deps.picking)
{
    m_seek = new AbRepeatSeekBar(this);
    m_playback = new PlaybackRowView(controller, m_picking, this);
    m_playback->setDense(true);
    addVoiceTips(deps, *m_playback);
    connect(m_seek, &AbRepeatSeekBar::seekRequested, &m_controller, &PlayerController::seekTo);
    setSizePolicy(rowSizePolicy());
    followControls(this, controller, m_picking, [this] { refresh(); });
    refresh();
}

void MinimalControlsBar::refresh()
{
    const PlayerState &s = m_controller.state();
    showTimes(m_seek, s);
    const PlaybackRowShown next = PlaybackRowShown::of(s, m_picking.stage());
    // The optional starts empty and equals no snapshot, so the first call draws the row.
    if (m_shown == next)
        return;
    ++m_rebuilds;
    m_shown = next;
    m_playback->setShown(next);
}

// resizeEvent() uses the same 4 between the rows. At 600 wide the dense playback row fits on one
// line and is 58 high: 32 + 4 + 58 = 94.
int MinimalControlsBar::heightForWidth(int width) const { return kSeekHeight + 4 + m_playback->heightForWidth(width); }

void MinimalControlsBar::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    m_seek->setGeometry(0, 0, width(), kSeekHeight);
    m_playback->setGeometry(0, kSeekHeight + 4, width(), m_playback->heightForWidth(width()));
}

void MinimalControlsBar::paintEvent(QPaintEvent *)
{
    QPainter(this).fillRect(rect(), QColor(0x24, 0x1C, 0x14, 204));
}
