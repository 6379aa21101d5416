/*
 * Paints the layers that lie over the player's picture: a countdown, a rest screen, note captions,
 * a download card, a tap hint and a layout switch. Outside code pushes values in through setters,
 * which store them and ask for a repaint or a new layout. The countdown and the captions use their
 * animations as clocks: each tick calls update(), and paintEvent() turns the elapsed time into a
 * pose. Translated texts are fetched through l10n() when a widget is shown, measured or painted,
 * so these widgets need a catalogue above them by then.
 */
#include "overlays.h"

#include "core/i18n/display_names.h"
#include "core/i18n/l10n.h"
#include "core/widgets/elided_label.h"

#include "core/icons/icon_views.h"
#include "core/labels/ruby_text_block.h"

#include <QEasingCurve>
#include <QMouseEvent>
#include "core/widgets/laid_out_button.h"
#include "core/widgets/make_label.h"

#include <QFontMetrics>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QHBoxLayout>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include <algorithm>
#include <cmath>

// Scale eases from 1.8 down to 0.8, while opacity stays full for the first 60 percent and then
// falls evenly to zero. Halfway the eased value is 0.875, so the scale is 0.925 at full opacity;
// at 80 percent opacity is 0.2 / 0.4 = 0.5. Times outside the duration are held at its ends.
CountdownPose CountdownPose::at(qint64 ms)
{
    const double t = std::clamp(double(ms) / kDurationMs, 0.0, 1.0);
    CountdownPose pose;
    pose.scale = 1.8 - 1.0 * QEasingCurve(QEasingCurve::OutCubic).valueForProgress(t);
    pose.opacity = t <= 0.6 ? 1.0 : (1.0 - t) / 0.4;
    return pose;
}

AbCountdownOverlay::AbCountdownOverlay(QWidget *parent) : QWidget(parent)
{
    // Touches and clicks pass through to what lies below.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    hide();
}

AbCountdownOverlay::~AbCountdownOverlay() = default;

// Gives -1 without a countdown. A finished animation is kept, so the time then stays at the end,
// where the number is fully faded.
int AbCountdownOverlay::popTimeMs() const { return m_pop ? m_pop->currentTime() : -1; }

// The caller may repeat a value freely: an equal one returns early and leaves the running pop
// alone. An empty value hides the overlay.
void AbCountdownOverlay::setCountdown(std::optional<int> seconds)
{
    if (seconds == m_value)
        return;
    m_value = seconds;
    delete m_pop;
    m_pop = nullptr;
    setVisible(m_value.has_value());
    if (m_value) {
        // A fresh number, a fresh pop.
        m_pop = new QVariantAnimation(this);
        m_pop->setStartValue(0);
        m_pop->setEndValue(CountdownPose::kDurationMs);
        m_pop->setDuration(CountdownPose::kDurationMs);
        connect(m_pop, &QVariantAnimation::valueChanged, this, [this] { update(); });
        m_pop->start();
    }
    update();
}

void AbCountdownOverlay::paintEvent(QPaintEvent *)
{
    if (!m_value)
        return;
    QPainter p(this);
    // Filled before opacity and scale are set, so the dimming keeps its strength over the whole
    // widget while the number shrinks and fades.
    p.fillRect(rect(), QColor(0, 0, 0, 138));
    const CountdownPose pose = this->pose();
    p.setRenderHint(QPainter::Antialiasing);
    p.setOpacity(pose.opacity);
    // With the origin in the centre, the scale works around the middle. The disc's radius of 60 is
    // thus drawn at 108 at the start and 48 at the end.
    p.translate(rect().center());
    p.scale(pose.scale, pose.scale);
    QColor fill(0xED, 0x7E, 0x0E);
    fill.setAlphaF(0.85);
    p.setBrush(fill);
    p.setPen(QPen(QColor(0xFF, 0x9C, 0x2A), 3));
    p.drawEllipse(QPointF(), 60, 60);
    QFont font = p.font();
    font.setBold(true);
    font.setPointSizeF(64);
    p.setFont(font);
    p.setPen(Qt::white);
    p.drawText(QRectF(-60, -60, 120, 120), Qt::AlignCenter, QString::number(*m_value));
}

