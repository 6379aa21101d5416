#pragma once

#include "features/auth/model/auth_repository.h"
#include "features/auth/model/sign_in_form.h"

#include <QList>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class AuthSessionNotifier;
class QBoxLayout;
class QLabel;
class QLineEdit;
class QPushButton;
class QStackedLayout;
class QToolButton;
class QVBoxLayout;
class UrlLauncher;

// The brand side of the sign-in page: wide with four benefit rows, or compact.
class SignInBrandPanel : public QWidget
{
    Q_OBJECT
public:
    explicit SignInBrandPanel(QWidget *parent = nullptr);
    void setCompact(bool compact);
    bool isCompact() const { return m_compact; }
    // Builds the texts again (a new language, or the catalogue now above it).
    void rebuild();

protected:
    void paintEvent(QPaintEvent *) override;

private:
    bool m_compact = false;
    QVBoxLayout *m_layout;
};

// The page of /sign-in: registration and login by e-mail, the browser sign-in
// providers and the password-reset request. Talks only to the notifier; a
// successful sign-in emits signedIn (the router then goes to /library).
class SignInPage : public QWidget
{
    Q_OBJECT
public:
    static constexpr int kTwoColumnWidth = 900;

    SignInPage(AuthSessionNotifier &auth, UrlLauncher &launcher, QWidget *parent = nullptr);

    SignInMode mode() const { return m_mode; }
    bool isBusy() const { return m_busy; }
    bool isTwoColumn() const { return m_twoColumn; }
    std::optional<QString> errorText() const { return m_error; }
    // What keeps the router from replacing this page while a sign-in it started
    // runs: the session it publishes would otherwise remove the page before its
    // notice shows. The hold goes when the flow ends.
    using HoldRoute = std::function<std::shared_ptr<void>()>;
    void setRouteHold(HoldRoute hold) { m_holdRoute = std::move(hold); }

Q_SIGNALS:
    void signedIn();

protected:
    void resizeEvent(QResizeEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    QWidget *buildCard();
    void applyWidth(int width);
    void retranslate();
    void setProviders(const QList<AuthProvider> &providers);
    void setBusy(bool busy);
    void setError(const std::optional<QString> &error);
    void flipMode();
    void submit();
    void forgotPassword();
    void startOAuth(const QString &providerId);
    void showResetNotice();

    AuthSessionNotifier &m_auth;
    UrlLauncher &m_launcher;
    HoldRoute m_holdRoute;
    SignInMode m_mode = SignInMode::Register;
    bool m_busy = false;
    bool m_twoColumn = false;
    bool m_layoutChosen = false;
    std::optional<QString> m_error;
    QList<AuthProvider> m_providers;

    SignInBrandPanel *m_brand;
    QWidget *m_card;
    QStackedLayout *m_stack;
    QBoxLayout *m_wideRow;
    QVBoxLayout *m_cardHost;
    QVBoxLayout *m_column;

    QLabel *m_title;
    QLabel *m_subtitle;
    QWidget *m_providerBox;
    QVBoxLayout *m_providerLayout;
    QLabel *m_divider;
    QLabel *m_emailLabel;
    QLineEdit *m_email;
    QLabel *m_emailError;
    QLabel *m_passwordLabel;
    QLineEdit *m_password;
    QToolButton *m_eye;
    QLabel *m_passwordHint;
    QLabel *m_passwordError;
    QWidget *m_errorBox;
    QLabel *m_errorLabel;
    QPushButton *m_submit;
    QPushButton *m_forgot;
    QPushButton *m_switchMode;
    QList<QLabel *> m_chips;
    QLabel *m_footnote;
};
