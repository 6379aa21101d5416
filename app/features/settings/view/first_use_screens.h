#pragma once

#include "features/settings/model/age_band.h"
#include "features/settings/model/settings_repository.h"
#include "features/settings/model/settings_state.h"

#include "core/widgets/dialog_card.h"

#include <QObject>
#include <QUrl>

#include <functional>
#include <vector>

class AppLocalizations;
class Clock;
class LocaleController;
class QListWidget;
class QPushButton;
class SettingsRepository;
class UrlLauncher;

// A first-use card: the language chip at the top end when a controller is
// given, and texts that follow a change of language at once.
class FirstUseCard : public DialogCard
{
    Q_OBJECT
public:
    FirstUseCard(LocaleController *locale, QWidget *parent);

protected:
    using Text = QString (AppLocalizations::*)() const;
    // Shows `text` of the current catalogue on `widget`, again after each change.
    template<typename W>
    W *texted(W *widget, Text text)
    {
        m_texts.push_back([widget, text](const AppLocalizations &t) { widget->setText((t.*text)()); });
        m_texts.back()(catalogue());
        return widget;
    }
    void changeEvent(QEvent *event) override;

private:
    const AppLocalizations &catalogue() const;
    std::vector<std::function<void(const AppLocalizations &)>> m_texts;
};

// The birth-year sheet: only Confirm closes it, and the year is never kept.
class AgeScreenSheet : public FirstUseCard
{
    Q_OBJECT
public:
    AgeScreenSheet(AgeBandState &band, SettingsRepository &settings, QWidget *parent = nullptr,
                   int currentYear = QDate::currentDate().year(), LocaleController *locale = nullptr);

    QListWidget *years() const { return m_years; }
    QPushButton *confirmButton() const { return m_confirm; }

    // False at once when the band is known; else shows the sheet over `context`'s
    // window and answers true once it closed.
    static void showIfNeeded(QWidget *context, AgeBandState &band, SettingsRepository &settings,
                             std::function<void(bool)> done, LocaleController *locale = nullptr);

Q_SIGNALS:
    void confirmed();

private:
    void confirm();

    AgeBandState &m_band;
    SettingsRepository &m_settings;
    int m_currentYear;
    QListWidget *m_years;
    QPushButton *m_confirm;
};

// The consent dialog; its links open the terms and policy pages of the
// interface language and leave it open. Only "Agree and start" closes it.
class ConsentScreen : public FirstUseCard
{
    Q_OBJECT
public:
    ConsentScreen(SettingsRepository &settings, UrlLauncher &urls, QUrl serviceBase, QWidget *parent = nullptr,
                  LocaleController *locale = nullptr);

    QPushButton *agreeButton() const { return m_agree; }
    void openTerms();
    void openPolicy();

    // False at once when the stored policy version is the current one or
    // `context` is gone; else shows the dialog and answers true once it closed.
    static void showIfNeeded(QWidget *context, SettingsRepository &settings, UrlLauncher &urls,
                             const QUrl &serviceBase, std::function<void(bool)> done,
                             LocaleController *locale = nullptr);

Q_SIGNALS:
    void agreed();

private:
    QString languageCode() const;

    SettingsRepository &m_settings;
    UrlLauncher &m_urls;
    QUrl m_base;
    QPushButton *m_agree;
};

// 400 ms after the profile selector opened: the consent dialog when needed,
// then the age sheet when needed; nothing when the page went away meanwhile.
struct FirstUseDeps
{
    SettingsRepository *settings = nullptr;
    AgeBandState *band = nullptr;
    UrlLauncher *urls = nullptr;
    QUrl serviceBase;
    Clock *timers = nullptr; // must outlive the wait; the page's own when none
    LocaleController *locale = nullptr; // the language chip's; no chip without it
};
// The consent screen, then the age sheet, over `page` kFirstUseDelayMs after it
// opened, each while the page is still there. `settled` runs once both were
// answered or not needed; never after the page went.
void runFirstUseScreens(QWidget *page, FirstUseDeps deps, std::function<void()> settled = {});
inline constexpr int kFirstUseDelayMs = 400;
