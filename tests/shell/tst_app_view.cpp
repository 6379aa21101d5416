#include "shell/app_view.h"
#include "shell/seams.h"
#include "shell/startup_settings.h"
#include "core/db/account_db.h"
#include "core/db/app_database.h"
#include "core/i18n/l10n.h"
#include "core/widgets/kit_services.h"
#include "l10n/app_localizations.h"
#include "core/platform/platform.h"
#include "core/routing/root_navigator.h"
#include "core/routing/router.h"
#include "core/routing/routes.h"
#include "core/platform/window_service.h"
#include "features/auth/view/sign_in_page.h"
#include "features/settings/settings_providers.h"

#include "fake_clock.h"
#include "app_test_support.h"
#include "app_fakes.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QKeyEvent>
#include <QLabel>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>

namespace {

struct KeyRecorder : QWidget
{
    QList<int> keys;
    KeyRecorder() { setFocusPolicy(Qt::StrongFocus); }
    void keyPressEvent(QKeyEvent *e) override { keys << e->key(); }
};

struct Recording : CameraSeam
{
    bool isRecording() const override { return true; }
    QFuture<void> stopRecording() override { return QtFuture::makeReadyFuture(); }
};
} // namespace

class TestAppView : public QObject
{
    Q_OBJECT
    QTemporaryDir m_dir;
    int m_case = 0;

    struct View
    {
        Scope scope;
        RecordingWindow window;
        NoProcessRunner runner;
        RecordingExit exit;
        FakeClock *clock = nullptr;
        std::unique_ptr<AppView> app;
        explicit View(bool recording)
        {
            // A scope's first override of a provider is the one it uses.
            if (recording)
                scope.override(cameraSeamProvider, [](Scope &) { return std::make_unique<Recording>(); });
            installAppServices(scope);
            auto timers = std::make_unique<FakeClock>();
            clock = timers.get();
            app = std::make_unique<AppView>(AppEnv{scope, window, nullptr, runner, exit, std::move(timers), {}, {}, {}});
            app->resize(900, 700);
            app->show();
        }
    };

private Q_SLOTS:
    void initTestCase()
    {
        installTestPlatform(m_dir.path());
    }
    void init() { PalvoAccountDb::currentUid = QStringLiteral("view%1").arg(++m_case); }

    void titleFromTheCatalogue()
    {
        View v(false);
        QCOMPARE(v.window.calls, QStringList{"title Palvo - Watch, imitate, and improve — again and again"});
    }

    // Sheets and dialogs take the window as their parent. Inside the host's window
    // the view is not the window, yet they read the view's catalogue and services.
    void windowOffersTheViewServices()
    {
        View v(false);
        QWidget host;
        auto *layout = new QVBoxLayout(&host);
        AppView *app = v.app.release(); // the host window owns it now
        layout->addWidget(app);
        host.show();
        auto *sheet = new QWidget(&host);
        QVERIFY(localizationsOf(sheet));
        QCOMPARE(&l10n(sheet), &l10n(app->navigator()));
        QVERIFY(animationsSettingFor(sheet));
    }

    // From the start with no stored session and no service answer: the window is
    // revealed and the sign-in page shows.
    void startsOnTheSignInPage()
    {
        View v(false);
        v.app->start();
        QTRY_VERIFY_WITH_TIMEOUT(qobject_cast<SignInPage *>(v.app->navigator()->currentPage()), 15000);
        v.clock->advanceMs(1);
        QTRY_VERIFY(v.window.calls.contains(QStringLiteral("show")));
        QVERIFY(v.window.calls.contains(QStringLiteral("maximize")));
    }

    // Escape leaves kiosk mode before the page sees it; otherwise the page gets it.
    void escape_data()
    {
        QTest::addColumn<bool>("kiosk");
        QTest::newRow("kiosk on") << true;
        QTest::newRow("kiosk off") << false;
    }
    void escape()
    {
        QFETCH(bool, kiosk);
        View v(false);
        v.scope.get(kioskModeProvider).setState(kiosk);
        auto *page = new KeyRecorder;
        v.app->navigator()->push(page);
        page->setFocus();
        QTest::keyClick(page, Qt::Key_Escape);
        QCOMPARE(page->keys, kiosk ? QList<int>{} : QList<int>{Qt::Key_Escape});
        QCOMPARE(v.scope.get(kioskModeProvider).isOn(), false);
        QCOMPARE(v.window.calls.contains(QStringLiteral("fullScreen 0")), kiosk);
        QCOMPARE(v.app->messageBar()->isVisible(), kiosk);
        if (kiosk) {
            QCOMPARE(v.app->messageBar()->text(), QStringLiteral("Full screen off"));
            const auto stored = await(v.scope.get(appDatabaseProvider).getSetting(QStringLiteral("kiosk_mode")));
            QCOMPARE(stored.value(), std::optional<QString>("false"));
        }
    }

    // The keys reach the view without a first click: once the window is revealed
    // and again after a page change (the old page took its focus with it), an
    // Escape typed into the window, as the system delivers it, leaves kiosk mode.
    void escapeWithoutAClick()
    {
        Scope scope;
        installAppServices(scope);
        QWidget host;
        QtWindowService window(&host);
        NoProcessRunner runner;
        RecordingExit exit;
        auto timers = std::make_unique<FakeClock>();
        FakeClock *clock = timers.get();
        auto *layout = new QVBoxLayout(&host);
        layout->setContentsMargins(0, 0, 0, 0);
        auto *app = new AppView(AppEnv{scope, window, nullptr, runner, exit, std::move(timers), {}, {}, {}});
        layout->addWidget(app);
        host.resize(900, 700);
        app->start();
        auto &kiosk = scope.get(kioskModeProvider);
        Router &router = scope.get(routerProvider);
        const auto escapeLeavesKiosk = [&] {
            kiosk.setState(true);
            QTest::keyClick(host.windowHandle(), Qt::Key_Escape);
            return !kiosk.isOn();
        };
        QDeadlineTimer deadline(15000);
        while (!host.isVisible() && !deadline.hasExpired()) {
            clock->advanceMs(20);
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        }
        QVERIFY(QTest::qWaitForWindowActive(&host));
        QTRY_VERIFY(QApplication::focusWidget() && app->isAncestorOf(QApplication::focusWidget()));
        QVERIFY(escapeLeavesKiosk());

        QPointer<QWidget> before = app->navigator()->currentPage();
        router.go(RoutePaths::shareReceiveWithToken(QStringLiteral("abcdef")));
        QTRY_VERIFY(before.isNull());
        QWidget *page = app->navigator()->currentPage();
        QTRY_VERIFY(page == QApplication::focusWidget() || page->isAncestorOf(QApplication::focusWidget()));
        QVERIFY(escapeLeavesKiosk());
        await(app->state().startedBootstrap()); // no read of the start-up is left behind
    }

    // While a recording is saved on close, the overlay covers the view and says so.
    void closingOverlay()
    {
        View v(true);
        QVERIFY(!v.app->closingOverlay());
        v.app->state().onWindowClose();
        ClosingOverlay *overlay = v.app->closingOverlay();
        QVERIFY(overlay);
        QVERIFY(overlay->isVisible());
        QCOMPARE(overlay->geometry(), v.app->rect());
        QCOMPARE(overlay->heading()->text(), QStringLiteral("Saving your recording"));
        QCOMPARE(overlay->line()->text(), QStringLiteral("Just a moment"));
        QCOMPARE(v.app->childAt(450, 350) == overlay || overlay->isAncestorOf(v.app->childAt(450, 350)), true);
    }
};

QTEST_MAIN(TestAppView)
#include "tst_app_view.moc"
