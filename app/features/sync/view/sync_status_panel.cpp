/*
 * Fills and opens the sync status panel, and offers a helper that starts a sync when a page opens.
 * openSyncStatusPanel places a SyncStatusPanel in an anchored surface; changes in activity, edit
 * lock or network cost then run rebuild. Each rebuild empties and refills the status area but
 * keeps the buttons below it. Both buttons close the panel, and the settings button does so with a
 * result that makes the closing handler open the download settings.
 */
#include "sync_status_panel.h"

#include "core/i18n/l10n.h"
#include "core/icons/icon_views.h"
#include "core/network/network_cost.h"
#include "core/widgets/kit_services.h"
#include "core/widgets/make_label.h"
#include "core/widgets/surfaces.h"
#include "features/sync/model/sync_engine.h"
#include "features/sync/model/sync_labels.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

// The kick waits for the next turn of the event loop, so the code that opens the page finishes
// first. With the page as context, the call is dropped if the page is destroyed before then. The
// engine is asked for only when the timer fires; an empty function or a null engine means no kick.
void kickSyncOnOpen(QWidget *page, std::function<SyncEngine *()> engine)
{
    QTimer::singleShot(0, page, [engine = std::move(engine)] {
        if (SyncEngine *e = engine ? engine() : nullptr)
            e->kick();
    });
}

namespace {

// Neutral picks the grey box, otherwise the amber one is used. An empty body adds no second label,
// so no blank line is left under the title.
QWidget *syncNotice(QWidget *parent, PalvoIcon icon, const QString &title, const QString &body, bool neutral)
{
    auto *box = new QWidget(parent);
    box->setObjectName(QStringLiteral("notice"));
    box->setAttribute(Qt::WA_StyledBackground);
    box->setStyleSheet(neutral ? QStringLiteral("#notice { background: #ECEFF1; border: 1px solid #CFD8DC; "
                                                "border-radius: 10px; }")
                               : QStringLiteral("#notice { background: #FFF3E0; border: 1px solid #FFCC80; "
                                                "border-radius: 10px; }"));
    auto *row = new QHBoxLayout(box);
    row->addWidget(new PalvoIconView(icon, 22, std::nullopt, false, box), 0, Qt::AlignTop);
    auto *texts = new QVBoxLayout;
    texts->addWidget(makeLabel(box, title, {.name = "noticeTitle", .style = QStringLiteral("font-weight: bold;")}));
    if (!body.isEmpty())
        texts->addWidget(makeLabel(box, body, {.name = "noticeBody"}));
    row->addLayout(texts, 1);
    return box;
}

QWidget *syncCountRow(QWidget *parent, const QString &label, int count, const char *name)
{
    auto *row = new QWidget(parent);
    row->setObjectName(QLatin1String(name));
    auto *h = new QHBoxLayout(row);
    h->setContentsMargins(0, 0, 0, 0);
    // The stretch of 1 lets the label take the spare width, which pushes the count to the right
    // edge.
    h->addWidget(makeLabel(row, label, {.name = "label", .style = QStringLiteral("font-size: 13pt; color: rgba(74,58,42,0.75);")}), 1);
    h->addWidget(makeLabel(row, QString::number(count), {.name = "value", .style = QStringLiteral("font-size: 13pt; font-weight: bold; color: rgba(74,58,42,0.75);")}));
    return row;
}

} // namespace

SyncStatusPanel::SyncStatusPanel(const SyncViewServices &services, std::function<void()> onClose,
                                 std::function<void()> onOpenDownloadSettings, QWidget *parent)
    : QWidget(parent), m_services(services), m_onClose(std::move(onClose)),
      m_onOpenDownloadSettings(std::move(onOpenDownloadSettings)), m_column(new QVBoxLayout(this))
{
    setObjectName(QStringLiteral("syncStatusPanel"));
    m_column->setContentsMargins(0, 0, 0, 0);
    m_column->setSpacing(10);
    // Each service may be absent; rebuild then falls back to a default value, and that source
    // triggers no updates.
    if (m_services.activity)
        connect(m_services.activity, &SyncActivityHolder::changed, this, &SyncStatusPanel::rebuild);
    if (m_services.lock)
        connect(m_services.lock, &EditLock::changed, this, &SyncStatusPanel::rebuild);
    if (m_services.cost)
        connect(m_services.cost, &NetworkCostStream::changed, this, &SyncStatusPanel::rebuild);
    // Does nothing yet if no catalogue can be found from here; changeEvent or showEvent then
    // completes the build.
    rebuild();
}

