/*
 * Shows the state of an UpdateDownload and turns button presses into calls on it. The dialog owns
 * the download; each changed signal leads to render, which sets the widgets again from the current
 * state, so no handler updates texts itself. The two buttons change meaning with the phase, and
 * their click handlers read the phase at the moment of the press. Closing is only requested by
 * signal: showUpdateDialog connects that to the barrier, whose end runs the caller's callback.
 */
#include "update_dialog.h"

#include "core/i18n/display_names.h"
#include "core/i18n/l10n.h"
#include "core/widgets/make_label.h"
#include "core/widgets/modal_barrier.h"

#include <QEvent>

#include <cmath>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

} // namespace

UpdateProgressTexts updateProgressTexts(const UpdateDownloadState &state, const QString &sizeUnknown)
{
    // A total of 0 is treated like a missing one. The 1e-9 makes up for binary rounding: 0.29 *
    // 100 comes out just under 29 and would be floored to 28 without it, while a real 28.9 still
    // shows 28%.
    if (state.total && *state.total > 0)
        return {QString::number(int(std::floor(state.progress * 100 + 1e-9))) + QStringLiteral("%"),
                formatMegabytes(state.received) + QStringLiteral(" / ") + formatMegabytes(*state.total), false};
    return {formatMegabytes(state.received), sizeUnknown, true};
}

UpdateDialog::UpdateDialog(UpdateInfo info, UpdateDownload::Deps deps, QWidget *parent)
    : DialogCard(parent), m_download(std::move(info), std::move(deps)), m_title(makeLabel(this)),
      m_body(makeLabel(this)), m_notesHeading(makeLabel(this)), m_notes(makeLabel(this)),
      m_bar(new QProgressBar(this)), m_left(makeLabel(this, {}, {.wrap = false})), m_right(makeLabel(this, {}, {.wrap = false})),
      m_detail(makeLabel(this)), m_secondary(new QPushButton(this)), m_primary(new QPushButton(this))
{
    setObjectName(QStringLiteral("updateDialog"));
    m_title->setStyleSheet(QStringLiteral("font-weight: bold; font-size: 18px;"));
    m_detail->setStyleSheet(QStringLiteral("color: grey; font-size: 11px;"));
    m_notesHeading->setStyleSheet(QStringLiteral("font-weight: bold;"));
    m_bar->setFixedHeight(10);
    m_bar->setTextVisible(false);
    // A thousand steps let the bar move in tenths of a percent, finer than the whole percentage
    // shown as text.
    m_bar->setRange(0, 1000);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 24, 24, 16);
    layout->addWidget(m_title);
    layout->addWidget(m_body);
    layout->addWidget(m_notesHeading);
    layout->addWidget(m_notes);
    layout->addWidget(m_bar);
    auto *sizes = new QHBoxLayout;
    sizes->addWidget(m_left);
    sizes->addStretch();
    sizes->addWidget(m_right);
    layout->addLayout(sizes);
    layout->addWidget(m_detail);
    auto *actions = new QHBoxLayout;
    actions->addStretch();
    actions->addWidget(m_secondary);
    actions->addWidget(m_primary);
    layout->addLayout(actions);
    setMinimumWidth(360);

    connect(&m_download, &UpdateDownload::changed, this, &UpdateDialog::render);
    connect(m_secondary, &QPushButton::clicked, this, [this] {
        // Cancelling a download does not request a close, so the dialog stays open and follows the
        // next state. In the initial and error phases the button simply closes.
        switch (m_download.state().phase) {
        case UpdatePhase::downloading:
            return m_download.cancelDownload();
        case UpdatePhase::ready:
            if (m_download.state().handingOff)
                return; // closing now would leave the installer running under an open program
            // The countdown has to stop before the close request; otherwise it could still run out
            // and start the restart the user just put off.
            m_download.restartLater();
            return Q_EMIT closeRequested();
        default:
            return Q_EMIT closeRequested();
        }
    });
    connect(m_primary, &QPushButton::clicked, this, [this] {
        if (m_download.state().handingOff)
            return;
        // Both the initial and the error phase end up in startDownload, so after an error this
        // button is a retry. While downloading, render hides it.
        if (m_download.state().phase == UpdatePhase::ready)
            m_download.restartNow();
        else
            m_download.startDownload();
    });
    // The changed signal reports later changes only, so the first state has to be drawn by hand.
    render();
}

void UpdateDialog::changeEvent(QEvent *event)
{
    // The texts were set as plain strings, so a new language needs a fresh render. The download
    // itself goes on untouched.
    if (event->type() == QEvent::LanguageChange)
        render();
    DialogCard::changeEvent(event);
}

