/*
 * Lays out the practice settings as cards and keeps them in step with what is stored. A tap opens
 * an editor or flips a control, the new value goes to the repository, and the write's answer comes
 * back through written(). Nothing is cached here: render() rebuilds texts and check marks from the
 * all-settings map and the playback mirror state, and runs when either of them changes, when a
 * write is refused and when the language changes. The services are held by reference, so they must
 * outlive the widget.
 */
#include "practice_sections.h"

#include "core/widgets/make_label.h"
#include "core/widgets/message_bar.h"
#include "core/async/while_alive.h"
#include "settings_cards.h"
#include "settings_edit_dialogs.h"
#include "features/settings/model/settings_page_model.h"
#include "features/settings/model/settings_repository.h"
#include "features/settings/model/settings_state.h"
#include "general_sections.h"
#include "settings_kit.h"

#include "core/i18n/l10n.h"
#include "core/icons/icon_views.h"
#include "core/widgets/toggles.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

namespace {

// A flat button showing the value, with the edit mark at the end of its first
// line, so a description under the value keeps the row's whole width.
QPushButton *editRow(QWidget *parent)
{
    auto *row = new QPushButton(parent);
    row->setFlat(true);
    row->setStyleSheet(QStringLiteral("text-align: left; padding: 10px;"));
    addEditMark(row);
    return row;
}

// An edit row's description: grey and regular under the row's bold value, not
// one more line of the value itself.
QLabel *editRowNote(QWidget *parent)
{
    QLabel *label = makeLabel(parent, {}, {.style = QStringLiteral("color: #6B6B6B;")});
    // The 10-pixel sides match the padding of the edit row above, so the note lines up with the
    // value.
    label->setContentsMargins(10, 0, 10, 10);
    return label;
}

// A card of a switch with its subtitle under it and, when given, a mark before both.
QWidget *switchCard(QCheckBox *toggle, QLabel *below, QWidget *mark, QWidget *parent)
{
    auto *card = new QFrame(parent);
    styleSettingsCard(card);
    auto *line = new QHBoxLayout(card);
    if (mark) {
        // The mark arrives without a parent, so this is where it gets an owner. The switch and its
        // subtitle move here from the section, and from then on the card deletes them.
        mark->setParent(card);
        line->addWidget(mark, 0, Qt::AlignTop);
    }
    auto *texts = new QVBoxLayout;
    toggle->setParent(card);
    below->setParent(card);
    texts->addWidget(toggle);
    texts->addWidget(below);
    line->addLayout(texts, 1);
    return card;
}

} // namespace