RestOverlay::RestOverlay(QWidget *parent) : QWidget(parent)
{
    auto *column = new QVBoxLayout(this);
    column->addStretch();
    const auto big = [](QLabel *label, double points) {
        QFont f = label->font();
        f.setBold(true);
        f.setPointSizeF(points);
        label->setFont(f);
        label->setAlignment(Qt::AlignCenter);
        label->setStyleSheet(QStringLiteral("color: white;"));
    };
    m_title = new RubyLabel(Labels::lblRest, LabelTextStyle{32.0, QFont::Bold, QColor(Qt::white)}, this);
    column->addWidget(m_title, 0, Qt::AlignHCenter);
    column->addSpacing(16);
    m_seconds = new QLabel(this);
    big(m_seconds, 96);
    column->addWidget(m_seconds);
    column->addSpacing(24);
    // The button's word goes through the reading aid, in the family's language.
    m_next = new LaidOutButton(this);
    m_next->setObjectName(QStringLiteral("restNext"));
    // A dark gold, so that the white word reads on it.
    m_next->setStyleSheet(QStringLiteral("QPushButton { background: #A86E00; border-radius: 12px; }"));
    auto *row = new QHBoxLayout(m_next);
    row->setContentsMargins(20, 10, 24, 10);
    row->setSpacing(8);
    auto *icon = new PalvoIconView(PalvoIcon::skipNext, 32, true, false, m_next);
    // The icon and the word below let the mouse through, so that a press on either reaches the
    // button that holds them.
    icon->setAttribute(Qt::WA_TransparentForMouseEvents);
    row->addWidget(icon, 0, Qt::AlignVCenter);
    auto *word = new RubyLabel(Labels::lblNext, LabelTextStyle{22.0, QFont::Bold, QColor(Qt::white)}, m_next);
    word->setObjectName(QStringLiteral("restNextLabel"));
    word->setAttribute(Qt::WA_TransparentForMouseEvents);
    row->addWidget(word, 0, Qt::AlignVCenter);
    column->addWidget(m_next, 0, Qt::AlignHCenter);
    column->addStretch();
    // Kept as the base to which setTopClearance() adds.
    m_margins = column->contentsMargins();
    connect(m_next, &QPushButton::clicked, this, &RestOverlay::skipRequested);
}

void RestOverlay::setTopClearance(int pixels)
{
    if (pixels == m_topClearance)
        return;
    m_topClearance = pixels;
    // Adds to the original margins, not the current ones, so calls don't pile up: 40 and then 60
    // gives 60, not 100.
    layout()->setContentsMargins(m_margins + QMargins(0, pixels, 0, 0));
    fitSeconds();
}

void RestOverlay::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    fitSeconds();
}

void RestOverlay::fitSeconds()
{
    // The seconds give up size where the picture is short, so that the title and
    // the button stay inside it, below a bar lying over it: the room they leave,
    // measured at the largest size, decides.
    QFont f = m_seconds->font();
    // Starts from the full size again, so seconds that were shrunk earlier can grow back when
    // there is room.
    f.setPointSizeF(96);
    m_seconds->setFont(f);
    // The layout caches its sizes; without this the sums below could still come from the former
    // font.
    layout()->invalidate();
    const int label = m_seconds->minimumSizeHint().height();
    // The height of all but the seconds. The larger of minimum and preferred size is taken, so the
    // title and the button count with their full height.
    const int others = std::max(layout()->totalMinimumSize().height(), layout()->totalSizeHint().height()) - label;
    const int extra = label - QFontMetrics(f).height(); // the label's own margins
    // Goes down in steps of 4 points until the column fits, and stops at 28 even if it doesn't,
    // which also ends the loop. With 180 for the others, 4 extra and a height of 300, the digits
    // may be 116 pixels high.
    for (double points = 96;; points -= 4) {
        f.setPointSizeF(points);
        if (points <= 28 || others + extra + QFontMetrics(f).height() <= height())
            break;
    }
    m_seconds->setFont(f);
}

