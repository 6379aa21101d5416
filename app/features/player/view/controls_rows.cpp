/*
 * Lays out and runs the two rows of controls that the bars are built from. Each row keeps the last
 * snapshot it was given: setShown() ignores an equal one, else apply() updates the values and
 * retranslate() the texts and whatever else hangs on the stage or the kind of video. Clicks go to
 * the controllers and not into the snapshot, so a button changes its look once the new state comes
 * back. The rows have no QLayout of their own; place() sets the geometry, by the same numbers that
 * heightForWidth() reports.
 */
#include "controls_rows.h"

#include "core/icons/icon_views.h"
#include "core/labels/label_text.h"
#include "core/motion/tap_bounce.h"
#include "features/player/model/player_controller.h"
#include "features/player/view/control_buttons.h"
#include "features/player/view/controls_bar.h"
#include "features/player/view/speed_slider.h"
#include "core/i18n/l10n.h"
#include "core/widgets/make_label.h"

#include <QComboBox>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>

#include <algorithm>

namespace {

struct RowSizes
{
    double nav, play, centre, gapAfterCentre, pad, closing;
};

RowSizes rowSizes(bool dense)
{
    // 322 and 408 must equal the centre widths in ControlsLayout::playbackRow(), which picks one
    // line or two.
    return dense ? RowSizes{50, 58, 322, 6, 2, 2} : RowSizes{68, 80, 408, 10, 4, 4};
}

constexpr double kSliderLine = 44; // speed and volume line height
constexpr double kSideInset = 12;  // speed and volume from the row's ends
constexpr int kFlipReasonMs = 3000;

QWidget *thinDivider(QWidget *parent, int alpha)
{
    auto *d = new QWidget(parent);
    d->setAttribute(Qt::WA_StyledBackground);
    d->setStyleSheet(QStringLiteral("background: rgba(255,255,255,%1);").arg(alpha));
    return d;
}

// The rest lengths' drop-down on the bar's dark slab, its arrow drawn in white.
class RestBox : public QComboBox
{
public:
    // The style removes the theme's arrow, which paintEvent() replaces. The padding of 26 on the
    // right keeps the text clear of it: the arrow starts 24 from the edge.
    explicit RestBox(QWidget *parent) : QComboBox(parent)
    {
        setStyleSheet(QStringLiteral(
            "QComboBox { background: #3A2E22; color: white; border: none; border-radius: 10px;"
            " padding: 4px 26px 4px 10px; font-weight: 600; min-height: 28px; }"
            "QComboBox::drop-down { border: none; width: 22px; }"
            "QComboBox::down-arrow { image: none; }"
            "QComboBox QAbstractItemView { background: #3A2E22; color: white; selection-background-color: #FF9C2A;"
            " selection-color: white; }"));
    }

protected:
    void paintEvent(QPaintEvent *event) override
    {
        QComboBox::paintEvent(event);
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        paintPalvoLineIcon(p, QRectF(width() - 24, (height() - 18) / 2.0, 18, 18), PalvoLineIcon::expandMore,
                           QColor(255, 255, 255, 200));
    }
};

} // namespace

PlaybackRowShown PlaybackRowShown::of(const PlayerState &state, AbPickStage stage)
{
    // The playing position is not part of this, so snapshots taken during plain playback compare
    // equal and the row is not redrawn.
    return {showsPauseIcon(state), stage, state.speed, state.volume};
}

QSizePolicy rowSizePolicy()
{
    // Fixed keeps a layout from stretching the row, and the flag makes it ask heightForWidth(),
    // since a row's height changes when it breaks into lines. Both bars use this policy too.
    QSizePolicy p(QSizePolicy::Preferred, QSizePolicy::Fixed);
    p.setHeightForWidth(true);
    return p;
}

