/*
 * Fills the settings page with a scrolling column of sections, once, when it is first shown with a
 * catalogue in reach. settingsSections() picks the sections from the language, the adult mode and
 * the availability of voice control, and build() turns each into a widget wired to services of the
 * scope. Changes to settings are left to those widgets. The scope is held by reference and handed
 * on to the sections, so it must outlive the page.
 */
#include "settings_page.h"

#include "camera_recorder_seam.h"
#include "edit_lock.h"
#include "metronome_sections.h"
#include "practice_sections.h"
#include "settings_providers.h"
#include "voice_sections.h"

#include "core/i18n/l10n.h"
#include "core/i18n/language_views.h"
#include "core/labels/label_modes.h"
#include "core/platform/platform.h"
#include "core/privacy/privacy_section.h"
#include "core/routing/routes.h"
#include "features/auth/auth_session_notifier.h"
#include "features/player/metronome_audio.h"
#include "features/player/metronome_sound.h"
#include "features/profiles/profile_providers.h"
#include "features/update/update_services.h"
#include "features/voice/voice_recognizer.h"

#include <QCoreApplication>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

SettingsPage::SettingsPage(Scope &scope, Options options, QWidget *parent)
    : QWidget(parent), m_scope(scope), m_options(std::move(options))
{
    setObjectName(QStringLiteral("settingsPage"));
    // The default applies only when the options bring no check of their own. It captures a plain
    // pointer to the update services, so these must live as long as the check can run.
    if (!m_options.check) {
        UpdateServices *updates = &scope.get(updateServicesProvider);
        m_options.check = [updates](QWidget *context, std::function<void(std::optional<bool>)> done) {
            palvoCheckUpdateNow(
                context, updates->source(), {},
                [updates, context = QPointer<QWidget>(context)](const UpdateInfo &info, std::function<void()> closed) {
                    // The asking widget may be deleted before an update is found. There is no
                    // window for the dialog then, but closed() still runs, so whoever waits for
                    // the dialog to close is not left hanging.
                    if (context)
                        updates->showDialog(context->window(), info, std::move(closed));
                    else
                        closed();
                },
                std::move(done));
        };
    }
}

void SettingsPage::showEvent(QShowEvent *event)
{
    // Built before the base class handles the event, so the sections are in place when the page
    // appears.
    ensureBuilt();
    QWidget::showEvent(event);
}

void SettingsPage::ensureBuilt()
{
    // The sections take their texts from the catalogue while they are built, so without one the
    // build is put off to the next call. Once built, further calls return here and a page shown
    // again keeps its widgets.
    if (m_built || !AppLocalizations::of(this))
        return;
    m_built = true;
    Scope &scope = m_scope;
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto *back = new QPushButton(l10n(this).lblBack(), this);
    back->setFlat(true);
    connect(back, &QPushButton::clicked, this, [this] {
        // The route change is optional: with no `go` in the options the button does nothing.
        if (m_options.go)
            m_options.go(QString::fromLatin1(RoutePaths::library));
    });
    outer->addWidget(back, 0, Qt::AlignLeft);
    // Created without a parent because the scroll area becomes its owner in setWidget() below.
    auto *list = new QWidget;
    auto *column = new QVBoxLayout(list);
    const AppLocaleInfo &resolved = scope.get(appLocaleProvider).state().resolved;
    // The order of this list is the order on the page. The three conditions are read at this
    // moment, and the result is kept in a member so that the loop runs over exactly what was
    // chosen.
    m_sections = settingsSections({resolved.hasReadingAid, scope.get(isAdultModeProvider).value(),
                                   scope.get(voiceFeatureAvailableProvider).value()});
    // build() returns null for a section it has no widget for; such a section is skipped and
    // leaves no gap.
    for (SettingsSection section : std::as_const(m_sections))
        if (QWidget *w = build(section))
            column->addWidget(w);
    // Takes up the spare height, so that a short list stays at the top instead of spreading over
    // the page.
    column->addStretch();
    auto *scroll = new QScrollArea(this);
    scroll->setWidget(list);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    outer->addWidget(scroll, 1);
}

