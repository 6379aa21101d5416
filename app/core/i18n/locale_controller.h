#pragma once

#include "core/i18n/app_locale_info.h"
#include "l10n/app_localizations.h"

#include <QFuture>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>

class QTranslator;

// Where the chosen interface language is kept ("system" or a tag). The settings
// service implements it (device preference plus the account's settings table).
class AppLocaleStore
{
public:
    virtual ~AppLocaleStore() = default;
    virtual QFuture<QString> getAppLocale() = 0;
    virtual QFuture<void> setAppLocale(const QString &tag) = 0;
};

// A store that keeps the choice in memory: for tests and for views shown before
// any settings exist.
class MemoryAppLocaleStore final : public AppLocaleStore
{
public:
    explicit MemoryAppLocaleStore(QString tag = QStringLiteral("system")) : m_tag(std::move(tag)) {}
    QFuture<QString> getAppLocale() override;
    QFuture<void> setAppLocale(const QString &tag) override;
    QString tag() const { return m_tag; }

private:
    QString m_tag;
};

// Holds the interface-language choice and makes it the application's language:
// builds the catalogue table, sets the default QLocale, swaps the translator of
// Qt's own dialog texts and sends QEvent::LanguageChange, so every widget that
// reads the catalogue in changeEvent() shows the new language.
// Lives on the UI thread.
class LocaleController : public QObject
{
    Q_OBJECT
public:
    struct State
    {
        QString choice = QStringLiteral("system");
        AppLocaleInfo resolved;
    };
    using DeviceLocales = std::function<QList<AppLocaleTag>()>;

    // Starts with the choice "system" resolved against the device at once, so a
    // catalogue is always present.
    explicit LocaleController(AppLocaleStore &store, DeviceLocales deviceLocales = systemLocales,
                              QObject *parent = nullptr);
    ~LocaleController() override;

    const State &state() const { return m_state; }
    const AppLocalizations &catalogue() const { return *m_catalogue; }

    // Takes the stored choice (start-up); nothing is written back.
    QFuture<void> restore();
    // Makes a tag the current choice at once, then stores it; the future finishes
    // when the store has.
    QFuture<void> apply(const QString &tag);
    // Resolves the choice again, e.g. after the device's languages changed.
    void refresh();

signals:
    void changed(const LocaleController::State &state);

private:
    void setChoice(const QString &choice);
    void install(const AppLocaleInfo &info);

    AppLocaleStore &m_store;
    DeviceLocales m_deviceLocales;
    State m_state;
    std::unique_ptr<AppLocalizations> m_catalogue;
    std::unique_ptr<QTranslator> m_qtTranslator;
    bool m_installed = false;
};
