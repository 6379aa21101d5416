#pragma once

#include "seams.h"
#include "core/routing/route_seams.h"

class Scope;
class SettingsRepository;

// The start-up's settings over the settings repository and state providers.
class SettingsStartup : public StartupSettingsSeam
{
public:
    explicit SettingsStartup(Scope &scope);

    QFuture<QString> appLocale() override;
    QFuture<RubyMode> rubyMode() override;
    QFuture<void> storeRubyModeAndLocale(RubyMode rubyMode, const QString &locale) override;
    QFuture<void> readRest(StartupValues &values) override;
    void apply(const StartupValues &values) override;
    QFuture<bool> profileExists(qint64 id) override;
    bool kioskMode() const override;
    void setKioskModeState(bool on) override;
    QFuture<void> storeKioskMode(bool on) override;

private:
    Scope &m_scope;
    SettingsRepository &m_settings;
};

// The active profile the guard reads, from the profile state of the scope.
class ProfileStateSeam : public ActiveProfileSeam
{
    Q_OBJECT
public:
    explicit ProfileStateSeam(Scope &scope);
    std::optional<qint64> id() const override;
    void setId(std::optional<qint64> id) override;

private:
    Scope &m_scope;
};

// The guard's view of the sign-in: the session and the ready flag of the scope.
class SessionAuthSeam : public AuthSeam
{
    Q_OBJECT
public:
    explicit SessionAuthSeam(Scope &scope);
    bool isReady() const override;
    bool isSignedIn() const override;
    void setReady(bool ready) override;

private:
    Scope &m_scope;
};

class SessionAuthFlow : public AuthFlowSeam
{
public:
    explicit SessionAuthFlow(Scope &scope) : m_scope(scope) {}
    QFuture<void> bootstrap() override;
    QFuture<bool> adoptOAuthResult(const QUrl &link) override;
    QFuture<void> handleSessionExpired() override;

private:
    Scope &m_scope;
};

// Puts the real services of the landed subsystems in place of their null forms.
void installAppServices(Scope &scope);