// Puts a bold heading above the content and returns both as one widget. The content is moved from
// its former parent into the box, so it is deleted with the box; the box has no parent until the
// caller adds it to a layout.
QWidget *SettingsPage::titled(const QString &title, QWidget *content)
{
    auto *box = new QWidget;
    auto *layout = new QVBoxLayout(box);
    auto *heading = new QLabel(title, box);
    heading->setStyleSheet(QStringLiteral("font-weight: bold;"));
    layout->addWidget(heading);
    content->setParent(box);
    layout->addWidget(content);
    return box;
}

QWidget *SettingsPage::build(SettingsSection section)
{
    // Needs a catalogue, which ensureBuilt() has checked before it calls this method.
    const AppLocalizations &t = l10n(this);
    switch (section) {
    case SettingsSection::header:
        return makeSettingsHeaderRow(m_options.packaged, m_options.check, m_options.prompts, this);
    case SettingsSection::account: {
        auto &session = m_scope.get(authSessionProvider);
        auto *card = new QWidget(this);
        auto *layout = new QVBoxLayout(card);
        auto *name = new QLabel(card);
        // The address is shown letter for letter; with Qt's automatic format, text that looks like
        // markup would be rendered as such.
        name->setTextFormat(Qt::PlainText);
        // Both a missing session and a session without an address give an empty label. The text is
        // set once, here.
        name->setText(session.state() ? session.state()->email.value_or(QString()) : QString());
        layout->addWidget(name);
        auto *out = new QPushButton(t.signOut(), card);
        out->setFlat(true);
        connect(out, &QPushButton::clicked, this,
                [this, &session] { signOutWithConfirmation(this, session, m_options.prompts); });
        layout->addWidget(out, 0, Qt::AlignLeft);
        return titled(t.plan63(), card);
    }
    case SettingsSection::kidMode:
        return titled(t.st95(), new KidLockPinTile(m_scope.get(appDatabaseProvider), m_options.prompts, this));
    case SettingsSection::privacy:
        // The launcher is null when no platform is installed, because Platform::urlLauncher() is
        // asked for only after that check.
        return titled(t.privacySection(),
                      new PrivacySection({&m_scope.get(authSessionProvider), &m_scope.get(appDatabaseProvider),
                                          &m_scope.get(settingsRepositoryProvider), &m_scope.get(activeProfileProvider),
                                          &m_scope.get(activeProfileDataProvider),
                                          Platform::isInstalled() ? &Platform::urlLauncher() : nullptr, {}},
                                         this));
    case SettingsSection::displayLanguage:
        return titled(t.st86(), new LanguageSettingsCard(m_scope.get(appLocaleProvider), this));
    case SettingsSection::metronomeLook:
        return titled(t.st98(), new MetronomeLookSection(m_scope.get(metronomeVisualModeProvider),
                                                         m_scope.get(settingsRepositoryProvider), this));
    case SettingsSection::metronomeSound:
        return titled(t.st97(),
                      new MetronomeSoundSection(m_scope.get(metronomeSoundProvider),
                                                m_scope.get(settingsRepositoryProvider),
                                                m_scope.get(metronomeAudioProvider), this));
    // Not wrapped in titled(), since PracticeSections puts a heading above each of its own parts.
    case SettingsSection::practice:
        return new PracticeSections({m_scope.get(allSettingsProvider), m_scope.get(settingsRepositoryProvider),
                                     m_scope.get(pipPlaybackMirrorProvider), m_scope.get(cameraRecorderProvider)},
                                    this);
    case SettingsSection::voice:
        return new VoiceSections({m_scope.get(allSettingsProvider), m_scope.get(settingsRepositoryProvider),
                                  m_scope.get(voiceFeedbackOverlayEnabledProvider),
                                  m_scope.get(voiceCommandTipsEnabledProvider), m_scope.get(voiceLocaleProvider),
                                  m_scope.get(resolvedLocaleProvider), m_scope.get(voiceRecognizerProvider),
                                  QCoreApplication::applicationDirPath()},
                                 this);
    default:
        return nullptr; // sections still to come
    }
}