void RestOverlay::setRemaining(int seconds)
{
    m_seconds->setText(QString::number(seconds));
    // At zero there is nothing left to skip.
    m_next->setVisible(seconds > 0);
}

// Asks for the button's own hidden flag, so the answer holds even while the overlay itself is not
// on screen.
bool RestOverlay::nextShown() const { return !m_next->isHidden(); }

void RestOverlay::paintEvent(QPaintEvent *)
{
    QPainter(this).fillRect(rect(), QColor(0, 0, 0, 178));
}

// Needs the notes in ascending time order: searching from the end, the first one at or before the
// position is the latest, and it alone is considered. It counts for less than 5000 ms, so a note
// at 10000 is active from 10000 to 14999. Of two notes at the same time, the later in the list
// wins.
std::optional<VideoNote> activeNote(const QList<VideoNote> &notes, qint64 positionMs)
{
    for (auto it = notes.crbegin(); it != notes.crend(); ++it) {
        if (it->positionMs <= positionMs)
            return positionMs - it->positionMs < 5000 ? std::optional<VideoNote>(*it) : std::nullopt;
    }
    return std::nullopt;
}

// Rises into place while fading in: the drop begins at a quarter of the height and ends at zero.
// Halfway the opacity is 0.875 and the drop about 0.03.
CaptionPose CaptionPose::entering(qint64 ms)
{
    const double t = std::clamp(double(ms) / kDurationMs, 0.0, 1.0);
    const double e = QEasingCurve(QEasingCurve::OutCubic).valueForProgress(t);
    return {e, 0.25 * (1 - e)};
}

// The reverse way, slow at first: halfway the opacity is still 0.875, and at the end the bubble is
// invisible a quarter of the height lower.
CaptionPose CaptionPose::leaving(qint64 ms)
{
    const double t = std::clamp(double(ms) / kDurationMs, 0.0, 1.0);
    const double e = QEasingCurve(QEasingCurve::InCubic).valueForProgress(t);
    return {1 - e, 0.25 * e};
}

MemoTelopOverlay::MemoTelopOverlay(QWidget *parent) : QWidget(parent)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    m_switch = new QVariantAnimation(this);
    m_switch->setStartValue(0);
    m_switch->setEndValue(CaptionPose::kDurationMs);
    m_switch->setDuration(CaptionPose::kDurationMs);
    connect(m_switch, &QVariantAnimation::valueChanged, this, [this] { update(); });
    // The old note is let go when the switch has run out, and a last repaint puts the new one in
    // its resting pose.
    connect(m_switch, &QVariantAnimation::finished, this, [this] {
        m_leaving.reset();
        update();
    });
}

// Gives -1 when no switch is running, which paintEvent() takes as the sign for the resting pose.
int MemoTelopOverlay::switchTimeMs() const
{
    return m_switch->state() == QAbstractAnimation::Running ? m_switch->currentTime() : -1;
}

void MemoTelopOverlay::setNotes(std::optional<QList<VideoNote>> notes)
{
    m_notes = std::move(notes);
    refresh();
}

// Whole seconds make the caption change on second steps: a note at 10400 shows from second 11
// (11000) to second 15 (4600 ms after it) and is gone at 16.
void MemoTelopOverlay::setPositionSeconds(qint64 wholeSeconds)
{
    if (wholeSeconds == m_seconds)
        return;
    m_seconds = wholeSeconds;
    refresh();
}

void MemoTelopOverlay::refresh()
{
    std::optional<VideoNote> next = m_notes ? activeNote(*m_notes, m_seconds * 1000) : std::nullopt;
    const auto key = [](const std::optional<VideoNote> &n) { return n ? std::optional<qint64>(n->id) : std::nullopt; };
    // Compared by id, so a reloaded list with the same active note starts no animation; two empty
    // values count as equal too.
    if (key(next) == key(m_shown)) {
        // An edit of the shown note changes the bubble in place.
        if (next && next->body != m_shown->body) {
            m_shown = std::move(next);
            update();
        }
        return;
    }
    // Either side may be empty, for a caption that appears from nothing or goes without a
    // successor. If a switch is still running, the note then leaving is replaced at once.
    m_leaving = std::move(m_shown);
    m_shown = std::move(next);
    // start() does nothing on a running animation, so it is stopped first to begin at zero.
    // Stopping short of the end doesn't emit finished, so the note just put into m_leaving stays.
    m_switch->stop();
    m_switch->start();
    update();
}

