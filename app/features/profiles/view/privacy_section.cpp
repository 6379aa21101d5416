/*
 * Shows the privacy notes and the policy link and, while a session exists, the rows that delete a
 * profile's data or the account. An action runs as a chain of callbacks: the gate, for deletions
 * the confirmation, then the work and a toast with the outcome. The section may be destroyed
 * between two steps, so the chain holds it through a QPointer and tests that before going on.
 * build creates the whole content and runs again on a language change.
 */
#include "privacy_section.h"

#include "core/privacy/privacy_pages.h"

#include "core/i18n/l10n.h"
#include "core/icons/icon_views.h"
#include "core/platform/url_launcher.h"
#include "core/widgets/make_label.h"
#include "features/auth/model/auth_session_notifier.h"
#include "features/profiles/model/privacy_requests.h"
#include "features/profiles/model/profile_actions.h"
#include "features/profiles/profile_providers.h"
#include "features/settings/view/parental_gate.h"
#include "features/settings/view/pin_keypad.h"
#include "features/settings/model/settings_repository.h"
#include "features/settings/view/settings_cards.h"
#include "features/settings/view/settings_tiles.h"

#include <QEvent>
#include <QFrame>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// Binds the prompts to the app's real dialogs. The actions call gate, confirm and toast without
// testing them, so a set given to setPrompts must fill all three.
PrivacySection::Prompts defaultPrompts()
{
    PrivacySection::Prompts p;
    p.gate = [](QWidget *context, std::function<void(bool)> done) { ParentalGate::show(context, std::move(done)); };
    p.confirm = [](QWidget *context, const QString &title, const QString &body, std::function<void(bool)> done) {
        showConfirmDialog(context, title, body, l10n(context).deleteAction(), std::move(done), true);
    };
    p.toast = [](QWidget *context, const QString &text) { showPinToast(context, text); };
    return p;
}

} // namespace

PrivacySection::PrivacySection(Deps deps, QWidget *parent)
    : QWidget(parent), m_deps(std::move(deps)), m_prompts(defaultPrompts())
{
    build();
    connect(m_deps.session, &AuthSessionNotifier::changed, this, [this] {
        // The card is null as long as build has found no localizations to work with.
        if (m_deleteCard)
            m_deleteCard->setVisible(showsDeleteRows());
    });
}

void PrivacySection::setPrompts(Prompts prompts)
{
    // No rebuild is needed, since the actions look the prompts up when they run.
    m_prompts = std::move(prompts);
}

// Serves twice: it sets the card's visibility, and the delete slots ask it again, because they are
// public and can be called while the card is hidden.
bool PrivacySection::showsDeleteRows() const
{
    return m_deps.session && m_deps.session->state().has_value();
}

// The texts are fixed when the widgets are made, so a new language means building them again.
void PrivacySection::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::LanguageChange)
        build();
    QWidget::changeEvent(event);
}

void PrivacySection::build()
{
    // Without localizations the present content is left alone; a later language change gets here
    // again.
    if (!localizationsOf(this))
        return;
    const AppLocalizations &t = l10n(this);
    // A widget accepts a new layout only once the old one is gone. Deleting the layout leaves its
    // widgets alive, so the loop removes them separately.
    delete layout();
    // Direct children only: deleting one takes its descendants along, and a recursive list would
    // go on to pointers already freed.
    for (QWidget *child : findChildren<QWidget *>(Qt::FindDirectChildrenOnly))
        delete child;
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    auto *notes = new QWidget(this);
    auto *notesLayout = new QVBoxLayout(notes);
    for (const QString &note : {t.privacyCameraNote(), t.privacyRetentionNote(), t.privacyNameNote()})
        notesLayout->addWidget(makeLabel(notes, note));
    auto *policy = new QPushButton(t.privacyPolicyLink(), notes);
    policy->setFlat(true);
    connect(policy, &QPushButton::clicked, this, &PrivacySection::openPolicy);
    notesLayout->addWidget(policy, 0, Qt::AlignLeft);
    column->addWidget(notes);

    // Rows of a card, each led by its icon from the card's left edge: a dialog
    // centred over the page leaves them in sight.
    auto *profileRow = new QPushButton(buttonIconOf(PalvoIcon::person), t.privacyDeleteProfile());
    profileRow->setObjectName(QStringLiteral("privacyDeleteProfile"));
    profileRow->setStyleSheet(QStringLiteral("text-align: left; padding: 10px;"));
    auto *divider = new QFrame;
    divider->setFrameShape(QFrame::HLine);
    divider->setStyleSheet(QStringLiteral("color: #E6DCCF;"));
    auto *accountRow = new QPushButton(buttonIconOf(PalvoIcon::trash), t.privacyDeleteAccount());
    accountRow->setObjectName(QStringLiteral("privacyDeleteAccount"));
    accountRow->setStyleSheet(QStringLiteral("text-align: left; padding: 10px; color: #D32F2F;"));
    for (QPushButton *row : {profileRow, accountRow}) {
        row->setFlat(true);
        row->setIconSize(QSize(24, 24));
    }
    // The loop above deleted the former card, so this pointer must be replaced before the session
    // handler uses it again.
    m_deleteCard = settingsCardAround({profileRow, divider, accountRow}, this);
    connect(profileRow, &QPushButton::clicked, this, &PrivacySection::deleteProfileData);
    connect(accountRow, &QPushButton::clicked, this, &PrivacySection::deleteAccountData);
    column->addWidget(m_deleteCard);
    // A fresh card knows nothing of the session, so its visibility is set on each build.
    m_deleteCard->setVisible(showsDeleteRows());
}