void SyncStatusPanel::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::LanguageChange || event->type() == QEvent::ParentChange)
        rebuild();
    QWidget::changeEvent(event);
}

// A null m_syncNow means that no rebuild has got past its catalogue check. This covers placement
// of an ancestor, for which Qt sends this widget no ParentChange.
void SyncStatusPanel::showEvent(QShowEvent *event)
{
    // Built without a catalogue above it until it is placed.
    if (!m_syncNow)
        rebuild();
    QWidget::showEvent(event);
}

void SyncStatusPanel::syncNow()
{
    if (m_services.kick)
        m_services.kick();
    // Closing comes last because the owner may delete the panel in response, after which no member
    // may be touched.
    if (m_onClose)
        m_onClose();
}

// Must run only once, as a second call would add another set of buttons; rebuild guards it with
// m_syncNow.
void SyncStatusPanel::addButtons()
{
    // The status area has its own layout, added first, so refilled content stays above the
    // buttons.
    m_status = new QVBoxLayout;
    m_status->setContentsMargins(0, 0, 0, 0);
    m_status->setSpacing(10);
    m_column->addLayout(m_status);
    m_syncNow = new QPushButton(this);
    m_syncNow->setObjectName(QStringLiteral("syncNow"));
    m_syncNow->setIcon(buttonIconOf(PalvoIcon::cloudSync));
    m_syncNow->setIconSize(QSize(22, 22));
    // Little padding at the sides: the label and its icon fill the panel's width in the longer languages.
    m_syncNow->setStyleSheet(QStringLiteral(
        "QPushButton { background: #0288D1; color: white; border-radius: 8px; padding: 8px 4px; font-weight: bold; }"));
    connect(m_syncNow, &QPushButton::clicked, this, &SyncStatusPanel::syncNow);
    m_column->addWidget(m_syncNow);
    // Without a callback there is no settings button and m_downloadSettings stays null, which
    // rebuild checks. It also means the lambda below can call the function without testing it.
    if (!m_onOpenDownloadSettings)
        return;
    m_downloadSettings = new QPushButton(buttonIconOf(PalvoIcon::settings), QString(), this);
    m_downloadSettings->setIconSize(QSize(20, 20));
    m_downloadSettings->setObjectName(QStringLiteral("downloadSettings"));
    m_downloadSettings->setFlat(true);
    m_downloadSettings->setStyleSheet(QStringLiteral("font-size: 13pt; text-align: left;"));
    connect(m_downloadSettings, &QPushButton::clicked, this, [this] { m_onOpenDownloadSettings(); });
    m_column->addWidget(m_downloadSettings, 0, Qt::AlignLeft);
}

