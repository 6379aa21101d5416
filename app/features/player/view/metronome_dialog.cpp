/*
 * Builds a card of metronome controls, shows it over a window and keeps it in step with the
 * player. Control runs one way: a press calls the controller or the visual-mode state, and their
 * changed signals come back into onState and showMode, which redraw the widgets. The widgets
 * therefore show what the model holds, not what was pressed. The constructor creates every widget
 * first and then calls both functions once, since they write to all of them. Closing and tap sync
 * leave the card as signals, which the static show connects to the barrier around it.
 */
#include "metronome_dialog.h"

#include "core/async/while_alive.h"
#include "core/widgets/message_bar.h"
#include "core/icons/icon_views.h"
#include "core/widgets/glyph.h"

#include "features/metronome/model/metronome_audio.h"
#include "features/player/model/player_controller.h"
#include "features/settings/model/settings_repository.h"
#include "features/settings/model/settings_state.h"

#include "core/i18n/l10n.h"
#include "core/icons/icon_views.h"
#include "core/log.h"
#include "core/widgets/dialog_route.h"
#include "core/widgets/modal_barrier.h"
#include "core/widgets/repeat_icon_button.h"
#include "core/widgets/toggles.h"

#include <QApplication>
#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include "core/widgets/laid_out_button.h"

#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QSlider>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// The icon of each look on the mode button.
PalvoIcon metronomeModeIcon(MetronomeVisualMode mode)
{
    // Each look has its own case and there is no default; the return after the switch only serves
    // a value outside the enum.
    switch (mode) {
    case MetronomeVisualMode::analog:
        return PalvoIcon::metronome;
    case MetronomeVisualMode::digital:
        return PalvoIcon::play;
    case MetronomeVisualMode::hidden:
        return PalvoIcon::micOff;
    }
    return PalvoIcon::metronome;
}

// Three presses come back to the start: analog, digital, hidden, analog. A value outside the enum
// leads to digital, so the button can leave it.
MetronomeVisualMode nextMetronomeMode(MetronomeVisualMode mode)
{
    switch (mode) {
    case MetronomeVisualMode::analog:
        return MetronomeVisualMode::digital;
    case MetronomeVisualMode::digital:
        return MetronomeVisualMode::hidden;
    case MetronomeVisualMode::hidden:
        return MetronomeVisualMode::analog;
    }
    return MetronomeVisualMode::digital;
}

} // namespace

