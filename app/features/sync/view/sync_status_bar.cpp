/*
 * Shows a strip with a label, a spinner and a thin progress bar while transfers run. Changes in
 * the activity holder, the language or the parent lead to refresh, which derives visibility, text
 * and progress from the current activity. The dismissed flag is the only state kept between calls,
 * and it lasts until a run of transfers has ended.
 */
#include "sync_status_bar.h"

#include "core/i18n/l10n.h"
#include "core/icons/icon_views.h"
#include "features/startup/view/progress_spinner.h"
#include "features/sync/model/sync_labels.h"
#include "l10n/app_localizations.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QProgressBar>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace {
// Uploads that merely wait don't count, nor does the busy flag, so neither brings up the strip by
// itself.
bool syncTransfersRun(const SyncActivity &a) { return a.downloadTotal > 0 || a.uploadingTotal > 0 || a.processing > 0; }
} // namespace

SyncStatusBar::SyncStatusBar(const SyncViewServices &services, QWidget *parent)
    : QWidget(parent), m_services(services)
{
    setObjectName(QStringLiteral("syncStatusBar"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto *strip = new QWidget(this);
    strip->setObjectName(QStringLiteral("strip"));
    strip->setAttribute(Qt::WA_StyledBackground);
    strip->setStyleSheet(QStringLiteral("#strip { background: #EAF4FD; }"));
    strip->setCursor(Qt::PointingHandCursor);
    auto *row = new QHBoxLayout(strip);
    row->setContentsMargins(12, 6, 6, 6);
    auto *spinner = new ProgressSpinner(15, QColor(0x02, 0x88, 0xD1), strip);
    spinner->setFixedSize(15, 15);
    row->addWidget(spinner);
    m_label = new QLabel(strip);
    m_label->setObjectName(QStringLiteral("label"));
    // Label text is shown character for character and never read as markup.
    m_label->setTextFormat(Qt::PlainText);
    m_label->setStyleSheet(QStringLiteral("font-size: 13pt; font-weight: bold;"));
    row->addWidget(m_label, 1);
    auto *close = new QToolButton(strip);
    close->setObjectName(QStringLiteral("dismiss"));
    close->setIcon(buttonIconOf(PalvoLineIcon::close, QColor(0x4A, 0x3A, 0x2A)));
    close->setAutoRaise(true);
    connect(close, &QToolButton::clicked, this, &SyncStatusBar::dismiss);
    row->addWidget(close);
    column->addWidget(strip);
    m_progress = new QProgressBar(this);
    m_progress->setObjectName(QStringLiteral("progress"));
    // A scale of 1000 steps moves more finely than percentages: a ratio of 0.425 becomes 425.
    m_progress->setRange(0, 1000);
    m_progress->setTextVisible(false);
    m_progress->setFixedHeight(3);
    column->addWidget(m_progress);
    if (m_services.activity)
        connect(m_services.activity, &SyncActivityHolder::changed, this, &SyncStatusBar::refresh);
    refresh();
}

QString SyncStatusBar::labelText() const { return m_label->text(); }

void SyncStatusBar::dismiss()
{
    // The flag must be set before refresh, which reads it to hide the bar.
    m_dismissed = true;
    refresh();
}

void SyncStatusBar::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::LanguageChange || event->type() == QEvent::ParentChange)
        refresh();
    QWidget::changeEvent(event);
}

void SyncStatusBar::refresh()
{
    const SyncActivity a = m_services.activity ? m_services.activity->value() : SyncActivity{};
    const bool running = syncTransfersRun(a);
    if (!running && m_dismissed) {
        // The next run of transfers shows the bar again.
        QTimer::singleShot(0, this, [this] {
            // The activity is read again because transfers may have resumed before the timer
            // fired. If downloads drop to 0 and uploads start in the same turn of the event loop,
            // the bar stays dismissed instead of popping up again.
            const SyncActivity now = m_services.activity ? m_services.activity->value() : SyncActivity{};
            if (!syncTransfersRun(now))
                m_dismissed = false;
        });
    }
    setVisible(running && !m_dismissed);
    m_label->setText(syncActivityLabel(l10n(this), a));
    const auto ratio = syncProgressRatio(a);
    // Without a ratio only the thin bar goes; the strip keeps its label and spinner.
    m_progress->setVisible(ratio.has_value());
    if (ratio)
        m_progress->setValue(qRound(*ratio * 1000));
}

// Clicks on the strip and its label reach this handler because those widgets don't consume them.
// The close button does, so dismissing doesn't also open the panel.
void SyncStatusBar::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        openSyncStatusPanel(this, m_services);
}
