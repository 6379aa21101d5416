/*
 * Runs a tapping session on the player controller from a full-screen sheet with a tapping page and
 * a result page. The session begins in a posted callback, a press on the pad records a tap, and
 * confirm asks for the result; m_result then decides which page refresh shows. The close button,
 * Escape and the closing of the window go through cancel, while finish emits closed at most once.
 * A sheet destroyed before finish cancels the session itself.
 */
#include "tap_sync_sheet.h"

#include "core/icons/icon_views.h"

#include "features/player/model/player_controller.h"

#include "core/i18n/l10n.h"
#include "core/time/clock.h"
#include "core/widgets/sheet.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// A duration below 1 counts as 1, so nothing divides by zero; with a duration of 0, a time of 0
// maps to the left end and a later one to the right.
double tapFraction(qint64 ms, qint64 durationMs)
{
    return std::clamp(double(ms) / double(std::max<qint64>(1, durationMs)), 0.0, 1.0);
}

// The strip of taps under the guide.
class TapMarkers : public QWidget
{
public:
    TapMarkers(PlayerController &c, QWidget *parent) : QWidget(parent), m_c(c) { setFixedHeight(32); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        // Reads the controller at each paint and keeps no copy, so a change of position or taps
        // shows only after update is called on the strip; onState and refresh do that.
        const PlayerState &s = m_c.state();
        const double w = width();
        p.fillRect(QRectF(0, height() / 2.0 - 1, w, 2), QColor(255, 255, 255, 38));
        p.fillRect(QRectF(TapStrip::playheadLeft(s.position, s.duration, w), 0, 2, height()), QColor(0x69, 0xF0, 0xAE));
        for (qint64 tap : m_c.tapSyncRecord())
            p.fillRect(QRectF(TapStrip::markerLeft(tap, s.duration, w), (height() - 16) / 2.0, 12, 16),
                       QColor(0xFF, 0xEB, 0x3B));
    }

private:
    PlayerController &m_c;
};

} // namespace

// Takes off half the line's width of 2 to centre it on its time: 30,000 of 120,000 ms in a width
// of 400 gives 100 - 1 = 99.
double TapStrip::playheadLeft(qint64 positionMs, qint64 durationMs, double width)
{
    return tapFraction(positionMs, durationMs) * width - 1;
}

// Takes off half of the marker's 12, so a tap at that same time gives 94.
double TapStrip::markerLeft(qint64 tapMs, qint64 durationMs, double width)
{
    return tapFraction(tapMs, durationMs) * width - 6;
}

