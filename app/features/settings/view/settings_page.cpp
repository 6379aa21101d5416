/*
 * Builds the settings page on demand and keeps its list in step with what the current language,
 * adult mode and voice support allow. ensureBuilt does its work once, when a catalogue can be
 * found, and sets up the app bar, the list and the spinner or error text that may stand in for it.
 * Change signals then lead through sectionsMayChange to rebuildList, which asks build for each
 * section in turn. m_sections remembers the set last built, so a change that leaves it equal costs
 * no rebuild.
 */
#include "settings_page.h"

#include "features/settings/model/settings_state.h"

#include "core/i18n/l10n.h"
#include "core/i18n/locale_controller.h"
#include "core/labels/label_modes.h"
#include "core/widgets/bar_buttons.h"
#include "core/widgets/busy_view.h"
#include "core/widgets/labeled_icon_button.h"
#include "core/widgets/surfaces.h"
#include "core/widgets/toggles.h"
#include "features/auth/view/account_badge.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace {

// The bold title over a section's body; empty for a section that titles itself.
QString settingsSectionTitle(const AppLocalizations &t, SettingsSection section)
{
    switch (section) {
    case SettingsSection::account: return t.plan63();
    case SettingsSection::sync: return t.st113();
    case SettingsSection::kiosk: return t.st110();
    case SettingsSection::profileAtStartup: return t.st106();
    case SettingsSection::animation: return t.st102();
    case SettingsSection::kidMode: return t.st95();
    case SettingsSection::displayMode: return t.st91();
    case SettingsSection::readingAid: return t.st85();
    case SettingsSection::privacy: return t.privacySection();
    case SettingsSection::displayLanguage: return t.st86();
    case SettingsSection::metronomeLook: return t.st98();
    case SettingsSection::metronomeSound: return t.st97();
    // A section without a case here gets an empty title, and build then adds its body with no
    // heading.
    default: return {};
    }
}

} // namespace

SettingsPage::SettingsPage(Deps deps, Options options, QWidget *parent)
    : QWidget(parent), m_deps(std::move(deps)), m_options(std::move(options))
{
    setObjectName(QStringLiteral("settingsPage"));
}

void SettingsPage::showEvent(QShowEvent *event)
{
    ensureBuilt();
    QWidget::showEvent(event);
}

void SettingsPage::ensureBuilt()
{
    // Without a catalogue m_built stays false, so the next show tries again; once set, it keeps
    // the connections below from being made twice.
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
    AllSettings &all = m_deps.all;
    // An error wins over a loaded map, so a failure after loading also replaces the list. The
    // first call is direct because the settings may have loaded or failed before the signals are
    // connected.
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
    // Built even while the spinner is up, so the sections exist before the settings arrive.
    rebuildList();
    connect(&m_deps.locale, &LocaleController::changed, this, &SettingsPage::sectionsMayChange);
    connect(&m_deps.adultMode, &AdultModeState::changed, this, &SettingsPage::sectionsMayChange);
    connect(&m_deps.voiceAvailable, &VoiceFeatureAvailability::changed, this, &SettingsPage::sectionsMayChange);
}

QWidget *SettingsPage::makeAppBar()
{
    auto *bar = new QWidget(this);
    bar->setObjectName(QStringLiteral("settingsAppBar"));
    auto *row = new QHBoxLayout(bar);
    LabeledIconButton *back = backToLibraryButton(m_options.go, window(), 76, 150, bar);
    back->setObjectName(QStringLiteral("settingsBackButton"));
    row->addWidget(back);
    // With the stretch after it, this puts the chip midway in the space between the back button
    // and the toggles.
    row->addStretch();
    row->addWidget(new PalvoPlaceChip(QColor::fromRgba(0xFFC4B5A3), PalvoIcon::settings, Labels::lblSettings, bar));
    row->addStretch();
    row->addWidget(new EditLockToggleButton(m_deps.kit.editLock, m_deps.kit.pinPrompt, std::nullopt, false, false, bar));
    row->addWidget(new KioskModeToggleButton(m_deps.kit.kiosk, std::nullopt, std::nullopt, false, false, bar));
    auto *badge = new AccountBadge(m_deps.session, m_deps.kit.editLock, m_options.go, false, bar);
    badge->setPush(m_options.push);
    row->addWidget(badge);
    return bar;
}

QList<SettingsSection> SettingsPage::currentSections() const
{
    const AppLocaleInfo &resolved = m_deps.locale.state().resolved;
    return settingsSections({resolved.hasReadingAid, m_deps.adultMode.value(), m_deps.voiceAvailable.value()});
}

// Queued: the change may come from a control of the list itself.
void SettingsPage::sectionsMayChange()
{
    if (m_rebuildQueued)
        return;
    // Further changes before the queued call runs fold into it. The flag is cleared before the
    // rebuild, so a change raised while rebuilding queues another pass.
    m_rebuildQueued = true;
    QMetaObject::invokeMethod(this, [this] {
        m_rebuildQueued = false;
        if (currentSections() != m_sections)
            rebuildList();
    }, Qt::QueuedConnection);
}

void SettingsPage::rebuildList()
{
    // takeAt hands over only the layout item, so the widget is deleted separately; for the closing
    // stretch widget() is null and that delete does nothing.
    while (QLayoutItem *item = m_column->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    // Includes sections for which build returns null, since sectionsMayChange compares against the
    // full list.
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
    // Created under the page, the body moves under the box so that deleting the box in rebuildList
    // takes it along.
    content->setParent(box);
    layout->addWidget(content);
    return box;
}

QWidget *SettingsPage::build(SettingsSection section)
{
    QWidget *body = m_deps.section ? m_deps.section(section, m_options, this) : nullptr;
    if (!body)
        return nullptr; // sections still to come
    const QString title = settingsSectionTitle(l10n(this), section);
    return title.isEmpty() ? body : titled(title, body);
}