QString PrivacySection::languageCode() const
{
    return viewLocale(this).language;
}

void PrivacySection::openPolicy()
{
    // The address is fixed at the tap, in the language shown then, and opened only after the gate
    // is passed.
    const QUrl url = policyUrlFor(languageCode(), m_deps.serviceBase);
    QPointer<PrivacySection> self(this);
    m_prompts.gate(this, [self, url](bool passed) {
        if (passed && self)
            self->m_deps.urls->openUrl(url);
    });
}

void PrivacySection::deleteProfileData()
{
    // The row is copied and carried through the prompts, so the profile named in the confirmation
    // is the one deleted, even if the active profile changes meanwhile.
    const std::optional<Profile> profile = m_deps.activeData ? m_deps.activeData->value() : std::nullopt;
    if (!profile || !showsDeleteRows())
        return;
    QPointer<PrivacySection> self(this);
    m_prompts.gate(this, [self, profile](bool passed) {
        if (!passed || !self)
            return;
        const AppLocalizations &t = l10n(self);
        // The name goes into the question so that the family sees which profile is meant.
        self->m_prompts.confirm(self, t.privacyDeleteProfile(), t.privacyDeleteProfileBody(profile->name),
                                [self, profile](bool yes) {
            if (!yes || !self)
                return;
            Deps deps = self->m_deps;
            const QString cloudId = profile->cloudProfileId.value_or(QString());
            // A missing cloud id was turned into an empty string above, so both cases take the
            // path on this device.
            if (cloudId.isEmpty()) {
                // Never synced: the service holds nothing, so it goes here and now.
                deleteProfileOnDevice(deps.settings, *deps.db, *deps.settings, *deps.active, profile->id,
                                      [self](const DbStatus &deleted) {
                    if (self)
                        self->m_prompts.toast(self, deleted.ok() ? l10n(self).privacyDeleteDone()
                                                            : l10n(self).privacyDeleteFailed());
                });
                return;
            }
            // A synced profile goes through the service by its cloud id, and the toast waits for
            // the answer.
            deps.requests->deleteProfile(cloudId).then(self, [self](bool ok) {
                if (self)
                    self->m_prompts.toast(self, ok ? l10n(self).privacyDeleteDone() : l10n(self).privacyDeleteFailed());
            });
        });
    });
}

// Works like deleteProfileData but needs no active profile, as it concerns the whole account.
void PrivacySection::deleteAccountData()
{
    if (!showsDeleteRows())
        return;
    QPointer<PrivacySection> self(this);
    m_prompts.gate(this, [self](bool passed) {
        if (!passed || !self)
            return;
        const AppLocalizations &t = l10n(self);
        self->m_prompts.confirm(self, t.privacyDeleteAccount(), t.privacyDeleteAccountBody(), [self](bool yes) {
            if (!yes || !self)
                return;
            // The outcome comes through a plain callback here, so the test of self is what keeps
            // the toast from a destroyed section.
            self->m_deps.requests->deleteAccount([self](bool ok) {
                if (self)
                    self->m_prompts.toast(self, ok ? l10n(self).privacyDeleteDone() : l10n(self).privacyDeleteFailed());
            });
        });
    });
}