// Minutes are not split into hours: 3,725,000 ms reads "62:05".
QString formatTapClock(qint64 ms)
{
    const qint64 seconds = std::max<qint64>(0, ms) / 1000;
    return QStringLiteral("%1:%2").arg(seconds / 60).arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

// Builds both pages once; refresh later only switches their visibility, texts and pad colour. The
// controller is used up to the destructor, so it must outlive the sheet.
MetronomeTapSyncSheet::MetronomeTapSyncSheet(PlayerController &controller, Clock &timers, QWidget *parent)
    : QWidget(parent), m_controller(controller), m_timers(timers)
{
    setObjectName(QStringLiteral("tapSyncSheet"));
    // Lets the sheet take keyboard focus, without which keyPressEvent would not see Escape.
    setFocusPolicy(Qt::StrongFocus);
    const AppLocalizations &t = l10n(parent ? parent : this);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(20, 12, 20, 20);

    auto *bar = new QHBoxLayout;
    m_close = new QPushButton(buttonIconOf(PalvoLineIcon::close, Qt::white), QString(), this);
    m_close->setIconSize(QSize(24, 24));
    m_close->setObjectName(QStringLiteral("closeSheet"));
    m_close->setFlat(true);
    m_close->setStyleSheet(QStringLiteral("color: white; font-size: 18pt;"));
    connect(m_close, &QPushButton::clicked, this, &MetronomeTapSyncSheet::cancel);
    auto *title = new QLabel(t.ux14(), this);
    title->setStyleSheet(QStringLiteral("color: white; font-weight: bold; font-size: 16pt;"));
    bar->addWidget(m_close);
    bar->addWidget(title, 1);
    column->addLayout(bar);

    m_tapping = new QWidget(this);
    auto *tapping = new QVBoxLayout(m_tapping);
    tapping->setContentsMargins(0, 0, 0, 0);
    auto *guide = new QWidget(m_tapping);
    guide->setStyleSheet(QStringLiteral("QLabel { color: white; }"));
    auto *g = new QVBoxLayout(guide);
    auto *lead = new QLabel(t.ux10(), guide);
    lead->setStyleSheet(QStringLiteral("font-size: 16pt; font-weight: bold;"));
    auto *how = new QLabel(t.gx7(), guide);
    how->setWordWrap(true);
    how->setStyleSheet(QStringLiteral("color: rgba(255,255,255,178); font-size: 13pt;"));
    m_dots = new QLabel(guide);
    m_dots->setStyleSheet(QStringLiteral("color: #FFEB3B; font-size: 14pt;"));
    m_clock = new QLabel(guide);
    m_clock->setStyleSheet(QStringLiteral("color: rgba(255,255,255,138); font-size: 12pt;"));
    g->addWidget(lead);
    g->addWidget(how);
    g->addWidget(m_dots);
    g->addWidget(m_clock);
    tapping->addWidget(guide);
    m_strip = new TapMarkers(m_controller, m_tapping);
    tapping->addWidget(m_strip);
    tapping->addStretch(1);
    m_pad = new QWidget(m_tapping);
    m_pad->setObjectName(QStringLiteral("tapPad"));
    m_pad->setFixedHeight(180);
    m_pad->installEventFilter(this);
    auto *padLayout = new QVBoxLayout(m_pad);
    padLayout->addStretch();
    padLayout->addWidget(new PalvoIconView(PalvoIcon::tapTempo, 56, true, false, m_pad), 0, Qt::AlignHCenter);
    m_padText = new QLabel(m_pad);
    m_padText->setAlignment(Qt::AlignCenter);
    m_padText->setStyleSheet(QStringLiteral("color: white; font-size: 24pt; font-weight: bold;"));
    padLayout->addWidget(m_padText);
    padLayout->addStretch();
    tapping->addWidget(m_pad);
    m_confirm = new QPushButton(buttonIconOf(PalvoLineIcon::check, QColor(0x69, 0xF0, 0xAE)), t.ux11(), m_tapping);
    m_confirm->setObjectName(QStringLiteral("tapConfirm"));
    m_confirm->setFlat(true);
    m_confirm->setStyleSheet(QStringLiteral("color: #69F0AE; font-weight: bold; font-size: 14pt;"));
    connect(m_confirm, &QPushButton::clicked, this, &MetronomeTapSyncSheet::confirm);
    tapping->addWidget(m_confirm);
    column->addWidget(m_tapping, 1);

    m_resultPage = new QWidget(this);
    auto *r = new QVBoxLayout(m_resultPage);
    auto *check = new PalvoLineIconView(PalvoLineIcon::check, 80, QColor(0x69, 0xF0, 0xAE), m_resultPage);
    auto *learned = new QLabel(t.ux13(), m_resultPage);
    learned->setAlignment(Qt::AlignCenter);
    learned->setStyleSheet(QStringLiteral("color: white; font-size: 22pt; font-weight: bold;"));
    m_resultBpm = new QLabel(m_resultPage);
    m_resultBpm->setAlignment(Qt::AlignCenter);
    m_resultBpm->setStyleSheet(QStringLiteral("color: #FFEB3B; font-size: 48pt; font-weight: bold;"));
    m_resultOffset = new QLabel(m_resultPage);
    m_resultOffset->setAlignment(Qt::AlignCenter);
    m_resultOffset->setStyleSheet(QStringLiteral("color: rgba(255,255,255,178); font-size: 14pt;"));
    auto *buttons = new QHBoxLayout;
    m_again = new QPushButton(t.ui122(), m_resultPage);
    m_ok = new QPushButton(t.ui80(), m_resultPage);
    m_ok->setObjectName(QStringLiteral("tapOk"));
    m_ok->setStyleSheet(QStringLiteral("QPushButton { background: #FFEB3B; color: black; font-weight: bold; "
                                       "border-radius: 10px; padding: 10px; }"));
    // Drops the old result and count, so the tapping page is back at zero, then starts a new
    // session. m_started stays true and the pad keeps its started look.
    connect(m_again, &QPushButton::clicked, this, [this] {
        m_result.reset();
        m_taps = 0;
        refresh();
        begin();
    });
    connect(m_ok, &QPushButton::clicked, this, &MetronomeTapSyncSheet::finish);
    buttons->addWidget(m_again);
    buttons->addWidget(m_ok);
    r->addWidget(check, 0, Qt::AlignHCenter);
    r->addWidget(learned);
    r->addWidget(m_resultBpm);
    r->addWidget(m_resultOffset);
    r->addStretch(1);
    r->addLayout(buttons);
    column->addWidget(m_resultPage, 1);

    // Closing the window counts as the close button.
    if ((m_window = parent ? parent->window() : nullptr))
        m_window->installEventFilter(this);
    connect(&m_controller, &PlayerController::changed, this, &MetronomeTapSyncSheet::onState);
    // The connection brings only later changes, so the present state is passed in by hand. onState
    // writes to m_clock and m_strip, which therefore have to exist by now.
    onState(m_controller.state());
    refresh();
    // After the sheet's first frame.
    const QPointer<MetronomeTapSyncSheet> self(this);
    // The sheet can be deleted before the callback runs; the QPointer is then null and no session
    // is begun.
    m_timers.post([self] {
        if (self)
            self->begin();
    });
}

// m_finished is set only by finish, so a sheet taken away on the result page, before its OK
// button, cancels too.
MetronomeTapSyncSheet::~MetronomeTapSyncSheet()
{
    if (m_window)
        m_window->removeEventFilter(this);
    // Taken away without an answer: the taps are discarded.
    if (!m_finished)
        m_controller.cancelTapSync();
}

int MetronomeTapSyncSheet::dotCount() const { return std::min(m_taps, kMaxDots); }

void MetronomeTapSyncSheet::begin()
{
    m_controller.beginTapSync();
    m_started = true;
    refresh();
}

void MetronomeTapSyncSheet::tap()
{
    if (m_result)
        return;
    // The count is the controller's return value and is not added up here, so the number shown
    // cannot drift from the controller's own.
    m_taps = m_controller.recordTapSync();
    refresh();
}

void MetronomeTapSyncSheet::confirm()
{
    const std::optional<TapSyncResult> learned = m_controller.finalizeTapSync();
    // With nothing learned there is no result page to show: the sheet closes at once, without
    // cancelTapSync.
    if (!learned) {
        finish();
        return;
    }
    m_result = learned;
    refresh();
}

void MetronomeTapSyncSheet::cancel()
{
    // The window's Close event can arrive after the sheet has finished; without this check it
    // would cancel a session whose result was accepted.
    if (m_finished)
        return;
    m_controller.cancelTapSync();
    finish();
}

void MetronomeTapSyncSheet::finish()
{
    if (m_finished)
        return;
    // Set before the signal, since a slot may tear the sheet down or call back in; cancel and the
    // destructor then see it as finished.
    m_finished = true;
    Q_EMIT closed();
}

void MetronomeTapSyncSheet::onState(const PlayerState &s)
{
    if (s.position == m_position && s.duration == m_duration)
        return;
    m_position = s.position;
    m_duration = s.duration;
    m_clock->setText(formatTapClock(m_position) + QStringLiteral(" / ") + formatTapClock(m_duration));
    m_strip->update();
}

// Derives what is shown from m_result, m_started and m_taps, so it has to be called after a change
// to one of them.
void MetronomeTapSyncSheet::refresh()
{
    const AppLocalizations &t = l10n(parentWidget() ? parentWidget() : this);
    m_tapping->setVisible(!m_result);
    m_resultPage->setVisible(m_result.has_value());
    QString dots = QString(dotCount(), QChar(0x25CF));
    // Taps beyond kMaxDots appear as a number: three more than the cap give a full row and "+3".
    if (m_taps > kMaxDots)
        dots += QStringLiteral("  +") + QString::number(m_taps - kMaxDots);
    m_dots->setText(dots);
    m_padText->setText(m_started ? t.gx6(QString::number(m_taps)) : t.ux12());
    // A deep amber once started, dark enough for the white words on it.
    m_pad->setStyleSheet(QStringLiteral("#tapPad { background: %1; border-radius: 24px; }")
                             .arg(m_started ? QStringLiteral("#C76A00") : QStringLiteral("#424242")));
    // From the fourth tap on; with three the button is still hidden.
    m_confirm->setVisible(m_taps > 3);
    if (m_result) {
        m_resultBpm->setText(QString::number(m_result->bpm) + QStringLiteral(" BPM"));
        // Shown in seconds with two decimals: 250 ms reads 0.25.
        m_resultOffset->setText(t.gx5(QString::number(m_result->offsetMs / 1000.0, 'f', 2)));
    }
    m_strip->update();
}

bool MetronomeTapSyncSheet::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_pad && event->type() == QEvent::MouseButtonPress &&
        static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton) {
        tap(); // on the press, as a finger comes down
        return true;
    }
    // Not consumed here: the event goes on to the window after the cancel.
    if (watched == m_window && event->type() == QEvent::Close)
        cancel();
    return QWidget::eventFilter(watched, event);
}

void MetronomeTapSyncSheet::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Escape) {
        cancel();
        return;
    }
    QWidget::keyPressEvent(event);
}

void MetronomeTapSyncSheet::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), QColor(0x0D, 0x1B, 0x2A));
}

ModalBarrier *MetronomeTapSyncSheet::show(QWidget *context, PlayerController &controller, Clock &timers)
{
    QWidget *window = context->window();
    auto *sheet = new MetronomeTapSyncSheet(controller, timers, window);
    // Full screen, and no press outside can close it.
    ModalBarrier *barrier = SheetBarrier::show(window, sheet, {SheetBarrier::Placement::fullScreen, false});
    // With the barrier as context, the connection ends if the barrier is deleted first, so the
    // lambda does not run on a dead pointer.
    QObject::connect(sheet, &MetronomeTapSyncSheet::closed, barrier, [barrier] { barrier->finish(); });
    sheet->setFocus();
    return barrier;
}