MetronomeSettingsDialog::MetronomeSettingsDialog(MetronomeDialogDeps deps, QWidget *parent)
    : QWidget(parent), m_deps(std::move(deps))
{
    // These two are dereferenced below without a further check, and Q_ASSERT tests them in debug
    // builds only. The audio and settings pointers may be null.
    Q_ASSERT(m_deps.controller && m_deps.visualMode);
    setObjectName(QStringLiteral("metronomeDialog"));
    setMaximumWidth(480);
    setMinimumWidth(360);
    const AppLocalizations &t = l10n(parent ? parent : this);
    // The lambdas below capture c by reference. That binds them to the controller itself, not to
    // this local name, so they stay valid after the constructor returns, for as long as the
    // controller lives.
    PlayerController &c = *m_deps.controller;

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(20, 16, 20, 20);
    column->setSpacing(12);

    auto *header = new QHBoxLayout;
    auto *icon = new PalvoIconView(PalvoIcon::metronome, 30, false, false, this);
    auto *title = new QLabel(t.ux9(), this);
    title->setStyleSheet(QStringLiteral("font-size: 22pt; font-weight: bold;"));
    m_mode = new QToolButton(this);
    m_mode->setObjectName(QStringLiteral("visualMode"));
    m_mode->setAutoRaise(true);
    m_mode->setIconSize(QSize(24, 24));
    // The shared state is set before the store is asked to write, so the new look does not wait
    // for the database. Without a repository the choice still takes effect but is not written.
    connect(m_mode, &QToolButton::clicked, this, [this] {
        const MetronomeVisualMode next = nextMetronomeMode(m_deps.visualMode->value());
        m_deps.visualMode->set(next);
        if (m_deps.settings)
            thenWhileAlive(m_deps.settings->setMetronomeVisualMode(next), this, [this](const DbStatus &status) {
                writeStored(this, "Settings", SettingKeys::metronomeVisualMode.name(), status);
            });
    });
    // The button's icon follows the state's signal rather than the click, so a change of look made
    // elsewhere shows here too.
    connect(m_deps.visualMode, &MetronomeVisualModeState::changed, this, &MetronomeSettingsDialog::showMode);
    m_close = new QPushButton(buttonIconOf(PalvoLineIcon::close, QColor(0x4A, 0x3A, 0x2A)), QString(), this);
    m_close->setObjectName(QStringLiteral("closeDialog"));
    m_close->setFlat(true);
    connect(m_close, &QPushButton::clicked, this, &MetronomeSettingsDialog::closeRequested);
    header->addWidget(icon);
    header->addWidget(title, 1);
    header->addWidget(m_mode);
    header->addWidget(m_close);
    column->addLayout(header);

    auto *divider = new QFrame(this);
    divider->setFrameShape(QFrame::HLine);
    column->addWidget(divider);

    // The engine's state is read at every rebuild (onState): a retry that made it
    // ready hides the warning, a later failure shows it.
    m_warning = new QLabel(this);
    m_warning->setObjectName(QStringLiteral("engineWarning"));
    // The text comes from the audio engine's last error, so characters such as < must appear as
    // they are and not be read as markup.
    m_warning->setTextFormat(Qt::PlainText);
    m_warning->setWordWrap(true);
    m_warning->setStyleSheet(QStringLiteral("background: #FDECEA; color: #B71C1C; border-radius: 8px; padding: 8px;"));
    // The warning icon stands in the box's margin, at the start of its text.
    m_warning->setIndent(30);
    auto *warningIcon = new PalvoIconView(PalvoIcon::warning, 20, false, false, m_warning);
    warningIcon->move(8, 8);
    column->addWidget(m_warning);

    m_panel = new QWidget(this);
    m_panel->setObjectName(QStringLiteral("onOffPanel"));
    m_panel->setCursor(Qt::PointingHandCursor);
    // The panel is a plain QWidget without a click signal, so eventFilter watches its presses.
    // Presses that the labels inside ignore travel up to the panel and count as well.
    m_panel->installEventFilter(this);
    auto *panel = new QHBoxLayout(m_panel);
    m_panelIcon = new GlyphView(KitGlyph::pauseCircle, 48, QColor(0x9E, 0x9E, 0x9E), m_panel);
    panel->addWidget(m_panelIcon);
    auto *texts = new QVBoxLayout;
    m_panelTitle = new QLabel(m_panel);
    m_panelTitle->setStyleSheet(QStringLiteral("font-size: 24pt; font-weight: bold;"));
    m_panelSubtitle = new QLabel(m_panel);
    m_panelSubtitle->setStyleSheet(QStringLiteral("font-size: 13pt; color: #424242;"));
    m_panelSubtitle->setWordWrap(true);
    texts->addWidget(m_panelTitle);
    texts->addWidget(m_panelSubtitle);
    m_switch = new PalvoSwitch(m_panel);
    // clicked comes from the user only, while toggled would also fire when onState calls
    // setChecked and send the state back to the controller.
    connect(m_switch, &QCheckBox::clicked, this, [&c](bool on) { c.setMetronomeEnabled(on); });
    panel->addLayout(texts, 1);
    panel->addWidget(m_switch);
    column->addWidget(m_panel);

    auto *bpmRow = new QHBoxLayout;
    auto *bpmWord = new QLabel(QStringLiteral("BPM"), this);
    bpmWord->setStyleSheet(QStringLiteral("font-size: 18pt; font-weight: bold;"));
    m_bpm = new QLabel(this);
    bpmRow->addWidget(bpmWord);
    bpmRow->addStretch(1);
    bpmRow->addWidget(m_bpm);
    column->addLayout(bpmRow);

    auto *tempo = new QHBoxLayout;
    // Read at the press, so a held button steps from the tempo it has reached.
    m_minus = new RepeatIconButton(KitGlyph::minusCircle, t.ux8(),
                                   [&c] { c.setMetronomeBpm(c.state().metronomeBpm - 1); }, this);
    m_plus = new RepeatIconButton(KitGlyph::plusCircle, t.ux7(), [&c] { c.setMetronomeBpm(c.state().metronomeBpm + 1); },
                                  this);
    m_slider = new QSlider(Qt::Horizontal, this);
    // The same limits stand in the clamp in onState; change both together.
    m_slider->setRange(40, 240);
    m_slider->setSingleStep(1);
    // sliderMoved covers dragging the handle. Key and page steps come through actionTriggered
    // below, which skips SliderMove so that a drag is not sent twice. At that signal only
    // sliderPosition is new: one key step up from 120 gives position 121 while value() is still
    // 120.
    connect(m_slider, &QSlider::sliderMoved, this, [&c](int v) { c.setMetronomeBpm(v); });
    connect(m_slider, &QSlider::actionTriggered, this, [this, &c](int action) {
        if (action != QAbstractSlider::SliderMove)
            c.setMetronomeBpm(m_slider->sliderPosition());
    });
    tempo->addWidget(m_minus);
    tempo->addWidget(m_slider, 1);
    tempo->addWidget(m_plus);
    column->addLayout(tempo);

    // The offset's icon, text and reset share one widget so that onState can hide them in a single
    // call.
    m_offsetRow = new QWidget(this);
    auto *offset = new QHBoxLayout(m_offsetRow);
    offset->setContentsMargins(0, 0, 0, 0);
    m_offset = new QLabel(m_offsetRow);
    m_offset->setObjectName(QStringLiteral("beatOffset"));
    m_reset = new QPushButton(t.ux6(), m_offsetRow);
    // An offset of 0 also makes onState hide this row, the button included.
    connect(m_reset, &QPushButton::clicked, this, [&c] { c.setMetronomeOffsetMs(0); });
    offset->addWidget(new PalvoIconView(PalvoIcon::settings, 18, false, false, m_offsetRow));
    offset->addWidget(m_offset, 1);
    offset->addWidget(m_reset);
    column->addWidget(m_offsetRow);

    // The tap-tempo icon and the whole sentence, wrapped: a push button's own text
    // would be cut at the dialog's width.
    m_tapSync = new LaidOutButton(this);
    QSizePolicy wrapped(QSizePolicy::Preferred, QSizePolicy::Preferred);
    // Without this flag the column would not ask for the height that the wrapped sentence needs at
    // the current width.
    wrapped.setHeightForWidth(true);
    m_tapSync->setSizePolicy(wrapped);
    m_tapSync->setObjectName(QStringLiteral("tapSync"));
    // A deep orange: the white sentence must read on it.
    m_tapSync->setStyleSheet(QStringLiteral("QPushButton { background: #E65100; border-radius: 10px; }"));
    auto *tapRow = new QHBoxLayout(m_tapSync);
    tapRow->setContentsMargins(14, 10, 14, 10);
    tapRow->setSpacing(10);
    auto *tapIcon = new PalvoIconView(PalvoIcon::tapTempo, 28, true, false, m_tapSync);
    // The icon and the sentence lie on top of the button, so both let the mouse through; otherwise
    // they could take presses meant for it.
    tapIcon->setAttribute(Qt::WA_TransparentForMouseEvents);
    tapRow->addWidget(tapIcon, 0, Qt::AlignVCenter);
    m_tapSyncText = new QLabel(t.ux5(), m_tapSync);
    m_tapSyncText->setObjectName(QStringLiteral("tapSyncText"));
    m_tapSyncText->setWordWrap(true);
    m_tapSyncText->setStyleSheet(QStringLiteral("color: white; font-weight: bold;"));
    m_tapSyncText->setAttribute(Qt::WA_TransparentForMouseEvents);
    tapRow->addWidget(m_tapSyncText, 1);
    connect(m_tapSync, &QPushButton::clicked, this, &MetronomeSettingsDialog::tapSyncRequested);
    column->addWidget(m_tapSync);

    connect(&c, &PlayerController::changed, this, &MetronomeSettingsDialog::onState);
    // The signal only reports later changes, so the present state and look are filled in by hand
    // here, after all the widgets exist.
    onState(c.state());
    showMode();
}

