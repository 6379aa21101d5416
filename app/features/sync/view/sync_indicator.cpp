/*
 * Draws the small sync mark and opens the status panel on a left click. A change in the activity
 * holder runs refresh, which updates the tooltip, shows or hides the turning child and asks for a
 * repaint. While a tick is busy, icon gives nothing, and either the child spinner or an arc
 * painted here appears, depending on whether a ratio is known.
 */
#include "sync_indicator.h"

#include "core/i18n/l10n.h"
#include "core/icons/icon_views.h"
#include "features/startup/view/progress_spinner.h"
#include "features/sync/model/sync_labels.h"
#include "l10n/app_localizations.h"

#include <QEvent>
#include <QMouseEvent>
#include <QPainter>

SyncIndicator::SyncIndicator(const SyncViewServices &services, QWidget *parent)
    : QWidget(parent), m_services(services), m_turning(new ProgressSpinner(16, QColor(0xFF0288D1), this))
{
    setObjectName(QStringLiteral("syncIndicator"));
    m_turning->setObjectName(QStringLiteral("turningRing"));
    setCursor(Qt::PointingHandCursor);
    setFixedSize(sizeHint());
    if (m_services.activity)
        connect(m_services.activity, &SyncActivityHolder::changed, this, &SyncIndicator::refresh);
    refresh();
}

// The order sets the priority: with 2 downloads and 3 uploads under way the download icon wins.
// Once all transfers are ruled out, pendingUploads decides between done and waiting.
std::optional<PalvoIcon> SyncIndicator::icon() const
{
    const SyncActivity a = m_services.activity ? m_services.activity->value() : SyncActivity{};
    if (a.busy)
        return std::nullopt;
    if (a.downloadTotal >= 1)
        return PalvoIcon::download;
    if (a.uploadingTotal >= 1)
        return PalvoIcon::cloudUpload;
    if (a.processing > 0)
        return PalvoIcon::cloudSync;
    if (a.pendingUploads < 1)
        return PalvoIcon::cloudDone;
    return PalvoIcon::cloudUpload;
}

// Orange stands for uploads alone; as soon as a download is counted too, the ring is blue.
QColor SyncIndicator::ringColor() const
{
    const SyncActivity a = m_services.activity ? m_services.activity->value() : SyncActivity{};
    if (a.downloadTotal < 1 && a.uploadingTotal >= 1)
        return QColor(0xFFF57C00);
    return QColor(0xFF0288D1);
}

void SyncIndicator::changeEvent(QEvent *event)
{
    // The texts are looked up through this widget, so a new parent can change them as much as a
    // new language can.
    if (event->type() == QEvent::LanguageChange || event->type() == QEvent::ParentChange)
        refresh();
    QWidget::changeEvent(event);
}

void SyncIndicator::refresh()
{
    const SyncActivity a = m_services.activity ? m_services.activity->value() : SyncActivity{};
    const AppLocalizations &t = l10n(this);
    setToolTip(syncActivityLabel(t, a) + QLatin1Char('\n') + t.sy11());
    // Without a ratio the ring turns, so a running tick never looks stuck.
    m_turning->move((width() - m_turning->width()) / 2, (height() - m_turning->height()) / 2);
    m_turning->setVisible(a.busy && !syncProgressRatio(a));
    update();
}

void SyncIndicator::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF box(QPointF(width() / 2.0 - 8, height() / 2.0 - 8), QSizeF(16, 16));
    if (const auto mark = icon()) {
        paintPalvoIcon(p, box, *mark, false, false);
        return;
    }
    const SyncActivity a = m_services.activity ? m_services.activity->value() : SyncActivity{};
    QPen pen(ringColor(), 2.2);
    pen.setCapStyle(Qt::RoundCap);
    p.setPen(pen);
    // Insets by half the 2.2 pen width, so the stroke stays inside the 16 by 16 box.
    const QRectF ring = box.adjusted(1.1, 1.1, -1.1, -1.1);
    // Qt counts arcs in sixteenths of a degree, from three o'clock, anticlockwise. The start of 90
    // * 16 is the top and the minus sign turns clockwise: a ratio of 0.25 spans -1440, a quarter
    // turn.
    if (const auto ratio = syncProgressRatio(a))
        p.drawArc(ring, 90 * 16, -qRound(*ratio * 360 * 16));
}

void SyncIndicator::mouseReleaseEvent(QMouseEvent *event)
{
    // A release outside the mark does nothing, so a press can be cancelled by dragging away.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        openSyncStatusPanel(this, m_services);
}