void UpdateDialog::render()
{
    if (!localizationsOf(this))
        return; // not yet in a view tree with a catalogue
    const AppLocalizations &t = l10n(this);
    const UpdateDownloadState &s = m_download.state();
    const QString version = m_download.info().version;
    const QString notes = m_download.info().releaseNotes.value_or(QString());
    const bool showNotes = s.phase == UpdatePhase::initial && !notes.isEmpty();
    // Notes show only with the first offer; absent notes were turned into an empty string above
    // and hide the heading too.
    m_notesHeading->setVisible(showNotes);
    m_notes->setVisible(showNotes);
    m_notesHeading->setText(t.ui130());
    m_notes->setText(notes);
    m_bar->setVisible(s.phase == UpdatePhase::downloading);
    m_left->setVisible(s.phase == UpdatePhase::downloading);
    m_right->setVisible(s.phase == UpdatePhase::downloading);
    // Back to defaults before the switch, because the cases set only what differs. Without this,
    // an error after a hand-off would keep the buttons disabled, and an error after a download
    // would keep the primary button hidden.
    m_detail->setVisible(false);
    m_secondary->setEnabled(true);
    m_primary->setEnabled(true);
    m_primary->setVisible(true);
    switch (s.phase) {
    case UpdatePhase::initial:
        m_title->setText(t.ui134());
        m_body->setText(t.fx15(QLatin1String(kPalvoAppVersion), version));
        m_secondary->setText(t.ui126());
        m_primary->setText(t.ui125());
        break;
    case UpdatePhase::downloading: {
        m_title->setText(t.ui133());
        m_body->setText(t.fx16(version));
        const UpdateProgressTexts texts = updateProgressTexts(s, t.ui129());
        if (texts.indeterminate) {
            // A range of 0 to 0 makes QProgressBar show its busy animation instead of a fraction.
            m_bar->setRange(0, 0);
        } else {
            // The range is set again each time because an earlier render may have left it at 0 to
            // 0. A progress of 0.4567 then gives the value 456.
            m_bar->setRange(0, 1000);
            m_bar->setValue(int(s.progress * 1000));
        }
        m_left->setText(texts.left);
        m_right->setText(texts.right);
        m_secondary->setText(t.ui124());
        m_primary->setVisible(false);
        break;
    }
    case UpdatePhase::ready:
        m_title->setText(t.ui132());
        m_body->setText(t.ui128() + QLatin1Char('\n') + countedText(t, s.countdown, &AppLocalizations::fx17one, &AppLocalizations::fx17));
        m_secondary->setText(t.ui123());
        m_primary->setText(t.fx18(QString::number(s.countdown)));
        // Once the hand-off has begun, neither postponing nor a second restart is accepted; the
        // click handlers check the same flag.
        m_secondary->setEnabled(!s.handingOff);
        m_primary->setEnabled(!s.handingOff);
        break;
    case UpdatePhase::error: {
        m_title->setText(t.ui131());
        m_body->setText(t.ui127());
        // The raw error text serves download failures. notSeenRunning replaces it with a catalogue
        // text, while startFailed puts the reason inside one. An empty result hides the line.
        QString detail = s.errorText;
        if (s.errorKind == UpdateErrorKind::notSeenRunning)
            detail = t.ui135();
        else if (s.errorKind == UpdateErrorKind::startFailed)
            detail = t.fx14(s.errorText);
        m_detail->setText(detail);
        m_detail->setVisible(!detail.isEmpty());
        m_secondary->setText(t.lblClose());
        m_primary->setText(t.ui122());
        break;
    }
    }
}

QString UpdateDialog::title() const
{
    return m_title->text();
}

QStringList UpdateDialog::bodyTexts() const
{
    QStringList out;
    // isHidden looks at the widget's own flag, so this also works while the dialog is not on
    // screen, where isVisible would be false for each label.
    for (QLabel *l : {m_body, m_notesHeading, m_notes, m_left, m_right, m_detail})
        if (!l->isHidden())
            out.append(l->text());
    return out;
}

QStringList UpdateDialog::actionTexts() const
{
    QStringList out;
    for (QPushButton *b : {m_secondary, m_primary})
        if (!b->isHidden())
            out.append(b->text());
    return out;
}

void UpdateDialog::trigger(int action)
{
    QList<QPushButton *> visible;
    for (QPushButton *b : {m_secondary, m_primary})
        if (!b->isHidden())
            visible.append(b);
    // The index counts visible buttons only: while downloading, 0 is the cancel button and 1 is
    // out of range and ignored. click() does nothing on a disabled button.
    if (action >= 0 && action < visible.size())
        visible[action]->click();
}

ModalBarrier *showUpdateDialog(QWidget *window, const UpdateInfo &info, UpdateDownload::Deps deps,
                               std::function<void()> closed)
{
    auto *dialog = new UpdateDialog(info, std::move(deps), window);
    ModalBarrier *barrier = showCentredCard(window, dialog, 360, false);
    // closeRequested has no effect on the dialog itself; finishing the barrier is what ends it.
    // `closed` hangs on the barrier's finished signal, so it also runs if the barrier finishes for
    // another reason, and it may be empty.
    QObject::connect(dialog, &UpdateDialog::closeRequested, barrier, [barrier] { barrier->finish(); });
    QObject::connect(barrier, &ModalBarrier::finished, barrier, [closed = std::move(closed)](const QVariant &) {
        if (closed)
            closed();
    });
    return barrier;
}