// Rows and titles are first made as children of the section, then moved into cards or the layout
// below. They hold no text until render() fills them. `cameraCard` must be set, since calling an
// empty std::function throws.
PracticeSections::PracticeSections(Services services, QWidget *parent)
    : QWidget(parent), m_all(services.all), m_settings(services.settings), m_playbackMirror(services.playbackMirror),
      m_goalTitle(sectionTitle(this)), m_restTitle(sectionTitle(this)), m_stopwatchTitle(sectionTitle(this)),
      m_countdownTitle(sectionTitle(this)), m_cameraTitle(sectionTitle(this)), m_mirrorTitle(sectionTitle(this)),
      m_messageTitle(sectionTitle(this)), m_autoHideTitle(sectionTitle(this)), m_resumeTitle(sectionTitle(this)),
      m_goal(editRow(this)), m_rest(editRow(this)), m_stopwatch(editRow(this)), m_countdown(editRow(this)),
      m_stopwatchNote(editRowNote(this)), m_countdownNote(editRowNote(this)),
      m_camera(services.cameraCard(this)), m_mirror(new PalvoSwitch(this)),
      m_mirrorSubtitle(makeLabel(this, {}, {.format = Qt::AutoText})), m_message(editRow(this)), m_autoHideSeconds(editRow(this)),
      m_resume(new PalvoSwitch(this)), m_resumeSubtitle(makeLabel(this, {}, {.format = Qt::AutoText}))
{
    m_rest->setObjectName(QStringLiteral("restSecondsRow"));
    m_message->setObjectName(QStringLiteral("congratsMessageRow"));
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(m_goalTitle);
    layout->addWidget(settingsCardAround({m_goal}, this));
    layout->addWidget(m_restTitle);
    layout->addWidget(settingsCardAround({m_rest}, this));
    layout->addWidget(m_stopwatchTitle);
    layout->addWidget(settingsCardAround({m_stopwatch, m_stopwatchNote}, this));
    layout->addWidget(m_countdownTitle);
    layout->addWidget(settingsCardAround({m_countdown, m_countdownNote}, this));
    layout->addWidget(m_cameraTitle);
    layout->addWidget(m_camera);
    layout->addWidget(m_mirrorTitle);
    layout->addWidget(
        switchCard(m_mirror, m_mirrorSubtitle, new PalvoIconView(PalvoIcon::mirror, 28, std::nullopt, false), this));
    layout->addWidget(m_messageTitle);
    layout->addWidget(settingsCardAround({m_message}, this));
    layout->addWidget(m_autoHideTitle);
    // The ids 0 to 2 double as AutoHideMode values: a click casts the id to the enum, and render()
    // compares the enum with the index. The order of the titles in render() has to match too. The
    // group keeps the three exclusive.
    auto *group = new QButtonGroup(this);
    QList<QWidget *> autoHideRows;
    for (int i = 0; i < 3; ++i) {
        m_modes[i] = new QRadioButton(this);
        group->addButton(m_modes[i], i);
        autoHideRows << m_modes[i];
    }
    // The seconds row shares the card with the choices; render() shows or hides it by the stored
    // mode.
    autoHideRows << m_autoHideSeconds;
    layout->addWidget(settingsCardAround(autoHideRows, this));
    layout->addWidget(m_resumeTitle);
    layout->addWidget(switchCard(m_resume, m_resumeSubtitle, nullptr, this));

    connect(m_goal, &QPushButton::clicked, this, [this] {
        // The goal is stored in seconds but edited in whole minutes: 1500 opens as 25, and so does
        // 1550, its remainder dropped. The editor hands back seconds, which are written as they
        // are.
        const qint64 minutes = number(SettingKeys::dailyGoalSeconds) / 60;
        editMinutes(this, minutes, l10n(this).st77(),
                    [this](int seconds) { m_settings.setDailyGoalSeconds(seconds).then(this, written(SettingKeys::dailyGoalSeconds.key)); });
    });
    connect(m_rest, &QPushButton::clicked, this, [this] {
        // The editor starts from the value stored at the moment of the tap, not from the row's
        // text, which is already formatted for display.
        editInt(this, number(SettingKeys::restSeconds), l10n(this).st75(), l10n(this).lblSeconds(),
                [this](int n) { m_settings.setRestSeconds(n).then(this, written(SettingKeys::restSeconds.key)); });
    });
    connect(m_stopwatch, &QPushButton::clicked, this, [this] {
        editInt(this, number(SettingKeys::stopwatchPauseMinutes), l10n(this).st72(), l10n(this).lblMinutes(),
                [this](int n) {
                    m_settings.setStopwatchPauseMinutes(n).then(this, written(SettingKeys::stopwatchPauseMinutes.key));
                });
    });
    connect(m_countdown, &QPushButton::clicked, this, [this] {
        editInt(this, number(SettingKeys::recordingCountdownSeconds), l10n(this).st69(),
                l10n(this).lblSeconds(), [this](int n) {
                    m_settings.setRecordingCountdownSeconds(n).then(this, written(SettingKeys::recordingCountdownSeconds.key));
                });
    });
    connect(m_autoHideSeconds, &QPushButton::clicked, this, [this] {
        editInt(this, number(SettingKeys::autoHideSeconds), l10n(this).st53(), l10n(this).lblSeconds(),
                [this](int n) { m_settings.setAutoHideSeconds(n).then(this, written(SettingKeys::autoHideSeconds.key)); });
    });
    connect(m_message, &QPushButton::clicked, this, [this] {
        const TextSettingKey &message = SettingKeys::congratsMessage;
        // With no message stored, the editor opens on the setting's fallback instead of an empty
        // field.
        editText(this, stored(message.key).value_or(QString(message.fallback)), l10n(this).st61(),
                 [this](const QString &text) { m_settings.setCongratsMessage(text).then(this, written(SettingKeys::congratsMessage.key)); });
    });
    // idClicked comes from clicks and not from setChecked, so render() can move the mark without
    // starting another write. The clicked choice stays marked while its write runs; a refusal
    // moves the mark back through written().
    connect(group, &QButtonGroup::idClicked, this,
            [this](int mode) { m_settings.setAutoHideMode(AutoHideMode(mode)).then(this, written(SettingKeys::autoHideMode.key)); });
    // The switches show the stored state, not the click: they follow once the write lands.
    connect(m_mirror, &QCheckBox::clicked, this, [this](bool on) {
        // Qt has already flipped the box when clicked arrives. With "off" stored, a click gives on
        // = true, this render() unchecks the box again, and it is checked once the new state is
        // announced.
        render();
        // The mirror switch draws from m_playbackMirror and not from the settings map, so a
        // successful write must also be passed on to that state. Setting it before the answer
        // would show a value that may be refused.
        thenWhileAlive(m_settings.setPipPlaybackMirrorEnabled(on), this, [this, on](const DbStatus &status) {
            written(SettingKeys::pipPlaybackMirrorEnabled.key)(status);
            if (status.ok())
                m_playbackMirror.set(on);
        });
    });
    connect(m_resume, &QCheckBox::clicked, this, [this](bool on) {
        render();
        // No state to set by hand here, unlike the mirror switch: render() reads this flag from
        // the settings map, so the map's change signal is enough.
        m_settings.setResumeEnabled(on).then(this, written(SettingKeys::resumeEnabled.key));
    });
    connect(&m_playbackMirror, &BoolState::changed, this, &PracticeSections::render);
    connect(&m_all, &AllSettings::changed, this, &PracticeSections::render);
    render();
}

