/*
 * Shows a tip dialog with two faces in a stack: a question, and an explanation in four steps. The
 * question's filled button and the explanation's button both end in one closing method, which
 * either closes at once or first stores that the tip was seen. The static entry point reads that
 * stored flag, opens the dialog only if it is needed, and returns a future that finishes when the
 * dialog does, or straight after the check when no dialog is shown. An upload flow can therefore
 * wait on the future without knowing which case it was.
 */
#include "multi_device_tip.h"

#include "core/async/while_alive.h"
#include "core/i18n/l10n.h"
#include "core/icons/icon_views.h"
#include "core/motion/tap_bounce.h"
#include "core/widgets/make_label.h"
#include "features/settings/model/settings_repository.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPromise>
#include <QPushButton>
#include <QStackedLayout>
#include <QVBoxLayout>

namespace {

QWidget *tipStep(QWidget *parent, PalvoIcon icon, const QString &text, bool highlighted)
{
    auto *box = new QWidget(parent);
    box->setObjectName(QStringLiteral("step"));
    box->setAttribute(Qt::WA_StyledBackground);
    // The "#step" selector keeps the tint and rounding on the box itself, away from the icon and
    // text inside.
    box->setStyleSheet(highlighted ? QStringLiteral("#step { background: rgba(255,156,42,0.10); border-radius: 12px; }")
                                   : QStringLiteral("#step { background: rgba(0,0,0,0.04); border-radius: 12px; }"));
    auto *row = new QHBoxLayout(box);
    row->addWidget(new PalvoIconView(icon, 30, std::nullopt, false, box));
    row->addWidget(makeLabel(box, text, {.name = "stepText", .style = QStringLiteral("font-size: 14.5pt;")}), 1);
    return box;
}

QPushButton *tipFilledButton(QWidget *parent, const QString &text, const char *name)
{
    auto *button = new QPushButton(text, parent);
    button->setObjectName(QLatin1String(name));
    button->setStyleSheet(QStringLiteral(
        "QPushButton { background: #FF9C2A; color: white; border-radius: 8px; padding: 8px 16px; font-weight: bold; }"));
    return button;
}

} // namespace

MultiDeviceTip::MultiDeviceTip(SettingsRepository &settings, QWidget *parent)
    : QDialog(parent), m_settings(settings)
{
    setObjectName(QStringLiteral("multiDeviceTip"));
    setAttribute(Qt::WA_DeleteOnClose);
    setMaximumWidth(480);
    const AppLocalizations &t = l10n(parent);
    auto *column = new QVBoxLayout(this);
    column->addWidget(new PalvoIconView(PalvoIcon::devices, 40, std::nullopt, false, this), 0, Qt::AlignHCenter);
    // Faces are told apart by the order they are added: the question is index 0 and the
    // explanation index 1. Both showExplanation() and isExplanationShown() rely on that.
    m_faces = new QStackedLayout;
    column->addLayout(m_faces);

    auto *question = new QWidget(this);
    auto *q = new QVBoxLayout(question);
    q->addWidget(makeLabel(question, t.kn1(), {.name = "title", .style = QStringLiteral("font-size: 20pt; font-weight: bold;")}));
    q->addWidget(makeLabel(question, t.kn2(), {.name = "text", .style = QStringLiteral("font-size: 15.5pt;")}));
    m_again = new QCheckBox(t.kn5(), question);
    m_again->setObjectName(QStringLiteral("doNotShowAgain"));
    // Ticked from the start, so leaving the box alone means the tip is stored as seen.
    m_again->setChecked(true);
    q->addWidget(m_again);
    auto *actions = new QHBoxLayout;
    auto *didnt = new QPushButton(t.kn4(), question);
    didnt->setObjectName(QStringLiteral("didntKnow"));
    didnt->setFlat(true);
    connect(didnt, &QPushButton::clicked, this, &MultiDeviceTip::showExplanation);
    auto *knew = tipFilledButton(question, t.kn3(), "knewThat");
    connect(knew, &QPushButton::clicked, this, &MultiDeviceTip::knewThat);
    actions->addStretch();
    actions->addWidget(didnt);
    actions->addWidget(new TapBounce(knew, 0.9, true, question));
    q->addLayout(actions);
    m_faces->addWidget(question);

    auto *explain = new QWidget(this);
    auto *e = new QVBoxLayout(explain);
    e->addWidget(makeLabel(explain, t.kn6(), {.name = "title", .style = QStringLiteral("font-size: 20pt; font-weight: bold;")}));
    const std::tuple<PalvoIcon, QString, bool> steps[] = {{PalvoIcon::add, t.kn7(), false},
                                                          {PalvoIcon::cloudUpload, t.kn8(), true},
                                                          {PalvoIcon::devices, t.kn9(), false},
                                                          {PalvoIcon::cloudDone, t.kn10(), true}};
    // An arrow goes before each step but the first, so four steps get three arrows. The bound has
    // to match the length of the table.
    for (int i = 0; i < 4; ++i) {
        if (i > 0)
            e->addWidget(new PalvoLineIconView(PalvoLineIcon::arrowDown, 18, QColor(0x9E, 0x9E, 0x9E), explain), 0,
                         Qt::AlignHCenter);
        const auto &[icon, text, highlighted] = steps[i];
        e->addWidget(tipStep(explain, icon, text, highlighted));
    }
    e->addWidget(makeLabel(explain, t.kn11(), {.name = "footnote", .style = QStringLiteral("color: #616161; font-size: 12.5pt;")}));
    auto *gotIt = tipFilledButton(explain, t.kn12(), "gotIt");
    connect(gotIt, &QPushButton::clicked, this, &MultiDeviceTip::gotIt);
    e->addWidget(new TapBounce(gotIt, 0.9, true, explain), 0, Qt::AlignRight);
    m_faces->addWidget(explain);
}