// Shows the look now in use, not the one the next press would bring.
void MetronomeSettingsDialog::showMode()
{
    const MetronomeVisualMode mode = m_deps.visualMode->value();
    m_mode->setIcon(buttonIconOf(metronomeModeIcon(mode)));
    m_mode->setToolTip(metronomeVisualLabel(l10n(parentWidget() ? parentWidget() : this), mode));
}

// The engine counts as usable only if it exists, is ready and has not failed. Otherwise its last
// error is shown, or a fixed text if there is no engine or no error. A usable engine leaves the
// old text in the hidden label.
void MetronomeSettingsDialog::showEngine()
{
    MetronomeAudio *audio = m_deps.audio;
    const bool usable = audio && audio->isReady() && !audio->hasFailed();
    if (!usable) {
        const std::optional<QString> error = audio ? audio->lastError() : std::nullopt;
        m_warning->setText(error.value_or(QStringLiteral("audio engine unavailable")));
    }
    m_warning->setVisible(!usable);
}

// Redraws everything from the given state without comparing it to the last one, so it may be
// called at any time and in any order.
void MetronomeSettingsDialog::onState(const PlayerState &s)
{
    showEngine();
    const AppLocalizations &t = l10n(parentWidget() ? parentWidget() : this);
    const bool on = s.metronomeEnabled;
    m_panelTitle->setText(on ? t.ux4() : t.ux3());
    m_panelSubtitle->setText(on ? t.ux2() : t.ux1());
    m_panelIcon->setGlyph(on ? KitGlyph::playCircle : KitGlyph::pauseCircle);
    m_panelIcon->setColor(on ? QColor(0x8D, 0x6E, 0x00) : QColor(0x9E, 0x9E, 0x9E));
    m_panelTitle->setStyleSheet(QStringLiteral("font-size: 24pt; font-weight: bold; color: %1;")
                                    .arg(on ? QStringLiteral("#8D6E00") : QStringLiteral("#757575")));
    // The #onOffPanel selector matches the object name given in the constructor and keeps the
    // border and background off the labels inside the panel.
    m_panel->setStyleSheet(on ? QStringLiteral("#onOffPanel { background: #FFF8D6; border: 3px solid #FFD600; "
                                               "border-radius: 14px; }")
                              : QStringLiteral("#onOffPanel { background: #EEEEEE; border: 1px solid #9E9E9E; "
                                               "border-radius: 14px; }"));
    m_switch->setChecked(on);
    m_bpm->setText(QString::number(s.metronomeBpm));
    m_bpm->setStyleSheet(QStringLiteral("font-size: 28pt; font-weight: bold; color: %1;")
                             .arg(on ? QStringLiteral("#8D6E00") : QStringLiteral("#9E9E9E")));
    // A handle being dragged is left alone, so a state arriving meanwhile cannot pull it from
    // under the finger. The clamp limits the slider only: a tempo of 250 puts the handle at 240
    // while the label above reads 250.
    if (!m_slider->isSliderDown())
        m_slider->setValue(std::clamp(s.metronomeBpm, 40, 240));
    m_slider->setEnabled(on);
    m_minus->setEnabled(on);
    m_plus->setEnabled(on);
    // Only a positive offset shows the row. Dividing by 1000.0 keeps the fraction, so 350 ms reads
    // 0.35.
    m_offsetRow->setVisible(s.metronomeOffsetMs > 0);
    m_offset->setText(t.gx32(QString::number(s.metronomeOffsetMs / 1000.0, 'f', 2)));
}