PlaybackRowView::PlaybackRowView(PlayerController &controller, AbPickController &picking, QWidget *parent)
    : QWidget(parent), m_controller(controller), m_picking(picking)
{
    using Kind = ControlButton::Kind;
    m_restart = new ControlButton(Kind::navigation, PalvoIcon::restart, this);
    m_restart->setObjectName(QStringLiteral("restartButton"));
    m_back = new ControlButton(Kind::navigation, PalvoIcon::replay10, this);
    m_play = new ControlButton(Kind::playPause, PalvoIcon::play, this);
    m_play->setObjectName(QStringLiteral("playButton"));
    m_forward = new ControlButton(Kind::navigation, PalvoIcon::forward10, this);
    m_divider = thinDivider(this, 46);
    m_ab = new ControlButton(Kind::ab, PalvoIcon::abStart, this);
    m_ab->setObjectName(QStringLiteral("abButton"));
    m_speed = new SpeedSlider(this);
    m_speed->setObjectName(QStringLiteral("speedSlider"));
    m_volume = new PlayerVolumeControl(this);

    connect(m_restart, &QAbstractButton::clicked, &m_controller, &PlayerController::seekToStart);
    connect(m_back, &QAbstractButton::clicked, this, [this] { m_controller.seekRelative(-10'000); });
    connect(m_play, &QAbstractButton::clicked, &m_controller, &PlayerController::togglePlay);
    connect(m_forward, &QAbstractButton::clicked, this, [this] { m_controller.seekRelative(10'000); });
    // The action comes from the stage on display, through the same forStage() that retranslate()
    // uses for the label, so a click does what the button says.
    connect(m_ab, &QAbstractButton::clicked, this, [this] {
        switch (AbButton::forStage(m_shown.stage).action) {
        case AbButton::Action::pickStart: m_picking.pickStart(); break;
        case AbButton::Action::pickEnd: m_picking.pickEnd(); break;
        case AbButton::Action::cancel: m_picking.cancel(); break;
        }
    });
    connect(m_speed, &SpeedSlider::speedRequested, &m_controller, &PlayerController::setSpeed);
    connect(m_volume, &PlayerVolumeControl::volumeRequested, &m_controller, &PlayerController::setVolume);

    setSizePolicy(rowSizePolicy());
    // Draws the default snapshot. setShown() skips an equal one, so a state that matches the
    // defaults would otherwise leave the buttons without labels.
    retranslate();
    apply();
}

void PlaybackRowView::setShown(const PlaybackRowShown &shown)
{
    if (shown == m_shown)
        return;
    // Compared before m_shown is overwritten. The A/B button's icon, label and colour are set in
    // retranslate(), so a new stage needs that call as well.
    const bool stageChanged = shown.stage != m_shown.stage;
    m_shown = shown;
    apply();
    if (stageChanged)
        retranslate();
}

void PlaybackRowView::apply()
{
    m_play->setPalvoIcon(m_shown.pauseIcon ? PalvoIcon::pause : PalvoIcon::play);
    m_speed->setSpeed(m_shown.speed);
    m_volume->setVolume(m_shown.volume);
}

void PlaybackRowView::retranslate()
{
    const AppLocalizations &t = l10n(this);
    m_restart->setLabel(t.ui119());
    m_back->setLabel(t.ui118());
    m_forward->setLabel(t.ui117());
    const AbButton ab = AbButton::forStage(m_shown.stage);
    switch (ab.action) {
    case AbButton::Action::pickStart:
        m_ab->setPalvoIcon(PalvoIcon::abStart);
        m_ab->setLabel(t.lblFromHere());
        m_ab->setSlabColor(QColor(0x3B, 0x93, 0xDB));
        break;
    case AbButton::Action::pickEnd:
        m_ab->setPalvoIcon(PalvoIcon::abEnd);
        m_ab->setLabel(t.lblToHere());
        m_ab->setSlabColor(QColor(0x4D, 0xAB, 0xF7));
        break;
    case AbButton::Action::cancel:
        m_ab->setPalvoIcon(PalvoIcon::close);
        m_ab->setLabel(t.cancelAction());
        m_ab->setSlabColor(QColor(0x3A, 0x2E, 0x22));
        break;
    }
    m_ab->setPulsing(ab.pulsing);
}

void PlaybackRowView::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::LanguageChange)
        retranslate();
}

void PlaybackRowView::setDense(bool dense)
{
    if (dense == m_dense)
        return;
    m_dense = dense;
    updateGeometry();
    place();
}

void PlaybackRowView::setFitted(bool fitted)
{
    if (fitted == m_fitted)
        return;
    m_fitted = fitted;
    updateGeometry();
    place();
}

double PlaybackRowView::scaleFor(double width) const
{
    const RowSizes s = rowSizes(m_dense);
    // Shrinks the button group and never enlarges it: fitted at 360 regular, 360 / 408 = 0.88
    // turns the 68 point buttons into 60. Without fitting, or before the row has a width, the
    // scale is 1.
    return m_fitted && width > 0 ? std::min(1.0, width / s.centre) : 1.0;
}

bool PlaybackRowView::sideBySide() const { return ControlsLayout::playbackRow(width(), m_dense).oneRow; }

int PlaybackRowView::heightForWidth(int width) const
{
    const RowSizes s = rowSizes(m_dense);
    const double play = s.play * scaleFor(width);
    if (ControlsLayout::playbackRow(width, m_dense).oneRow)
        return qCeil(play);
    // Regular at 500 wide: 80 + 10 + 4 + 44 + 4 + 4 = 146. Fitted at 360, the play button shrinks
    // to 70.6 while the slider line keeps its height: 70.6 + 66 = 136.6, rounded up to 137. On one
    // line the play button is the tallest part, so its side is the height.
    return qCeil(play + s.gapAfterCentre + s.pad + kSliderLine + s.pad + s.closing);
}

void PlaybackRowView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    place();
}

void PlaybackRowView::place()
{
    const RowSizes s = rowSizes(m_dense);
    const double w = width();
    const double k = scaleFor(w);
    const double nav = s.nav * k, play = s.play * k;
    const ControlsLayout::PlaybackRow row = ControlsLayout::playbackRow(w, m_dense);

    // The centre group: restart, -10, play, +10, divider, A/B.
    const double groupWidth = 4 * nav + play + (5 + 7 + 7 + 10 + 1 + 10) * k;
    // The gaps add up to 40, so the regular group is 4 * 68 + 80 + 40 = 392 wide and starts at
    // (800 - 392) / 2 = 204 in a row of 800.
    double x = (w - groupWidth) / 2;
    const double mid = play / 2;
    // Places a button and moves x past it, so the calls below must stay in screen order. The
    // widget that bounce() returns is what moves, centred on the play button's middle.
    const auto put = [&](ControlButton *b, double side, double gapAfter) {
        b->setSide(side);
        b->bounce()->move(int(x), int(mid - side / 2));
        x += side + gapAfter * k;
    };
    put(m_restart, nav, 5);
    put(m_back, nav, 7);
    put(m_play, play, 7);
    put(m_forward, nav, 10);
    m_divider->setGeometry(QRectF(x, mid - 0.35 * nav, 1, 0.7 * nav).toRect());
    x += (1 + 10) * k;
    put(m_ab, nav, 0);

    // Speed and volume keep off the window's edges, as the practice row does.
    if (row.oneRow) {
        // At 800 regular the boxes are 188 wide: speed runs from 12 to 200 and volume from 600 to
        // 788, which leaves 4 on either side of the group at 204 to 596.
        const int h = int(kSliderLine);
        m_speed->setGeometry(QRectF(kSideInset, mid - h / 2.0, row.sideBox, h).toRect());
        m_volume->setGeometry(QRectF(w - kSideInset - row.sideBox, mid - h / 2.0, row.sideBox, h).toRect());
    } else {
        const double top = play + s.gapAfterCentre + s.pad;
        // Two equal halves with 16 between them: at 500 wide, (500 - 24 - 16) / 2 = 230, so speed
        // covers 12 to 242 and volume 258 to 488.
        const double half = std::max(0.0, (w - 2 * kSideInset - 16) / 2);
        m_speed->setGeometry(QRectF(kSideInset, top, half, kSliderLine).toRect());
        m_volume->setGeometry(QRectF(kSideInset + half + 16, top, half, kSliderLine).toRect());
    }
}

PracticeRowShown PracticeRowShown::of(const PlayerState &state)
{
    return {state.loopMode, state.restSeconds, state.mirrored, state.rotation, state.isYoutube()};
}

PracticeRowView::PracticeRowView(PlayerController &controller, QWidget *parent) : QWidget(parent), m_controller(controller)
{
    const auto groupLabel = [](QWidget *parent) {
        return makeLabel(parent, {}, {.style = QStringLiteral("color: rgba(255,255,255,138);"), .wrap = false, .format = Qt::AutoText, .points = 10});
    };
    // A unit is a widget with its own layout and no margins, so its size hint is the bare content;
    // unitRects() arranges the three units by these hints.
    const auto unit = [](QWidget *parent) {
        auto *u = new QWidget(parent);
        auto *row = new QHBoxLayout(u);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(6);
        return std::pair{u, row};
    };

    auto [loopUnit, loopRow] = unit(this);
    m_loopUnit = loopUnit;
    loopRow->addWidget(new PalvoIconView(PalvoIcon::loopAll, 18, true));
    m_loopLabel = groupLabel(m_loopUnit);
    loopRow->addWidget(m_loopLabel);
    // Both lists follow the order of LoopMode, because loopButton() and apply() use int(mode) as
    // the index into m_loop.
    const PalvoIcon loopIcons[3] = {PalvoIcon::loopNone, PalvoIcon::loopOne, PalvoIcon::loopAll};
    const LoopMode modes[3] = {LoopMode::none, LoopMode::one, LoopMode::all};
    for (int i = 0; i < 3; ++i) {
        m_loop[i] = new PillButton(loopIcons[i], m_loopUnit);
        loopRow->addWidget(m_loop[i]->bounce());
        const LoopMode mode = modes[i];
        connect(m_loop[i], &PillButton::triggered, this, [this, mode] { m_controller.setLoopMode(mode); });
    }

    auto [restUnit, restRow] = unit(this);
    m_restUnit = restUnit;
    restRow->addWidget(new PalvoIconView(PalvoIcon::rest, 18, true));
    m_restLabel = groupLabel(m_restUnit);
    restRow->addWidget(m_restLabel);
    m_rest = new RestBox(m_restUnit);
    m_rest->setObjectName(QStringLiteral("restSeconds"));
    m_rest->setFocusPolicy(Qt::NoFocus);
    restRow->addWidget(m_rest);
    // activated comes from a user's choice and not from setCurrentIndex(), so showing a state does
    // not write it back. The seconds are stored as item data, independent of the translated text.
    connect(m_rest, &QComboBox::activated, this, [this](int index) {
        m_controller.setRestSeconds(m_rest->itemData(index).toInt());
    });

    auto [turnUnit, turnRow] = unit(this);
    m_turnUnit = turnUnit;
    turnRow->setSpacing(4);
    m_flip = new PillButton(PalvoIcon::mirror, m_turnUnit);
    m_flip->setObjectName(QStringLiteral("flipButton"));
    m_rotate = new PillButton(PalvoIcon::rotate, m_turnUnit);
    turnRow->addWidget(m_flip->bounce());
    turnRow->addWidget(m_rotate->bounce());
    connect(m_flip, &PillButton::triggered, &m_controller, &PlayerController::toggleMirror);
    connect(m_rotate, &PillButton::triggered, &m_controller, &PlayerController::rotateQuarter);
    for (PillButton *b : {m_flip, m_rotate})
        connect(b, &PillButton::reasonRequested, this,
                [this](const QString &reason) { Q_EMIT messageRequested(reason, kFlipReasonMs); });

    m_divider = thinDivider(this, 31);

    setSizePolicy(rowSizePolicy());
    // retranslate() also calls place(), so the units and the divider have to exist by now.
    retranslate();
    apply();
}

PillButton *PracticeRowView::loopButton(LoopMode mode) const { return m_loop[int(mode)]; }

void PracticeRowView::setRubyMode(RubyMode mode)
{
    if (mode == m_mode)
        return;
    m_mode = mode;
    retranslate();
}

void PracticeRowView::retranslate()
{
    const AppLocalizations &t = l10n(this);
    const auto label = [this](const Label &l) { return resolveLabelText(this, l, m_mode); };
    m_loopLabel->setText(label(Labels::lblLoop));
    m_restLabel->setText(label(Labels::lblRest));
    m_loop[0]->setText(label(Labels::lblLoopNone));
    m_loop[1]->setText(label(Labels::lblLoopOne));
    m_loop[2]->setText(label(Labels::lblLoopAll));
    m_flip->setText(label(Labels::lblMirror));
    m_rotate->setText(label(Labels::lblRotate));
    {
        // Refilling moves the current index, so signals are held back meanwhile. Items are added
        // in the order of restChoices(), which makes a position in that list an index in the box:
        // 10 seconds is index 3.
        const QSignalBlocker quiet(m_rest);
        m_rest->clear();
        for (int seconds : restChoices())
            m_rest->addItem(seconds == 0 ? label(Labels::lblLoopNone) : t.gx29(QString::number(seconds)), seconds);
        m_rest->setCurrentIndex(int(restChoices().indexOf(restChoiceShown(m_shown.restSeconds))));
    }
    m_flip->setUnavailableReason(m_shown.siteVideo ? t.ui116() : QString());
    m_rotate->setUnavailableReason(m_shown.siteVideo ? t.ui115() : QString());
    // New texts mean new widths. The pills report theirs first, because place() reads the units'
    // size hints to choose between one line and several.
    for (PillButton *b : {m_loop[0], m_loop[1], m_loop[2], m_flip, m_rotate})
        b->updateGeometry();
    updateGeometry();
    place();
}

void PracticeRowView::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::LanguageChange)
        retranslate();
}

void PracticeRowView::setShown(const PracticeRowShown &shown)
{
    if (shown == m_shown)
        return;
    // The reasons on the flip and rotate pills are set in retranslate(), so a change of siteVideo
    // needs it too.
    const bool siteChanged = shown.siteVideo != m_shown.siteVideo;
    m_shown = shown;
    apply();
    if (siteChanged)
        retranslate();
}

void PracticeRowView::apply()
{
    for (int i = 0; i < 3; ++i)
        m_loop[i]->setActive(int(m_shown.loopMode) == i);
    {
        const QSignalBlocker quiet(m_rest);
        m_rest->setCurrentIndex(int(restChoices().indexOf(restChoiceShown(m_shown.restSeconds))));
    }
    m_flip->setActive(m_shown.mirrored);
    m_rotate->setActive(m_shown.rotation != 0);
}

// Answers for the last place(), which shows the divider in the one-line arrangement only.
// isHidden() holds even while the row itself is not on screen.
bool PracticeRowView::oneLine() const { return !m_divider->isHidden(); }

QList<QRect> PracticeRowView::unitRects(int width, int *height) const
{
    const QSize loop = m_loopUnit->sizeHint(), rest = m_restUnit->sizeHint(), turn = m_turnUnit->sizeHint();
    QList<QRect> out; // loop, rest, turn, divider
    // One line from 420 points, as long as the groups fit there without overlapping.
    if (ControlsLayout::practiceRowOneLine(width) && loop.width() + rest.width() + 17 + turn.width() <= width) {
        const int h = std::max({loop.height(), rest.height(), turn.height(), 24});
        // Filled from the right, with 8 + 1 + 8 = 17 for the divider and its margins; loop stays
        // at the left edge. With units 250, 130 and 120 wide in a row of 600, turn starts at 480,
        // the divider at 471 and rest at 333.
        int x = width - turn.width();
        const QRect turnRect(x, (h - turn.height()) / 2, turn.width(), turn.height());
        x -= 8 + 1;
        const QRect divider(x, (h - 24) / 2, 1, 24);
        x -= 8 + rest.width();
        out = {QRect(0, (h - loop.height()) / 2, loop.width(), loop.height()),
               QRect(x, (h - rest.height()) / 2, rest.width(), rest.height()), turnRect, divider};
        *height = h;
        return out;
    }
    // Wrap the three units, each line centred: 10 between units, 6 between lines.
    const QList<QSize> sizes{loop, rest, turn};
    QList<QList<int>> lines{{}};
    int lineWidth = 0;
    for (int i = 0; i < sizes.size(); ++i) {
        // An empty line takes any unit, so one wider than the row still gets a line of its own.
        // With the same units in a row of 300, rest needs 250 + 10 + 130 = 390 and opens a second
        // line; turn needs 130 + 10 + 120 = 260 and stays on it.
        const int need = lines.last().isEmpty() ? sizes[i].width() : lineWidth + 10 + sizes[i].width();
        if (!lines.last().isEmpty() && need > width) {
            lines.append(QList<int>());
            lineWidth = sizes[i].width();
        } else {
            lineWidth = need;
        }
        lines.last().append(i);
    }
    // The divider stays null here, which makes place() hide it.
    out = {QRect(), QRect(), QRect(), QRect()};
    int y = 0;
    for (const QList<int> &line : lines) {
        // Starting at -10 cancels the gap counted before the first unit: 130 and 120 give 260, so
        // that line starts at (300 - 260) / 2 = 20.
        int w = -10, h = 0;
        for (int i : line) {
            w += 10 + sizes[i].width();
            h = std::max(h, sizes[i].height());
        }
        int x = (width - w) / 2;
        for (int i : line) {
            out[i] = QRect(x, y + (h - sizes[i].height()) / 2, sizes[i].width(), sizes[i].height());
            x += sizes[i].width() + 10;
        }
        y += h + 6;
    }
    *height = y - 6;
    return out;
}

int PracticeRowView::heightForWidth(int width) const
{
    int h = 0;
    unitRects(width, &h);
    return h;
}

void PracticeRowView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    place();
}

void PracticeRowView::place()
{
    int h = 0;
    const QList<QRect> rects = unitRects(width(), &h);
    m_loopUnit->setGeometry(rects[0]);
    m_restUnit->setGeometry(rects[1]);
    m_turnUnit->setGeometry(rects[2]);
    // oneLine() takes its answer from this visibility, so it has to follow the rect.
    m_divider->setVisible(!rects[3].isNull());
    m_divider->setGeometry(rects[3]);
}