std::function<void(const DbStatus &)> PracticeSections::written(const char *key)
{
    // `key` is kept as a bare pointer until the write answers, so it must stay valid that long.
    // Success draws nothing here; the change signals do that.
    return [this, key](const DbStatus &status) {
        if (!writeStored(this, "Settings", QLatin1String(key), status))
            render();
    };
}

// None means the key was never stored, while a stored empty text comes back as an empty string.
// The difference lets callers apply a fallback in the first case alone.
std::optional<QString> PracticeSections::stored(const char *key) const
{
    const auto it = m_all.value().constFind(QLatin1String(key));
    return it == m_all.value().cend() ? std::nullopt : std::optional<QString>(*it);
}

qint64 PracticeSections::number(const SettingKey<int> &setting) const { return settingsNumber(m_all.value(), setting); }

void PracticeSections::changeEvent(QEvent *event)
{
    // The texts are composed in render(), units and numbers included, so a new language needs the
    // whole pass again.
    if (event->type() == QEvent::LanguageChange)
        render();
    QWidget::changeEvent(event);
}

// May run at any time and as often as needed. Its setChecked calls emit no clicked signal, and the
// handlers listen for clicks, so drawing does not write.
void PracticeSections::render()
{
    // The constructor calls this too, when translations may not be reachable yet. The texts then
    // stay as they are until a later change or language event.
    if (!localizationsOf(this))
        return;
    const AppLocalizations &t = l10n(this);
    const auto seconds = [&t](qint64 n) { return t.secondsValue(QString::number(n)); };
    m_goalTitle->setText(t.st78());
    m_goal->setText(formatGoalMinutes(t, number(SettingKeys::dailyGoalSeconds)));
    m_restTitle->setText(t.st76());
    m_rest->setText(seconds(number(SettingKeys::restSeconds)));
    m_stopwatchTitle->setText(t.st74());
    m_stopwatch->setText(t.un2(QString::number(number(SettingKeys::stopwatchPauseMinutes))));
    m_stopwatchNote->setText(t.st73());
    m_countdownTitle->setText(t.st71());
    m_countdown->setText(seconds(number(SettingKeys::recordingCountdownSeconds)));
    m_countdownNote->setText(t.st70());
    m_cameraTitle->setText(t.st68());

    // Read once, so the check mark, the subtitle's text and its colour agree.
    const bool mirrored = m_playbackMirror.value();
    m_mirrorTitle->setText(t.st67());
    m_mirror->setText(t.st66());
    m_mirror->setChecked(mirrored);
    m_mirrorSubtitle->setText(mirrored ? t.st65() : t.st64());
    m_mirrorSubtitle->setStyleSheet(mirrored ? QStringLiteral("color: #2E7D32;") : QStringLiteral("color: #757575;"));

    m_messageTitle->setText(t.st63());
    m_message->setText(congratsShown(t, stored(SettingKeys::congratsMessage.key)));
    m_autoHideTitle->setText(t.st60());
    // Each choice carries its title and its description in one button text, split by a line break.
    const QString titles[3] = {t.st59() + QLatin1Char('\n') + t.st58(), t.st57() + QLatin1Char('\n') + t.st56(),
                               t.st55() + QLatin1Char('\n') + t.st54()};
    const AutoHideMode mode = SettingKeys::autoHideMode.read(stored(SettingKeys::autoHideMode.key));
    for (int i = 0; i < 3; ++i) {
        m_modes[i]->setText(titles[i]);
        // An exclusive group ignores unchecking its current button. Going from mode 0 to 2, the
        // false for button 0 does nothing, and the true for button 2 is what clears it.
        m_modes[i]->setChecked(int(mode) == i);
    }
    m_autoHideSeconds->setVisible(autoHideShowsSeconds(stored(SettingKeys::autoHideMode.key)));
    // Set even while the row is hidden, so it is current when the mode brings it back.
    m_autoHideSeconds->setText(joinLabelValue(this, t.st53(), seconds(number(SettingKeys::autoHideSeconds))));

    m_resumeTitle->setText(t.st52());
    m_resume->setText(t.st51());
    m_resume->setChecked(settingsFlag(m_all.value(), SettingKeys::resumeEnabled));
    m_resumeSubtitle->setText(t.st50());
}