void MemoTelopOverlay::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const int t = switchTimeMs();
    // The leaving bubble is painted first, so the entering one lies on top where they overlap.
    if (m_leaving && t >= 0)
        paintBubble(p, m_leaving->body, CaptionPose::leaving(t));
    if (m_shown)
        paintBubble(p, m_shown->body, t >= 0 ? CaptionPose::entering(t) : CaptionPose{});
}

QFont MemoTelopOverlay::captionFont() const
{
    QFont f = font();
    f.setBold(true);
    f.setPointSizeF(28);
    return f;
}

// The frame's 2 pixels plus a padding of 16 at the sides and 8 above and below; the 2 must match
// the inset in paintBubble().
QRect MemoTelopOverlay::textBox() const { return rect().adjusted(2 + 16, 2 + 8, -2 - 16, -2 - 8); }

// At most three lines, and never more than the bubble holds: a long note ends in "…".
QStringList MemoTelopOverlay::linesOf(const QString &body) const
{
    const QFont font = captionFont();
    const QRect box = textBox();
    // A box 100 high with a line spacing of 42 holds 2 lines. At least one line is kept however
    // low the box is, and the inner maximum guards against dividing by zero.
    const int fit = std::clamp(box.height() / std::max(1, QFontMetrics(font).lineSpacing()), 1, 3);
    QStringList lines = elidedLines(body.trimmed(), font, box.width(), fit);
    // Everything from the last permitted line on is joined and cut to one line. With room for 2
    // and 4 lines returned, the first stays and the other three become the second.
    if (lines.size() > fit) {
        const QString rest = QStringList(lines.mid(fit - 1)).join(QLatin1Char(' '));
        lines = lines.mid(0, fit - 1);
        lines << elidedLines(rest + QChar(0x2026), font, box.width(), 1);
    }
    return lines;
}

void MemoTelopOverlay::paintBubble(QPainter &p, const QString &body, const CaptionPose &pose)
{
    // Opacity and offset must not carry over to the second bubble painted with the same painter.
    p.save();
    p.setOpacity(pose.opacity);
    // The drop is a share of the height: 0.25 on a widget 200 high moves the bubble down by 50.
    p.translate(0, pose.drop * height());
    p.setFont(captionFont());
    const QRectF box = rect().adjusted(2, 2, -2, -2);
    p.setBrush(QColor(0, 0, 0, 178));
    p.setPen(QPen(QColor(0xFF, 0xD4, 0x3B), 2));
    p.drawRoundedRect(box, 16, 16);
    p.setPen(Qt::white);
    p.drawText(textBox(), Qt::AlignCenter, linesOf(body).join(QLatin1Char('\n')));
    p.restore();
}

// Empty while the total is unknown, which makes the ring spin instead of showing a share.
std::optional<double> FetchActivity::ratio() const
{
    if (bytesTotal < 1)
        return std::nullopt;
    return std::clamp(double(bytesReceived) / double(bytesTotal), 0.0, 1.0);
}

// Estimates from the average rate since the start: 2,000,000 of 10,000,000 bytes in 4000 ms is
// 500,000 a second, so 16 seconds are left. There is no estimate before the size is known, bytes
// have come in and half a second has passed.
std::optional<int> FetchCountdown::secondsLeft(qint64 received, qint64 total, qint64 elapsedMs)
{
    if (total <= 0 || received <= 0 || elapsedMs < 500)
        return std::nullopt;
    const double rate = double(received) / (double(elapsedMs) / 1000.0);
    if (rate <= 0)
        return std::nullopt;
    int seconds = std::max(0, int(std::ceil(double(total - received) / rate)));
    // The number shown doesn't go back up when the download slows; it waits until the estimate
    // falls below it.
    if (m_last)
        seconds = std::min(seconds, *m_last);
    m_last = seconds;
    return seconds;
}

