/*
 * Drives the sign-in page through its widgets and compares the shown texts, the requests at a
 * canned server and the addresses given to the launcher. World shows the page at once and serves
 * the form, layout and error tests. Registration leaves it unshown until submit(), so a test can
 * first attach spies, a route hold or a handler that deletes the page. The browser tests build
 * their own parts, since provider buttons and tickets need particular answers before the page
 * exists.
 */
#include "../page_test_support.h"

#include "core/i18n/service_errors.h"
#include "features/auth/view/sign_in_page.h"

#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>
#include <QSignalSpy>
#include <QTest>


namespace {
// A registration the service takes, on a page in a window; the notice follows.
struct Registration
{
    // This body answers the registration itself; the route added in the constructor gives
    // /api/auth/me a different one.
    CannedServer server{200, R"({"userUid":"u1","deviceUid":"d1","token":"t1","email":"a@b.cd"})"};
    // A pointer, so that it can be built in the constructor body once the route is in place.
    std::unique_ptr<AuthWorld> auth;
    EnglishWindow window;
    RecordingLauncher launcher;
    // Becomes null when the page is deleted, which aRemovedPageRunsNothing waits for.
    QPointer<SignInPage> page;
    Registration()
    {
        server.route("/api/auth/me", 200, R"({"provider":"email","email":"a@b.cd","emailVerified":false})");
        auth = std::make_unique<AuthWorld>(server.baseUrl());
        page = new SignInPage(*auth->notifier, launcher);
    }
    // Call it once, after the connections are made: it puts the page into the window, fills in a
    // valid form and clicks. The page starts in register mode, so no switch is needed.
    void submit()
    {
        window.show(page);
        page->findChild<QLineEdit *>("email")->setText("a@b.cd");
        page->findChild<QLineEdit *>("password")->setText("abcd1234");
        QTest::mouseClick(page->findChild<QPushButton *>("submit"), Qt::LeftButton);
    }
};
} // namespace

class TestSignInPage : public QObject
{
    Q_OBJECT

