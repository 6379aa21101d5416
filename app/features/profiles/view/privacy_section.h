#pragma once

#include "core/db/rows.h"

#include <QUrl>
#include <QWidget>

#include <functional>
#include <optional>

class ActiveProfileData;
class ActiveProfileState;
class AppDatabase;
class AuthSessionNotifier;
class PrivacyRequests;
class SettingsRepository;
class UrlLauncher;
class QLabel;

// The settings page's privacy part: what the service keeps, the policy link, and
// (with an account session) deleting one profile's data or the whole account.
// Every action passes the parental gate first. Keeps no state of its own. UI thread.
class PrivacySection : public QWidget
{
    Q_OBJECT
public:
    struct Deps
    {
        AuthSessionNotifier *session = nullptr;
        AppDatabase *db = nullptr;
        SettingsRepository *settings = nullptr;
        ActiveProfileState *active = nullptr;
        ActiveProfileData *activeData = nullptr;
        UrlLauncher *urls = nullptr;
        PrivacyRequests *requests = nullptr;
        QUrl serviceBase; // of the policy page
    };
    // The steps that ask the family; tests replace them.
    struct Prompts
    {
        std::function<void(QWidget *context, std::function<void(bool)>)> gate;
        std::function<void(QWidget *context, const QString &title, const QString &body, std::function<void(bool)>)>
            confirm;
        std::function<void(QWidget *context, const QString &text)> toast;
    };

    explicit PrivacySection(Deps deps, QWidget *parent = nullptr);
    void setPrompts(Prompts prompts);
    bool showsDeleteRows() const;

public Q_SLOTS:
    void openPolicy();
    void deleteProfileData();
    void deleteAccountData();

protected:
    void changeEvent(QEvent *event) override;

private:
    void build();
    QString languageCode() const;

    Deps m_deps;
    Prompts m_prompts;
    QWidget *m_deleteCard = nullptr;
};
