#pragma once

#include "core/async/coro.h"

#include <QFuture>
#include <QObject>
#include <QPromise>
#include <QPointer>
#include <QUrl>
#include <functional>
#include <memory>

class AppLinks;
class AppLocalizations;
class ProcessExit;
class ProcessRunner;
class Router;
class Scope;
class WindowService;

// What the application view works with; the root view passes the platform's,
// tests pass fakes.
struct AppEnv
{
    Scope &scope;
    WindowService &window;
    AppLinks *links = nullptr;
    ProcessRunner &runner;
    ProcessExit &exit;
    std::unique_ptr<Clock> timers; // null: the event loop's
    QString executablePath;
    std::function<QWidget *()> dialogContext;            // the root navigator, or null
    std::function<const AppLocalizations *()> texts;     // the catalogue, or null
};

// The application view's logic for one scope: start-up bootstrap, reveal, link
// intake, resume, close and the kiosk Escape hatch. Every flow that goes on after
// a wait checks that this object still exists before it touches it or the scope.
// UI thread.
class AppState : public QObject
{
    Q_OBJECT
public:
    static constexpr int kRevealWaitMs = 2000;
    static constexpr int kMaximisePolls = 20;
    static constexpr int kMaximisePollMs = 16;
    static constexpr int kStopRecordingMs = 5000;
    static constexpr int kPlayerReleaseMs = 600;
    static constexpr int kWriteDrainMs = 2000;
    static constexpr int kImportNoticeMs = 4000;

    explicit AppState(AppEnv env, QObject *parent = nullptr);
    ~AppState() override;

    // The view's first steps: listen to the window and the lifecycle, schedule the
    // reveal, start the link intake, the scheme registration and the bootstrap.
    void start();

    Task bootstrap();
    Task bootstrapSync();
    Task revealWindow();
    QFuture<void> bootstrapMark() const { return m_mark->future(); }

    void handleIncomingUri(const QUrl &uri);
    void onResumed();
    Task onWindowClose();
    bool isClosing() const { return m_closing; }
    // Escape while kiosk mode is on: leaves it and answers true (the key is consumed).
    bool handleEscape();

    // The title upkeep, run on every build of the view.
    void syncWindowTitle(const AppLocalizations *texts);

    // The bootstrap that start() began (tests wait on it).
    QFuture<void> startedBootstrap() const { return m_bootstrap; }

Q_SIGNALS:
    void closingChanged(bool closing);
    // A message bar: text and duration (0 for the default).
    void messageRequested(const QString &text, int ms);
    // The window was shown and asked for the focus: the view puts the keyboard on its page.
    void revealed();

private:
    void completeMark();
    Router &router();
    Task adoptOAuthSession(QUrl uri);
    Task importFromWeb(QUrl uri);
    Task storeKioskOff();

    AppEnv m_env;
    std::unique_ptr<Clock> m_timers;
    std::unique_ptr<ClockTimer> m_revealTimer;
    std::shared_ptr<QPromise<void>> m_mark;
    bool m_markDone = false;
    bool m_closing = false;
    std::optional<QString> m_lastTitle;
    QFuture<void> m_bootstrap;
    QList<QMetaObject::Connection> m_connections;
};