    struct World
    {
        CannedServer server;
        AuthWorld auth;
        EnglishWindow window;
        RecordingLauncher launcher;
        // Declared last because its initializer uses auth and launcher, and members are built in
        // the order of declaration.
        SignInPage *page;
        // A non-empty base sends the page to that address instead, and the server then receives
        // nothing.
        World(int status, QByteArray body, const QString &base = {})
            : server(status, std::move(body)), auth(base.isEmpty() ? server.baseUrl() : base),
              page(new SignInPage(*auth.notifier, launcher))
        {
            window.show(page);
        }
        template<typename T>
        T *find(const char *name) const
        {
            return page->findChild<T *>(QLatin1String(name));
        }
        void type(const QString &email, const QString &password)
        {
            find<QLineEdit>("email")->setText(email);
            find<QLineEdit>("password")->setText(password);
        }
        // Text left in a hidden box does not count as shown. Visibility depends on the window too,
        // which the constructor has already shown.
        QString shownError() const
        {
            return find<QWidget>("errorBox")->isVisible() ? find<QLabel>("errorText")->text() : QString();
        }
        // The request is method and path in one string, such as "POST /api/auth/email/login", and
        // must match in full.
        int sent(const QString &request) const { return server.paths.count(request); }
    };

private Q_SLOTS:
    void validation_data()
    {
        QTest::addColumn<bool>("registering");
        QTest::addColumn<QString>("email");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("emailKey");    // expected message key, empty: passes
        QTest::addColumn<QString>("passwordKey");
        QTest::addColumn<QString>("sentEmail"); // empty: nothing sent
        // A new password needs eight characters and a mix. "abcdefgh" and "12345678" are long
        // enough but of one kind, while "abc1234" is mixed but has only seven. A blank or an é
        // among letters is enough to count as a mix.
        QTest::newRow("eight letters only") << true << "a@b.cd" << "abcdefgh" << "" << "ui41" << "";
        QTest::newRow("eight digits only") << true << "a@b.cd" << "12345678" << "" << "ui41" << "";
        QTest::newRow("seven mixed") << true << "a@b.cd" << "abc1234" << "" << "ui42" << "";
        QTest::newRow("eight mixed") << true << "a@b.cd" << "abcd1234" << "" << "" << "a@b.cd";
        QTest::newRow("space among letters mixes") << true << "a@b.cd" << "abcd efgh" << "" << "" << "a@b.cd";
        QTest::newRow("non-ascii among letters mixes") << true << "a@b.cd" << "abcdéfgh" << "" << "" << "a@b.cd";
        QTest::newRow("empty password") << true << "a@b.cd" << "" << "" << "ui43" << "";
        // Logging in checks only the address beforehand; the strength rules would lock out nobody
        // but owners of older passwords.
        QTest::newRow("login takes any password") << false << "a@b.cd" << "x" << "" << "" << "a@b.cd";
        QTest::newRow("blanks around the address trimmed") << false << "  a@b.cd \t" << "x" << "" << "" << "a@b.cd";
        QTest::newRow("no dot after @") << false << "a@bcd" << "x" << "ui46" << "" << "";
        QTest::newRow("blank inside") << false << "a b@c.de" << "x" << "ui46" << "" << "";
        QTest::newRow("empty address") << false << "  " << "x" << "ui47" << "" << "";
    }
    void validation()
    {
        QFETCH(bool, registering);
        QFETCH(QString, email);
        QFETCH(QString, password);
        QFETCH(QString, emailKey);
        QFETCH(QString, passwordKey);
        QFETCH(QString, sentEmail);
        // The refusal gives a form that passes the checks a visible end: "nope" in the error box.
        World w(401, R"({"error":"nope"})");
        const AppLocalizations &t = w.window.texts();
        // A key that is not listed here yields an empty string, the same as "passes", so a new
        // message key in the data must be added to this table too.
        const QHash<QString, QString> texts{{"", ""}, {"ui41", t.ui41()}, {"ui42", t.ui42()}, {"ui43", t.ui43()},
                                            {"ui46", t.ui46()}, {"ui47", t.ui47()}};
        // The page opens in register mode, so a single click reaches login.
        if (!registering)
            QTest::mouseClick(w.find<QPushButton>("switchMode"), Qt::LeftButton);
        QCOMPARE(w.page->mode(), registering ? SignInMode::Register : SignInMode::Login);
        w.type(email, password);
        QTest::keyClick(w.find<QLineEdit>("password"), Qt::Key_Return);
        QCOMPARE(w.find<QLabel>("emailError")->text(), texts.value(emailKey));
        QCOMPARE(w.find<QLabel>("passwordError")->text(), texts.value(passwordKey));
        // A rejected form stops before any request, so this is checked without waiting. Only POSTs
        // are looked for, since the page may send other requests by itself.
        if (sentEmail.isEmpty()) {
            QVERIFY(!w.page->isBusy());
            QVERIFY(w.server.paths.filter("POST").isEmpty());
            return;
        }
        QTRY_COMPARE(w.shownError(), QStringLiteral("nope"));
        const QString path = registering ? "POST /api/auth/email/register" : "POST /api/auth/email/login";
        QCOMPARE(w.sent(path), 1);
        const QJsonObject body = w.server.lastBody(path);
        QCOMPARE(body.value("email").toString(), sentEmail);
        // The password goes out exactly as typed, blanks included; only the address is trimmed.
        QCOMPARE(body.value("password").toString(), password);
    }