void SyncStatusPanel::rebuild()
{
    // Returning before addButtons leaves m_syncNow null, which is how showEvent knows to try
    // again.
    if (!localizationsOf(this))
        return;
    // The buttons stay while the panel lives: a press and its release land on
    // the same button however often the status changes in between.
    if (!m_syncNow)
        addButtons();
    // takeAt hands over the item but not its widget's lifetime, so both are deleted. Everything
    // put in m_status is a widget rather than a nested layout, so nothing inside is left behind.
    while (QLayoutItem *item = m_status->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    const AppLocalizations &t = l10n(this);
    const SyncActivity a = m_services.activity ? m_services.activity->value() : SyncActivity{};
    // With no policy callback the stricter unmeteredOnly applies, and an absent cost source is
    // passed on as unknown.
    const DownloadPolicy policy = m_services.policy ? m_services.policy() : DownloadPolicy::unmeteredOnly;
    const std::optional<QString> hold =
        syncHoldReason(t, policy, m_services.cost ? m_services.cost->value() : std::nullopt);

    // One headline at most is shown, in the order fault, hold, busy, in sync. With 3 uploads
    // pending and none of the first three, the kind stays empty and only the lines below appear.
    m_statusKind.clear();
    if (a.fault) {
        m_statusKind = QStringLiteral("fault");
        // Being offline gets its own icon and an explanatory body; other faults show a warning
        // with the title alone.
        const bool offline = *a.fault == SyncFault::offline;
        m_status->addWidget(syncNotice(this, offline ? PalvoIcon::cloudOff : PalvoIcon::warning,
                                       syncFaultLabel(t, *a.fault), offline ? t.sy15() : QString(), false));
    } else if (hold) {
        m_statusKind = QStringLiteral("hold");
        m_status->addWidget(syncNotice(this, PalvoIcon::pause, *hold, t.dl5(), true));
    } else if (a.busy) {
        m_statusKind = QStringLiteral("busy");
        m_status->addWidget(makeLabel(this, syncActivityLabel(t, a), {.name = "activity", .style = QStringLiteral("font-size: 15pt; font-weight: bold;")}));
        auto *bar = new QProgressBar(this);
        bar->setObjectName(QStringLiteral("progress"));
        bar->setTextVisible(false);
        bar->setFixedHeight(6);
        // A known ratio fills the bar in thousandths, so 0.5 gives 500. Otherwise the 0 to 0 range
        // makes it move without a value.
        if (const auto ratio = syncProgressRatio(a)) {
            bar->setRange(0, 1000);
            bar->setValue(qRound(*ratio * 1000));
        } else {
            bar->setRange(0, 0);
        }
        m_status->addWidget(bar);
    } else if (a.pendingUploads == 0 && a.processing == 0) {
        m_statusKind = QStringLiteral("inSync");
        m_status->addWidget(
            makeLabel(this, t.sy32(), {.name = "activity", .style = QStringLiteral("font-size: 15pt; font-weight: bold;")}));
    }

    // The age of the last sync is worked out at each rebuild, so it doesn't advance between them.
    // Services can supply the clock; the fallback is the current UTC time.
    const QDateTime now = m_services.now ? m_services.now() : QDateTime::currentDateTimeUtc();
    m_status->addWidget(makeLabel(this, a.lastSyncedAt ? t.sy12(syncAgoLabel(t, *a.lastSyncedAt, now)) : t.sy13(), {.name = "lastSynced", .style = QStringLiteral("font-size: 12pt; color: rgba(74,58,42,0.6);")}));
    // Counts of zero get no row, so the panel grows only by what is outstanding.
    if (a.pendingUploads > 0)
        m_status->addWidget(syncCountRow(this, t.sy19(), a.pendingUploads, "pendingRow"));
    if (a.processing > 0)
        m_status->addWidget(syncCountRow(this, t.sy20(), a.processing, "processingRow"));

    // Button texts are set on each rebuild and not in addButtons, so the buttons that are kept
    // still follow a language change.
    m_syncNow->setText(t.sy25());
    if (m_downloadSettings) {
        m_downloadSettings->setText(t.dl15());
        // A locked state hides the settings button. The lock's changed signal also runs rebuild,
        // so the button comes and goes while the panel is open.
        m_downloadSettings->setVisible(!(m_services.lock && m_services.lock->isLocked()));
    }
}

void openSyncStatusPanel(QWidget *anchor, const SyncViewServices &services)
{
    // The anchor may be destroyed while the panel is open; the QPointer then turns null and the
    // result handler skips the settings.
    QPointer<QWidget> guard(anchor);
    QWidget *window = anchor ? anchor->window() : nullptr;
    showAnchoredPanel(
        anchor,
        [services, window](std::function<void(const QVariant &)> close, double maxHeight) -> QWidget * {
            // Made inside the window, the panel reads its texts and fills itself
            // at once: it opens at its whole height instead of growing from empty
            // with its entries already placed below its edge.
            auto *padded = new QWidget(window);
            // The value given to close tells the handler what to do: syncing passes an empty
            // QVariant, which matches nothing there, while the other button passes the word it
            // looks for.
            auto *panel = new SyncStatusPanel(
                services, [close] { close(QVariant()); }, [close] { close(QStringLiteral("settings")); }, padded);
            auto *box = new QVBoxLayout(padded);
            box->setContentsMargins(18, 16, 18, 12);
            box->addWidget(panel);
            return new AnchoredPanelSurface(padded, maxHeight);
        },
        [guard, services](const QVariant &result) {
            // Settings open from the result of closing and not straight from the button, so the
            // panel has been told to close before the next view is requested.
            if (result.toString() == QLatin1String("settings") && guard && services.openDownloadSettings)
                services.openDownloadSettings(guard);
        },
        320);
}