bool MetronomeSettingsDialog::eventFilter(QObject *watched, QEvent *event)
{
    // A tap on the panel beside its switch turns the metronome the other way.
    if (watched == m_panel && event->type() == QEvent::MouseButtonPress &&
        static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton) {
        // The opposite is taken from the controller's state, not from the switch, which merely
        // mirrors it.
        m_deps.controller->setMetronomeEnabled(!m_deps.controller->state().metronomeEnabled);
        // The press is used up here and goes no further to the panel or its parents.
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

// The corners outside the 20-pixel rounding stay unpainted, so what lies behind the card shows
// there.
void MetronomeSettingsDialog::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::white);
    p.drawRoundedRect(QRectF(rect()), 20, 20);
}

ModalBarrier *MetronomeSettingsDialog::show(QWidget *context, MetronomeDialogDeps deps)
{
    // Copied before deps is moved into the dialog on the next line, after which its function can
    // no longer be relied on.
    std::function<void()> openTapSync = deps.openTapSync;
    auto *dialog = new MetronomeSettingsDialog(std::move(deps), context->window());
    // As wide as its longest line needs, up to 480.
    auto *barrier = new ModalBarrier(context->window(), dialog,
                                     [dialog](QSize window) { return centredDialogRect(dialog, window, 480); }, true);
    QObject::connect(dialog, &MetronomeSettingsDialog::closeRequested, barrier, [barrier] { barrier->finish(); });
    // The lambda holds its own copy of openTapSync, and the queued call is posted to qApp, so
    // neither needs the dialog or the barrier to be alive when the call runs. An empty function
    // simply closes the dialog.
    QObject::connect(dialog, &MetronomeSettingsDialog::tapSyncRequested, barrier, [barrier, openTapSync] {
        barrier->finish();
        // The sheet opens once the dialog has gone.
        if (openTapSync)
            QMetaObject::invokeMethod(
                qApp, [openTapSync] { openTapSync(); }, Qt::QueuedConnection);
    });
    return barrier;
}