    void twoColumnsFrom900_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<bool>("twoColumns");
        // 900 itself already has two columns, 899 does not.
        QTest::newRow("900") << 900 << true;
        QTest::newRow("899") << 899 << false;
        QTest::newRow("1400") << 1400 << true;
        QTest::newRow("400") << 400 << false;
    }
    void twoColumnsFrom900()
    {
        QFETCH(int, width);
        QFETCH(bool, twoColumns);
        World w(200, "{}");
        w.window.root.resize(width, 700);
        // The root's layout has no margins, so the page becomes exactly as wide as the window once
        // the layout has run.
        QTRY_COMPARE(w.page->width(), width);
        QCOMPARE(w.page->isTwoColumn(), twoColumns);
        // The brand panel follows the page: compact in one column, full in two.
        QCOMPARE(w.page->findChild<SignInBrandPanel *>()->isCompact(), !twoColumns);
        QVERIFY(w.find<QWidget>("signInCard")->isVisible());
        QVERIFY(w.find<QWidget>("brandPanel")->isVisible());
        QStringList brandTexts;
        for (QLabel *label : w.find<QWidget>("brandPanel")->findChildren<QLabel *>())
            brandTexts.append(label->text());
        QVERIFY(brandTexts.contains(w.window.texts().ui32()));
        QCOMPARE(brandTexts.contains(w.window.texts().ui27()), !twoColumns); // the one-line summary
        QCOMPARE(brandTexts.contains(w.window.texts().ui31()), twoColumns);  // a benefit row
    }

    // Back and forth across 900 px: the narrow column holds the same items each time.
    void narrowColumnStaysTheSameAcrossSwitches()
    {
        World w(200, "{}");
        // Lists the column by object name, with "stretch" for items that are not widgets, so a
        // lost, doubled or reordered item changes the list. Without a layout the list is empty.
        const auto column = [&] {
            // The narrow build puts the card into the column.
            QLayout *layout = w.find<QWidget>("signInCard")->parentWidget()->layout();
            QStringList items;
            for (int i = 0; layout && i < layout->count(); ++i)
                items << (layout->itemAt(i)->widget() ? layout->itemAt(i)->widget()->objectName() : QStringLiteral("stretch"));
            return items;
        };
        w.window.root.resize(600, 700);
        QTRY_VERIFY(!w.page->isTwoColumn());
        const QStringList first = column();
        QVERIFY2(first.contains(QStringLiteral("signInCard")), qPrintable(first.join(u',')));
        // Even rounds go wide to 1200 and odd ones back to 600, so the tenth round, i = 9, ends
        // narrow and can be compared with the first list.
        for (int i = 0; i < 10; ++i) {
            w.window.root.resize(i % 2 ? 600 : 1200, 700);
            // Each switch is awaited; otherwise several resizes could merge into one and skip a
            // rebuild.
            QTRY_COMPARE(w.page->isTwoColumn(), i % 2 == 0);
        }
        QVERIFY(!w.page->isTwoColumn());
        QCOMPARE(column(), first);
    }

    // Enter in the e-mail field goes on to the password, as a form's "next" does;
    // only the password field's Enter sends the form.
    void enterInTheEmailFieldMovesToThePassword()
    {
        World w(200, "{}");
        auto *email = w.find<QLineEdit>("email");
        auto *password = w.find<QLineEdit>("password");
        email->setFocus();
        // Focus arrives with the window's activation, which may take a few events.
        QTRY_VERIFY(email->hasFocus());
        QTest::keyClicks(email, QStringLiteral("family@example.org"));
        QTest::keyClick(email, Qt::Key_Return);
        QTRY_VERIFY(password->hasFocus());
        // Gives a wrongly sent form a chance to reach the server before its requests are examined.
        QCoreApplication::processEvents();
        for (const QString &request : std::as_const(w.server.paths))
            QVERIFY2(!request.startsWith(QLatin1String("POST")), qPrintable(request));
        QCOMPARE(password->text(), QString());
    }

    void resetNeedsAnAddress_data()
    {
        QTest::addColumn<QString>("email");
        QTest::addColumn<bool>("sends");
        QTest::newRow("empty") << "" << false;
        QTest::newRow("no @") << "mia.example.com" << false;
        // The blanks around the address are removed before it is sent.
        QTest::newRow("an address") << " mia@example.com " << true;
    }
    void resetNeedsAnAddress()
    {
        QFETCH(QString, email);
        QFETCH(bool, sends);
        World w(500, "");
        // The reset is asked for in login mode, and the password can stay empty.
        QTest::mouseClick(w.find<QPushButton>("switchMode"), Qt::LeftButton);
        w.type(email, "");
        QTest::mouseClick(w.find<QPushButton>("forgot"), Qt::LeftButton);
        if (!sends) {
            QCOMPARE(w.shownError(), w.window.texts().ui56());
            QCOMPARE(w.sent("POST /api/auth/email/request-reset"), 0);
            return;
        }
        // The neutral notice opens even though the service failed.
        QTRY_VERIFY(w.page->findChild<QDialog *>("resetNotice"));
        QCOMPARE(w.sent("POST /api/auth/email/request-reset"), 1);
        QCOMPARE(w.server.lastBody("POST /api/auth/email/request-reset").value("email").toString(),
                 QStringLiteral("mia@example.com"));
        // The 500 is not reported in the error box either.
        QCOMPARE(w.shownError(), QString());
    }

    void errorsShownAsTheyCome_data()
    {
        QTest::addColumn<bool>("offline");
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("shown");
        // The 0 in the text is the status of a request that got no answer.
        QTest::newRow("offline") << true << 0 << QByteArray() << "The connection failed (0)";
        QTest::newRow("service text, markup kept as text") << false << 401 << QByteArray(R"({"error":"<b>x</b>"})")
                                                           << "<b>x</b>";
        // A 200 does not suffice: an empty object has none of the session's fields and is reported
        // as unreadable.
        QTest::newRow("unreadable answer") << false << 200 << QByteArray("{}") << "We couldn't read the response";
    }
    void errorsShownAsTheyCome()
    {
        QFETCH(bool, offline);
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QString, shown);
        RefusingPort refusing;
        World w(status ? status : 200, body, offline ? refusing.baseUrl() : QString());
        QTest::mouseClick(w.find<QPushButton>("switchMode"), Qt::LeftButton);
        w.type("a@b.cd", "pw");
        QTest::mouseClick(w.find<QPushButton>("submit"), Qt::LeftButton);
        // Checked without waiting: the page must be busy as soon as the click returns, before the
        // answer is handled. The button is disabled against a second submit and gives up its text
        // while the ring shows.
        QVERIFY(w.page->isBusy());
        QVERIFY(!w.find<QPushButton>("submit")->isEnabled());
        QVERIFY(w.find<QWidget>("busyRing")->isVisible());
        QCOMPARE(w.find<QPushButton>("submit")->text(), QString());
        QTRY_COMPARE(w.shownError(), shown);
        // Plain text is what keeps "<b>x</b>" from being drawn as bold.
        QCOMPARE(w.find<QLabel>("errorText")->textFormat(), Qt::PlainText);
        QVERIFY(!w.page->isBusy());
        QVERIFY(!w.find<QWidget>("busyRing")->isVisible());

        // Switching the mode clears it.
        QTest::mouseClick(w.find<QPushButton>("switchMode"), Qt::LeftButton);
        QCOMPARE(w.shownError(), QString());
        // The stored error is gone as well, not just the box that shows it.
        QVERIFY(!w.page->errorText());
    }

    void successLeadsOn()
    {
        Registration r;
        // Connected before the submit, so an early signal would be counted.
        QSignalSpy done(r.page.data(), &SignInPage::signedIn);
        r.submit();
        QDialog *notice = nullptr;
        QTRY_VERIFY((notice = r.page->findChild<QDialog *>("verifyNotice")));
        QVERIFY(notice->findChild<QLabel *>("body")->text().contains("a@b.cd"));
        QCOMPARE(done.size(), 0); // only after the notice
        // Accepting the notice is what lets the page emit signedIn; until then the count stays at
        // 0.
        notice->accept();
        QTRY_COMPARE(done.size(), 1);
        QCOMPARE(r.auth->notifier->state()->userUid, QStringLiteral("u1"));
    }

    // The page holds the router's refresh from the submit until its notice is
    // answered, so the session it publishes does not replace it before.
    void theRouteStaysUntilTheNoticeIsAnswered()
    {
        Registration r;
        // A weak pointer watches the hold without prolonging it, so it expires when the page lets
        // go of its copy.
        std::weak_ptr<void> held;
        r.page->setRouteHold([&held] {
            auto hold = std::make_shared<int>(0);
            held = hold;
            return std::shared_ptr<void>(hold);
        });
        QSignalSpy done(r.page.data(), &SignInPage::signedIn);
        r.submit();
        // Taken during the submit itself, before any answer can publish a session.
        QVERIFY(!held.expired());
        QDialog *notice = nullptr;
        QTRY_VERIFY((notice = r.page->findChild<QDialog *>("verifyNotice")));
        // The session is already published while the notice is open, which is the span the hold
        // has to cover.
        QVERIFY(r.auth->notifier->state());
        QVERIFY(!held.expired());
        notice->findChild<QPushButton *>("ok")->click();
        QTRY_COMPARE(done.size(), 1);
        QTRY_VERIFY(held.expired());
    }

    // A session change that removed the page before the registration's answer
    // reached it (no hold, or an account switch that replaced every page):
    // nothing runs on the removed page; the notice then waits over the window.
    void aRemovedPageRunsNothing()
    {
        Registration r;
        int signedIn = 0;
        connect(r.page, &SignInPage::signedIn, this, [&signedIn] { ++signedIn; });
        // Deletes the page while the notifier is announcing the new session. With the page as
        // context the connection disappears along with it.
        connect(r.auth->notifier.get(), &AuthSessionNotifier::changed, r.page, [&r] { delete r.page.data(); });
        r.submit();
        QTRY_VERIFY(r.page.isNull());
        QDialog *notice = nullptr;
        // Searched from the window's root, because a dialog belonging to the page would have been
        // deleted with it.
        QTRY_VERIFY((notice = r.window.root.findChild<QDialog *>("verifyNotice")));
        QVERIFY(notice->findChild<QLabel *>("body")->text().contains("a@b.cd"));
        notice->accept();
        // Lets pending events run, so a late signedIn would still be counted.
        QTest::qWait(0);
        QCOMPARE(signedIn, 0);
    }

    void browserSignIn_data()
    {
        QTest::addColumn<bool>("opens");
        QTest::newRow("browser opens") << true;
        QTest::newRow("browser fails") << false;
    }
    void browserSignIn()
    {
        QFETCH(bool, opens);
        CannedServer server(200, R"({"providers":[{"id":"zed","label":"Zed & Co"},{"id":"google","label":"Google"}]})");
        AuthWorld auth(server.baseUrl());
        EnglishWindow window;
        RecordingLauncher launcher;
        launcher.succeeds = opens;
        auto *page = new SignInPage(*auth.notifier, launcher);
        window.show(page);
        QPushButton *zed = nullptr;
        QTRY_VERIFY((zed = page->findChild<QPushButton *>("provider_zed")));
        // In a button's text a single & marks a shortcut letter, so the label's "Zed & Co" has to
        // be doubled to show one.
        QCOMPARE(zed->text(), window.texts().fx21("Zed && Co"));
        QTest::mouseClick(zed, Qt::LeftButton);
        QTRY_COMPARE(launcher.opened, QStringList{server.baseUrl() + "/api/auth/oauth/zed/start?platform=windows"});
        // The sign-in is pending in both cases, even when the browser did not open.
        QVERIFY(auth.repository->isBrowserSignInPending());
        QVERIFY(!page->isBusy());
        QCOMPARE(page->errorText().has_value(), !opens);
        if (!opens)
            QCOMPARE(*page->errorText(), QStringLiteral("We couldn't open the browser: Exception: ") + window.texts().ui57());
    }

    void browserSignInOfADeviceAccount_data()
    {
        QTest::addColumn<int>("ticketStatus");
        QTest::newRow("ticket given") << 200;
        QTest::newRow("service down") << 503;
    }
    void browserSignInOfADeviceAccount()
    {
        QFETCH(int, ticketStatus);
        CannedServer server(200, R"({"providers":[{"id":"google","label":"Google"}]})");
        server.route("/api/auth/device", 200, R"({"userUid":"u1","deviceUid":"d1","token":"t1"})");
        // The ticket is the only answer that differs between the two cases.
        server.route("/api/auth/carry-over", ticketStatus, ticketStatus == 200 ? R"({"ticket":"T-1"})" : "");
        AuthWorld auth(server.baseUrl());
        // Gives the repository its device session, u1 on d1, before the page exists. Without one
        // the start address ends after the platform, as in browserSignIn.
        QVERIFY(awaitFuture(auth.repository->bootstrap()));
        EnglishWindow window;
        RecordingLauncher launcher;
        auto *page = new SignInPage(*auth.notifier, launcher);
        window.show(page);
        QPushButton *google = nullptr;
        QTRY_VERIFY((google = page->findChild<QPushButton *>("provider_google")));
        QTest::mouseClick(google, Qt::LeftButton);
        // The page stays busy while it asks for the ticket; what became of the browser is settled
        // only when that ends.
        QTRY_VERIFY(!page->isBusy());
        if (ticketStatus == 200) {
            // The account, the device and the ticket are added to the address, so the service can
            // tie the browser sign-in to the existing account.
            QCOMPARE(launcher.opened, QStringList{server.baseUrl() + "/api/auth/oauth/google/start?platform=windows"
                                                  "&anonymousUid=u1&deviceUid=d1&ticket=T-1"});
            QVERIFY(!page->errorText());
        } else {
            // Opening the browser anyway would make a new account and leave this device's videos behind.
            QVERIFY(launcher.opened.isEmpty());
            // The error travels as a coded string ending in the status; serviceErrorMessage turns
            // it into readable text, and the page puts its own sentence around that.
            QCOMPARE(*page->errorText(), window.texts().fx20(serviceErrorMessage(window.texts(), QString("palvo:err:network:503"))));
        }
    }
};

QTEST_MAIN(TestSignInPage)
#include "tst_sign_in_page.moc"
