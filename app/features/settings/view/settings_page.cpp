#include "settings_page.h"

#include "account_card.h"
#include "features/camera/camera_providers.h"
#include "features/settings/model/edit_lock.h"
#include "general_sections.h"
#include "kid_lock.h"
#include "metronome_sections.h"
#include "practice_sections.h"
#include "features/settings/settings_providers.h"
#include "voice_sections.h"

#include "core/i18n/l10n.h"
#include "core/i18n/language_views.h"
#include "core/labels/label_modes.h"
#include "core/platform/platform.h"
#include "privacy_section.h"
#include "core/widgets/busy_view.h"
#include "core/widgets/labeled_icon_button.h"
#include "core/widgets/surfaces.h"
#include "core/widgets/toggles.h"
#include "features/auth/view/account_badge.h"
#include "features/auth/model/auth_session_notifier.h"
#include "features/library/view/library_navigation.h"
#include "features/metronome/model/metronome_audio.h"
#include "features/metronome/model/metronome_sound.h"
#include "features/profiles/profile_providers.h"
#include "features/update/update_services.h"
#include "features/voice/model/voice_recognizer.h"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QStackedWidget>
#include <QVBoxLayout>

SettingsPage::SettingsPage(Scope &scope, Options options, QWidget *parent)
    : QWidget(parent), m_scope(scope), m_options(std::move(options))
{
    setObjectName(QStringLiteral("settingsPage"));
    if (!m_options.check) {
        UpdateServices *updates = &scope.get(updateServicesProvider);
        m_options.check = [updates](QWidget *context, std::function<void(std::optional<bool>)> done) {
            palvoCheckUpdateNow(
                context, updates->source(), {},
                [updates, context = QPointer<QWidget>(context)](const UpdateInfo &info, std::function<void()> closed) {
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
    ensureBuilt();
    QWidget::showEvent(event);
}

void SettingsPage::ensureBuilt()
{
    if (m_built || !localizationsOf(this))
        return;
    m_built = true;
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(makeAppBar());
    m_list = new QWidget;
    m_column = new QVBoxLayout(m_list);
    auto *scroll = new QScrollArea(this);
    scroll->setWidget(m_list);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    // The list waits for the settings map; a spinner stands in until it arrives.
    auto *body = new QStackedWidget(this);
    QWidget *loading = makeBusyView(body, QStringLiteral("settingsLoading"));
    auto *failure = new QLabel(body);
    failure->setObjectName(QStringLiteral("settingsError"));
    failure->setTextFormat(Qt::PlainText);
    failure->setWordWrap(true);
    failure->setAlignment(Qt::AlignCenter);
    body->addWidget(loading);
    body->addWidget(scroll);
    body->addWidget(failure);
    outer->addWidget(body, 1);
    AllSettings &all = m_scope.get(allSettingsProvider);
    const auto showState = [this, body, loading, scroll, failure, &all] {
        if (all.error()) {
            failure->setText(l10n(this).errorDetail(*all.error()));
            body->setCurrentWidget(failure);
        } else {
            body->setCurrentWidget(all.hasValue() ? static_cast<QWidget *>(scroll) : loading);
        }
    };
    showState();
    connect(&all, &AllSettings::changed, body, showState);
    connect(&all, &AllSettings::failed, body, showState);
    rebuildList();
    connect(&m_scope.get(appLocaleProvider), &LocaleController::changed, this, &SettingsPage::sectionsMayChange);
    connect(&m_scope.get(isAdultModeProvider), &AdultModeState::changed, this, &SettingsPage::sectionsMayChange);
    connect(&m_scope.get(voiceFeatureAvailableProvider), &VoiceFeatureAvailability::changed, this,
            &SettingsPage::sectionsMayChange);
}

QWidget *SettingsPage::makeAppBar()
{
    auto *bar = new QWidget(this);
    bar->setObjectName(QStringLiteral("settingsAppBar"));
    auto *row = new QHBoxLayout(bar);
    LabeledIconButton *back = backToLibraryButton(LibraryNavigation{m_options.go, {}}, window(), 76, 150, bar);
    back->setObjectName(QStringLiteral("settingsBackButton"));
    row->addWidget(back);
    row->addStretch();
    row->addWidget(new PalvoPlaceChip(QColor::fromRgba(0xFFC4B5A3), PalvoIcon::settings, Labels::lblSettings, bar));
    row->addStretch();
    row->addWidget(new EditLockToggleButton(std::nullopt, false, false, bar));
    row->addWidget(new KioskModeToggleButton(std::nullopt, std::nullopt, false, false, bar));
    auto *badge = new AccountBadge(m_scope.get(authSessionProvider), m_options.go, false, bar);
    badge->setPush(m_options.push);
    row->addWidget(badge);
    return bar;
}

QList<SettingsSection> SettingsPage::currentSections() const
{
    const AppLocaleInfo &resolved = m_scope.get(appLocaleProvider).state().resolved;
    return settingsSections({resolved.hasReadingAid, m_scope.get(isAdultModeProvider).value(),
                             m_scope.get(voiceFeatureAvailableProvider).value()});
}

// Queued: the change may come from a control of the list itself.
void SettingsPage::sectionsMayChange()
{
    if (m_rebuildQueued)
        return;
    m_rebuildQueued = true;
    QMetaObject::invokeMethod(this, [this] {
        m_rebuildQueued = false;
        if (currentSections() != m_sections)
            rebuildList();
    }, Qt::QueuedConnection);
}

void SettingsPage::rebuildList()
{
    while (QLayoutItem *item = m_column->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    m_sections = currentSections();
    for (SettingsSection section : std::as_const(m_sections))
        if (QWidget *w = build(section))
            m_column->addWidget(w);
    m_column->addStretch();
}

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
    const AppLocalizations &t = l10n(this);
    switch (section) {
    case SettingsSection::header:
        return makeSettingsHeaderRow(m_options.packaged, m_options.check, m_options.prompts, this);
    case SettingsSection::account:
        return titled(t.plan63(), new AccountCard(m_scope.get(authSessionProvider), m_options.prompts, this));
    case SettingsSection::sync:
        return titled(t.st113(),
                      makeSyncSection(m_scope.get(allSettingsProvider), m_scope.get(settingsRepositoryProvider), this));
    case SettingsSection::kiosk:
        return titled(t.st110(), makeKioskSection(m_scope.get(kioskModeProvider), this));
    case SettingsSection::profileAtStartup:
        return titled(t.st106(), makeProfileAtStartupSection(m_scope.get(allSettingsProvider),
                                                             m_scope.get(settingsRepositoryProvider), this));
    case SettingsSection::animation:
        return titled(t.st102(), makeAnimationSection(m_scope.get(animationsEnabledProvider),
                                                      m_scope.get(settingsRepositoryProvider), this));
    case SettingsSection::kidMode: {
        auto *box = new QWidget(this);
        auto *column = new QVBoxLayout(box);
        column->setContentsMargins(0, 0, 0, 0);
        column->addWidget(makeKidModeSwitch(m_scope.get(editLockedProvider), m_scope.get(pinPromptProvider), box));
        column->addWidget(new KidLockPinTile(m_scope.get(appDatabaseProvider), m_options.prompts, box));
        return titled(t.st95(), box);
    }
    case SettingsSection::displayMode:
        return titled(t.st91(), makeDisplayModeSection(m_scope.get(isAdultModeProvider),
                                                       m_scope.get(settingsRepositoryProvider), this));
    case SettingsSection::readingAid:
        return titled(t.st85(), makeReadingAidSection(m_scope.get(rubyModeProvider),
                                                      m_scope.get(settingsRepositoryProvider), this));
    case SettingsSection::privacy:
        return titled(t.privacySection(),
                      new PrivacySection({&m_scope.get(authSessionProvider), &m_scope.get(appDatabaseProvider),
                                          &m_scope.get(settingsRepositoryProvider), &m_scope.get(activeProfileProvider),
                                          &m_scope.get(activeProfileDataProvider),
                                          Platform::isInstalled() ? Platform::services().urlLauncher.get() : nullptr, {}},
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