bool MultiDeviceTip::isExplanationShown() const { return m_faces->currentIndex() == 1; }

// Only on this path does the checkbox decide; unticked, the dialog closes and nothing is stored.
void MultiDeviceTip::knewThat() { closeTip(m_again->isChecked()); }

void MultiDeviceTip::showExplanation() { m_faces->setCurrentIndex(1); }

// Whoever has read the explanation is not asked again, even if the box on the first face was
// unticked.
void MultiDeviceTip::gotIt() { closeTip(true); }

void MultiDeviceTip::closeTip(bool markSeen)
{
    // The dialog stays open while the flag is being written, so a second tap can arrive; it must
    // not start another write.
    if (m_closing)
        return;
    // Nothing to wait for here. The flag stays as it was, so a later check can show the tip again.
    if (!markSeen) {
        accept();
        return;
    }
    m_closing = true;
    QPointer<MultiDeviceTip> self(this);
    // The dialog closes only after the write has come back. The result is not looked at, so it
    // closes whatever the outcome says.
    thenWhileAlive(m_settings.setMultiDeviceTipSeen(), this, [self](const auto &) {
        if (self)
            self->accept();
    });
}

QFuture<void> MultiDeviceTip::showIfFirstUpload(QWidget *context, SettingsRepository &settings)
{
    // Shared because a QPromise cannot be copied, while both the check below and the dialog's
    // finished handler need it. Only one of them finishes it: the check when no tip is shown,
    // otherwise the handler.
    auto promise = std::make_shared<QPromise<void>>();
    promise->start();
    QFuture<void> done = promise->future();
    QPointer<QWidget> caller(context);
    // With settings as the context, the continuation is dropped if the repository is destroyed
    // first, which keeps the captured reference valid whenever the body runs.
    settings.getMultiDeviceTipSeen().then(&settings, [caller, promise, &settings](const DbResult<bool> &seen) {
        // A failed read counts as not seen: the tip is skipped only for a successful read of true,
        // or when the caller is gone.
        if ((seen.ok() && seen.value()) || !caller) {
            promise->finish();
            return;
        }
        auto *tip = new MultiDeviceTip(settings, caller->window());
        connect(tip, &QDialog::finished, tip, [promise](int) { promise->finish(); });
        // open() returns at once, so the future stays unfinished until the user closes the dialog.
        tip->open();
    });
    return done;
}
