/*
 * Builds a column of flat buttons and radio buttons that edit the practice settings, which are
 * stored as rows of text. A click opens an edit dialog, or takes the chosen mode directly, and
 * sends the result to the repository without touching the button's text. The write comes back
 * through AllSettings, and render() then rebuilds the texts from the stored values. A language
 * change runs the same render(), so texts are written in one place.
 */
#include "practice_sections.h"

#include "settings_edit_dialogs.h"
#include "settings_page_model.h"
#include "settings_repository.h"
#include "settings_state.h"

#include "core/i18n/l10n.h"

#include <QButtonGroup>
#include <QEvent>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

namespace {

QLabel *sectionTitle(QWidget *parent)
{
    auto *label = new QLabel(parent);
    label->setStyleSheet(QStringLiteral("font-weight: bold;"));
    return label;
}

QPushButton *editRow(QWidget *parent)
{
    auto *row = new QPushButton(parent);
    row->setFlat(true);
    row->setStyleSheet(QStringLiteral("text-align: left; padding: 10px;"));
    return row;
}

} // namespace

PracticeSections::PracticeSections(AllSettings &all, SettingsRepository &settings, QWidget *parent)
    : QWidget(parent), m_all(all), m_settings(settings), m_goalTitle(sectionTitle(this)),
      m_restTitle(sectionTitle(this)), m_autoHideTitle(sectionTitle(this)), m_messageTitle(sectionTitle(this)),
      m_goal(editRow(this)), m_rest(editRow(this)), m_message(editRow(this)), m_autoHideSeconds(editRow(this))
{
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(m_goalTitle);
    layout->addWidget(m_goal);
    layout->addWidget(m_restTitle);
    layout->addWidget(m_rest);
    layout->addWidget(m_messageTitle);
    layout->addWidget(m_message);
    layout->addWidget(m_autoHideTitle);
    auto *group = new QButtonGroup(this);
    for (int i = 0; i < 3; ++i) {
        m_modes[i] = new QRadioButton(this);
        group->addButton(m_modes[i], i);
        layout->addWidget(m_modes[i]);
    }
    layout->addWidget(m_autoHideSeconds);

    // Makes a continuation that logs a write's result under its key. It captures a copy of the key
    // and nothing of the widget, so it can run after the page is gone. In the click handlers this
    // name hides the stored() method, hence this->stored() there for reading.
    auto stored = [](const QString &key) {
        return [key](const DbStatus &status) { logWriteResult(key, status); };
    };
    connect(m_goal, &QPushButton::clicked, this, [this, stored] {
        // The row holds seconds but the dialog works in minutes: the default 1800 opens as 30, and
        // an answer of 45 is stored as 2700. The division drops spare seconds, so 1850 also opens
        // as 30.
        const qint64 minutes = wholeNumberOr(this->stored("daily_goal_seconds"), 1800) / 60;
        editMinutes(this, minutes, l10n(this).st77(), [this, stored](qint64 n) {
            m_settings.setDailyGoalSeconds(int(n * 60)).then(stored(QStringLiteral("daily_goal_seconds")));
        });
    });
    connect(m_rest, &QPushButton::clicked, this, [this, stored] {
        editInt(this, wholeNumberOr(this->stored("rest_seconds"), 0), l10n(this).st75(), l10n(this).lblSeconds(),
                [this, stored](qint64 n) { m_settings.setRestSeconds(int(n)).then(stored(QStringLiteral("rest_seconds"))); });
    });
    connect(m_autoHideSeconds, &QPushButton::clicked, this, [this, stored] {
        editInt(this, wholeNumberOr(this->stored("auto_hide_seconds"), 3), l10n(this).st53(), l10n(this).lblSeconds(),
                [this, stored](qint64 n) {
                    m_settings.setAutoHideSeconds(int(n)).then(stored(QStringLiteral("auto_hide_seconds")));
                });
    });
    connect(m_message, &QPushButton::clicked, this, [this, stored] {
        editText(this, this->stored("congrats_message").value_or(QString()), l10n(this).st61(),
                 [this, stored](const QString &text) {
                     m_settings.setCongratsMessage(text).then(stored(QStringLiteral("congrats_message")));
                 });
    });
    // The ids 0 to 2 are cast straight to AutoHideMode, so the buttons must stay in the order of
    // the enum's values. idClicked follows a user's click and not setChecked(), so render() causes
    // no write.
    connect(group, &QButtonGroup::idClicked, this, [this, stored](int mode) {
        m_settings.setAutoHideMode(AutoHideMode(mode)).then(stored(QStringLiteral("auto_hide_mode")));
    });
    connect(&m_all, &AllSettings::changed, this, &PracticeSections::render);
    render();
}

// An absent row gives nullopt, which lets the callers apply their default, while a row holding an
// empty string gives that string. Until the first read lands the map is empty, so the defaults
// show.
std::optional<QString> PracticeSections::stored(const char *key) const
{
    const auto it = m_all.value().constFind(QLatin1String(key));
    return it == m_all.value().cend() ? std::nullopt : std::optional<QString>(*it);
}

void PracticeSections::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::LanguageChange)
        render();
    QWidget::changeEvent(event);
}

void PracticeSections::render()
{
    // With no catalogue in reach the widgets stay as they are; the next language or settings
    // change tries again.
    const AppLocalizations *t = AppLocalizations::of(this);
    if (!t)
        return;
    const QString edit = QStringLiteral("   ✎ ") + t->plan29();
    m_goalTitle->setText(t->st78());
    m_goal->setText(formatGoalMinutes(*t, wholeNumberOr(stored("daily_goal_seconds"), 1800)) + edit);
    m_restTitle->setText(t->st76());
    m_rest->setText(QString::number(wholeNumberOr(stored("rest_seconds"), 0)) + QLatin1Char(' ') + t->lblSeconds()
                    + edit);
    m_messageTitle->setText(t->st63());
    m_message->setText(congratsShown(*t, stored("congrats_message")) + edit);
    m_autoHideTitle->setText(t->st60());
    const QString titles[3] = {t->st59() + QLatin1Char('\n') + t->st58(), t->st57() + QLatin1Char('\n') + t->st56(),
                               t->st55() + QLatin1Char('\n') + t->st54()};
    const AutoHideMode mode = autoHideModeFromName(stored("auto_hide_mode"));
    for (int i = 0; i < 3; ++i) {
        m_modes[i]->setText(titles[i]);
        // Qt ignores unchecking the checked button of an exclusive group. Going from mode 0 to 2,
        // the call for button 0 does nothing and checking button 2 then clears it.
        m_modes[i]->setChecked(int(mode) == i);
    }
    m_autoHideSeconds->setVisible(autoHideShowsSeconds(stored("auto_hide_mode")));
    m_autoHideSeconds->setText(t->st53() + QStringLiteral(": ")
                               + QString::number(wholeNumberOr(stored("auto_hide_seconds"), 3)) + QLatin1Char(' ')
                               + t->lblSeconds() + edit);
}