namespace {

// 44 points: the share done, or a spinning arc while the size is unknown.
class ProgressRing : public QWidget
{
public:
    explicit ProgressRing(QWidget *parent) : QWidget(parent), m_spin(new QVariantAnimation(this))
    {
        setFixedSize(44, 44);
        m_spin->setStartValue(0.0);
        m_spin->setEndValue(360.0);
        m_spin->setDuration(1000);
        m_spin->setLoopCount(-1);
        connect(m_spin, &QVariantAnimation::valueChanged, this, [this] { update(); });
    }
    void setValue(std::optional<double> value)
    {
        m_value = value;
        // A hidden ring isn't started here, since showEvent() does that once it appears;
        // hideEvent() stops the ticking again.
        if (!value && isVisible())
            m_spin->start();
        else if (value)
            m_spin->stop();
        update();
    }

protected:
    void showEvent(QShowEvent *) override
    {
        if (!m_value)
            m_spin->start();
    }
    void hideEvent(QHideEvent *) override { m_spin->stop(); }
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF box = QRectF(rect()).adjusted(3, 3, -3, -3);
        p.setPen(QPen(QColor(255, 255, 255, 40), 4));
        p.drawEllipse(box);
        p.setPen(QPen(QColor(0xFF, 0x9C, 0x2A), 4, Qt::SolidLine, Qt::RoundCap));
        // Qt counts arcs in sixteenths of a degree, anticlockwise from three o'clock. Starting at
        // 90 * 16 with a negative sweep therefore fills clockwise from the top: 0.25 sweeps -1440,
        // a quarter turn.
        if (m_value)
            p.drawArc(box, 90 * 16, -int(*m_value * 360 * 16));
        else
            p.drawArc(box, int(90 - m_spin->currentValue().toDouble()) * 16, -90 * 16);
    }

private:
    std::optional<double> m_value;
    QVariantAnimation *m_spin;
};

} // namespace

FetchingOverlay::FetchingOverlay(std::function<qint64()> nowMs, QWidget *parent)
    : QWidget(parent), m_nowMs(std::move(nowMs))
{
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(12);
    m_ring = new ProgressRing(this);
    column->addWidget(m_ring, 0, Qt::AlignHCenter);
    m_title = makeLabel(this, {}, {.style = QStringLiteral("color: rgba(255,255,255,255);"), .align = Qt::AlignCenter, .points = 17, .weight = QFont::Bold});
    column->addWidget(m_title);
    m_seconds = makeLabel(this, {}, {.style = QStringLiteral("color: rgba(255,255,255,178);"), .align = Qt::AlignCenter, .points = 14, .weight = QFont::Normal});
    m_seconds->hide();
    column->addWidget(m_seconds);
}

void FetchingOverlay::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::LanguageChange)
        readTexts();
}

// Read when shown: built before the page is mounted, no catalogue lies above it yet.
void FetchingOverlay::readTexts()
{
    m_title->setText(l10n(this).dl19());
    estimate();
}

void FetchingOverlay::showEvent(QShowEvent *)
{
    m_title->setText(l10n(this).dl19());
    // The clock starts at the first showing and isn't reset by later ones, so time spent hidden in
    // between counts towards the rate.
    if (!m_countdown) {
        m_countdown.emplace();
        m_shownAtMs = m_nowMs();
    }
    estimate();
}

void FetchingOverlay::setActivity(const FetchActivity &activity)
{
    m_activity = activity;
    // The constructor creates m_ring as a ProgressRing, which this cast relies on.
    static_cast<ProgressRing *>(m_ring)->setValue(activity.ratio());
    estimate();
}

void FetchingOverlay::estimate()
{
    if (!m_countdown)
        return; // not shown yet
    const std::optional<int> left =
        m_countdown->secondsLeft(m_activity.bytesReceived, m_activity.bytesTotal, m_nowMs() - m_shownAtMs);
    // Without a new estimate the last text stays; the label is hidden as long as it has had none.
    if (left)
        m_seconds->setText(countedText(l10n(this), *left, &AppLocalizations::dl12one, &AppLocalizations::dl12));
    m_seconds->setVisible(!m_seconds->text().isEmpty());
}

QString FetchingOverlay::titleText() const { return m_title->text(); }

QString FetchingOverlay::secondsText() const { return m_seconds->isHidden() ? QString() : m_seconds->text(); }

// Caps the width at 380, while the height limit is too large to matter for the card.
QSize FetchingOverlay::sizeHint() const { return QWidget::sizeHint().boundedTo(QSize(380, 10'000)); }

void FetchingOverlay::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setBrush(QColor(0, 0, 0, 209));
    p.setPen(QPen(QColor(255, 255, 255, 60), 1));
    // Half a pixel inwards puts the one-pixel outline on pixel centres, so it stays sharp and
    // inside the widget.
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 16, 16);
}

TapHint::TapHint(QWidget *parent) : QWidget(parent) { setAttribute(Qt::WA_TransparentForMouseEvents); }

QString TapHint::text() const { return l10n(this).ui114(); }

static QFont hintFont(QFont f)
{
    f.setPointSizeF(11);
    return f;
}

QSize TapHint::sizeHint() const
{
    const QFontMetrics m(hintFont(font()));
    // Left margin, icon, gap, text and right margin. The first three add up to 26, where
    // paintEvent() starts the text, so the two must change together.
    return {8 + 14 + 4 + m.horizontalAdvance(text()) + 10, std::max(14, m.height()) + 10};
}

void TapHint::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0, 0, 0, 138));
    p.drawRoundedRect(QRectF(rect()), 10, 10);
    paintPalvoIcon(p, QRectF(8, (height() - 14) / 2.0, 14, 14), PalvoIcon::tapTempo, true, false);
    p.setFont(hintFont(font()));
    p.setPen(QColor(255, 255, 255, 97));
    p.drawText(QRectF(26, 0, width() - 26, height()), Qt::AlignVCenter | Qt::AlignLeft, text());
}

LayoutModeToggle::LayoutModeToggle(QWidget *parent) : QWidget(parent) { setCursor(Qt::PointingHandCursor); }

void LayoutModeToggle::setOverlayMode(bool overlay)
{
    if (overlay == m_overlay)
        return;
    m_overlay = overlay;
    // The two modes have different texts and so different widths; the layout has to ask for the
    // size again.
    updateGeometry();
    update();
}

QString LayoutModeToggle::text() const
{
    const AppLocalizations &t = l10n(this);
    return m_overlay ? t.ui103() : t.ui102();
}

static QFont toggleFont(QFont f)
{
    f.setPointSizeF(15);
    f.setBold(true);
    return f;
}

QSize LayoutModeToggle::sizeHint() const
{
    const QFontMetrics m(toggleFont(font()));
    // 16 + 30 + 8 is the 54 at which paintEvent() begins the text; the last 18 is the right
    // margin.
    return {16 + 30 + 8 + m.horizontalAdvance(text()) + 18, 48};
}

void LayoutModeToggle::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0, 0, 0, 184));
    // Half the height as radius gives fully round ends.
    p.drawRoundedRect(QRectF(rect()), height() / 2.0, height() / 2.0);
    paintPalvoIcon(p, QRectF(16, (height() - 30) / 2.0, 30, 30), m_overlay ? PalvoIcon::grid : PalvoIcon::pip, true,
                   false);
    p.setFont(toggleFont(font()));
    p.setPen(Qt::white);
    p.drawText(QRectF(54, 0, width() - 54, height()), Qt::AlignVCenter | Qt::AlignLeft, text());
}

// Kept here: a press on the toggle is not a tap on the picture.
void LayoutModeToggle::mousePressEvent(QMouseEvent *event) { event->accept(); }

void LayoutModeToggle::mouseReleaseEvent(QMouseEvent *event)
{
    // Releasing outside the button cancels the press, as with an ordinary button. The release
    // arrives here because the press was accepted.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        Q_EMIT toggleRequested();
}
