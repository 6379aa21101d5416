/*
 * Checks the account card, the account badge and the plain functions that pick a session's label
 * and verification notice. The function tests fill in an AuthSession by hand; the widget tests
 * start a ServiceFixture, register a fresh address through AuthWorld and then show the widget in
 * an EnglishWindow. Registration comes before the widget is built, because the widget is expected
 * to show the sign-in at once. PromptScript answers and records the card's prompts, while
 * MemoryEditLock gives the badge a lock the test can flip. Results that may arrive through the
 * event loop are polled with the QTRY macros; the rest are compared on the spot.
 */
#include "features/settings/view/account_card.h"

#include "../../auth/auth_test_support.h"
#include "../../auth/page_test_support.h"
#include "core/widgets/kit_services.h"
#include "features/auth/view/account_badge.h"
#include "prompt_script.h"

#include <QDialog>
#include <QLabel>
#include <QPushButton>
#include <QTest>

namespace {

// Keeps the lock state in a plain bool, starting unlocked, and answers the done callback before
// toggle() returns. It declares no signals or slots of its own, so it needs no Q_OBJECT and emits
// the inherited changed signal.
class MemoryEditLock : public EditLock
{
public:
    bool locked = false;
    bool isLocked() const override { return locked; }
    void toggle(StoreDone done = {}) override
    {
        // The assignment is evaluated before the signal goes out, so a slot that calls isLocked()
        // while handling it already reads the new value.
        emit changed(locked = !locked);
        if (done)
            done(std::monostate());
    }
};

QString uniqueEmail(const char *tag)
{
    static int n = 0;
    return QStringLiteral("%1-%2-%3@example.com").arg(tag).arg(QDateTime::currentMSecsSinceEpoch()).arg(++n);
}

} // namespace

class TstAccountCard : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void displayLabel_data()
    {
        QTest::addColumn<QString>("email"); // "<none>": no address
        QTest::addColumn<QString>("provider");
        QTest::addColumn<QString>("label");
        QTest::newRow("e-mail") << "kid@example.com" << "google" << "kid@example.com";
        // An address that is present but empty must fall back to the provider just as a missing
        // one does.
        QTest::newRow("empty e-mail, google") << "" << "google" << "Google account";
        QTest::newRow("apple") << "<none>" << "apple" << "Apple account";
        QTest::newRow("line") << "<none>" << "line" << "LINE account";
        QTest::newRow("microsoft") << "<none>" << "microsoft" << "Microsoft account";
        QTest::newRow("facebook") << "<none>" << "facebook" << "Facebook account";
        QTest::newRow("e-mail account without address") << "<none>" << "email" << "Account";
        QTest::newRow("details not arrived") << "<none>" << "unknown" << "Account";
    }
    void displayLabel()
    {
        QFETCH(QString, email);
        QFETCH(QString, provider);
        QFETCH(QString, label);
        EnglishWindow window;
        AuthSession session;
        session.provider = provider;
        // The marker leaves the optional unset, while an empty string is stored as a value, so
        // both forms of "no address" reach the label function.
        if (email != "<none>")
            session.email = email;
        QCOMPARE(accountDisplayLabel(window.texts(), session), label);
    }

    // An unverified address shows the notice; Resend reports the service's answer
    // while the card is shown, and nothing once it is hidden or gone (a route
    // change deleted its page), and its answer still arrives.
    void resendVerification_data()
    {
        QTest::addColumn<int>("fault"); // 0: the service answers normally
        QTest::addColumn<QString>("card"); // "shown", "hidden" or "deleted" before the answer
        QTest::addColumn<QStringList>("messages");
        // The expected strings use PromptScript's "text|ms" form, so a changed duration fails the
        // row as surely as a changed wording.
        QTest::newRow("sent") << 0 << "shown" << QStringList{"We've resent the confirmation email|4000"};
        QTest::newRow("service error")
            << 503 << "shown" << QStringList{"Sending failed. Please try again in a little while|4000"};
        QTest::newRow("page left") << 0 << "hidden" << QStringList();
        QTest::newRow("page gone") << 0 << "deleted" << QStringList();
    }
    void resendVerification()
    {
        QFETCH(int, fault);
        QFETCH(QString, card);
        QFETCH(QStringList, messages);
        ServiceFixture service;
        QVERIFY2(service.isRunning(), qPrintable(service.errorText()));
        AuthWorld auth(service.baseUrl().toString());
        const QString email = uniqueEmail("resend");
        QCOMPARE(awaitFuture(auth.notifier->registerWithEmail(email, "abc12345")), std::optional<QString>());
        EnglishWindow window;
        // The prompts capture a pointer to this object, so it must stay in place while the card
        // can still call them.
        PromptScript script;
        auto *shown = new AccountCard(*auth.notifier, script.prompts());
        window.show(shown);
        QCOMPARE(shown->nameText(), email);
        QVERIFY(shown->notice()->isVisible());
        // Injected after registration and for the resend path alone, so the sign-in that the test
        // depends on is already done.
        if (fault)
            service.injectFault("/api/auth/email/resend", {{"status", fault}});
        // Counted beforehand so that the later check measures the difference and ignores requests
        // already in the log.
        const qsizetype before = loggedRequests(service, "POST", "/api/auth/email/resend").size();
        QFuture<void> answered = shown->resend();
        // Nothing here returns to the event loop after resend(), so an answer delivered through
        // the loop finds the card already hidden or deleted. After the delete the pointer dangles,
        // and the checks below use only the service and the script.
        if (card == QLatin1String("hidden"))
            shown->hide();
        else if (card == QLatin1String("deleted"))
            delete shown;
        // In the deleted row this also proves that the future finishes without its card; one tied
        // to the card's lifetime would never complete.
        awaitFuture(answered);
        QCOMPARE(loggedRequests(service, "POST", "/api/auth/email/resend").size(), before + 1);
        // Comparing the whole list also catches a repeated message, and the empty list demands
        // silence.
        QCOMPARE(script.messages, messages);
    }

    // The card's Sign out: the gate, then the confirmation; a no keeps the sign-in.
    void signOutButton_data()
    {
        QTest::addColumn<bool>("confirm");
        QTest::newRow("confirmed") << true;
        QTest::newRow("cancelled") << false;
    }
    void signOutButton()
    {
        QFETCH(bool, confirm);
        ServiceFixture service;
        QVERIFY2(service.isRunning(), qPrintable(service.errorText()));
        AuthWorld auth(service.baseUrl().toString());
        QCOMPARE(awaitFuture(auth.notifier->registerWithEmail(uniqueEmail("out"), "abc12345")), std::optional<QString>());
        EnglishWindow window;
        PromptScript script;
        script.confirm = confirm;
        auto *card = new AccountCard(*auth.notifier, script.prompts());
        window.show(card);
        QCOMPARE(card->signOutButton()->text(), QStringLiteral("Sign out"));
        card->signOutButton()->click();
        // Compared without waiting: the script answers each prompt inside the call, so both
        // questions must have been asked, in this order, by the time click() returns.
        QCOMPARE(script.asked, (QStringList{"gate", "confirm:Sign out?"}));
        // Signing out may take a round trip, so it is polled; after a no, the session must simply
        // still be there.
        if (confirm)
            QTRY_VERIFY(!auth.notifier->state().has_value());
        else
            QVERIFY(auth.notifier->state().has_value());
        // The name is empty exactly when the sign-out was confirmed; a cancelled one still shows
        // the address.
        QCOMPARE(card->nameText().isEmpty(), confirm);
    }

    void noticeOnlyForAnUnverifiedAddress_data()
    {
        QTest::addColumn<QString>("email");
        QTest::addColumn<bool>("verified");
        QTest::addColumn<bool>("notice");
        QTest::newRow("unverified") << "a@example.com" << false << true;
        QTest::newRow("verified") << "a@example.com" << true << false;
        // Unverified alone is not enough: with no address to confirm, the notice stays away.
        QTest::newRow("no address") << "" << false << false;
    }
    void noticeOnlyForAnUnverifiedAddress()
    {
        QFETCH(QString, email);
        QFETCH(bool, verified);
        QFETCH(bool, notice);
        AuthSession session;
        session.provider = QStringLiteral("email");
        if (!email.isEmpty())
            session.email = email;
        session.emailVerified = verified;
        QCOMPARE(needsEmailVerification(session), notice);
    }

    // The chip: full while unlocked (a tap opens the panel, whose Settings goes to
    // /settings), the avatar alone while locked (a tap shows the notice).
    void badgeFollowsTheEditLock()
    {
        ServiceFixture service;
        QVERIFY2(service.isRunning(), qPrintable(service.errorText()));
        AuthWorld auth(service.baseUrl().toString());
        const QString email = uniqueEmail("badge");
        QCOMPARE(awaitFuture(auth.notifier->registerWithEmail(email, "abc12345")), std::optional<QString>());
        EnglishWindow window;
        MemoryEditLock lock;
        QStringList went;
        auto *badge = new AccountBadge(*auth.notifier, &lock, [&](const QString &to) { went << to; });
        window.show(badge);
        QVERIFY(badge->isVisible());
        QVERIFY(badge->showsFullChip());
        QCOMPARE(badge->label(), email);
        QCOMPARE(badge->toolTip(), window.texts().plan63());

        badge->tap();
        QPushButton *settings = nullptr;
        // The macro evaluates its expression again on each poll, so the lookup repeats until the
        // panel's button exists and the pointer is then set for the click.
        QTRY_VERIFY((settings = window.root.findChild<QPushButton *>("accountPanelSettings")));
        settings->click();
        QTRY_COMPARE(went, QStringList{"/settings"});

        lock.toggle(); // locked
        // Read straight after toggle(), so the badge has to follow the changed signal directly and
        // not on a later pass of the event loop.
        QVERIFY(!badge->showsFullChip());
        QCOMPARE(badge->toolTip(), window.texts().plan64());
        badge->tap();
        QDialog *notice = nullptr;
        QTRY_VERIFY((notice = window.root.findChild<QDialog *>("accountLockedNotice")));
        // Still the single entry from the Settings click: a tap while locked navigates nowhere.
        QCOMPARE(went.size(), 1);
        notice->accept();

        awaitFuture(auth.notifier->signOut());
        // isHidden() asks whether the badge itself was hidden, whereas !isVisible() would also
        // hold if only its window were.
        QTRY_VERIFY(badge->isHidden());
    }

    // The panel's two buttons carry their icons and lead where they say; the
    // compact chip keeps its caption in both lock states.
    void panelButtonsAndTheCompactCaption_data()
    {
        QTest::addColumn<QString>("button");
        QTest::addColumn<QString>("to");
        QTest::newRow("Manage devices") << "accountPanelDevices" << "/devices";
        QTest::newRow("Settings") << "accountPanelSettings" << "/settings";
    }
    void panelButtonsAndTheCompactCaption()
    {
        QFETCH(QString, button);
        QFETCH(QString, to);
        ServiceFixture service;
        QVERIFY2(service.isRunning(), qPrintable(service.errorText()));
        AuthWorld auth(service.baseUrl().toString());
        QCOMPARE(awaitFuture(auth.notifier->registerWithEmail(uniqueEmail("panel"), "abc12345")), std::optional<QString>());
        EnglishWindow window;
        MemoryEditLock lock;
        QStringList went;
        auto *badge = new AccountBadge(*auth.notifier, &lock, [&](const QString &path) { went << path; });
        // Shares the lock with the full badge, so one toggle reaches both, and gets an empty
        // navigation callback because it is never tapped here.
        auto *compact = new AccountBadge(*auth.notifier, &lock, {}, true, &window.root);
        window.root.layout()->addWidget(compact);
        window.show(badge);
        badge->tap();
        QPushButton *pressed = nullptr;
        QTRY_VERIFY((pressed = window.root.findChild<QPushButton *>(button)));
        QVERIFY(!pressed->icon().isNull());
        pressed->click();
        QTRY_COMPARE(went, QStringList{to});

        // The compact form is not a full chip even while unlocked, so the tooltip and caption are
        // what reveal the lock state.
        QVERIFY(!compact->showsFullChip());
        QCOMPARE(compact->toolTip(), window.texts().plan63());
        lock.toggle();
        QCOMPARE(compact->toolTip(), window.texts().plan64());
        QLabel *caption = nullptr;
        // Hidden and empty labels are skipped; if none qualifies, the pointer stays null and the
        // next check fails before it is dereferenced.
        for (QLabel *l : compact->findChildren<QLabel *>())
            if (l->isVisible() && !l->text().isEmpty())
                caption = l;
        QVERIFY(caption);
        QCOMPARE(caption->text(), window.texts().plan64());
    }
    // The e-mail can arrive after the chip was built (a browser sign-in, or a
    // stored session, learns it from /me): the general word gives way to it.
    void lateEmailReplacesTheGeneralWord()
    {
        ServiceFixture service;
        QVERIFY2(service.isRunning(), qPrintable(service.errorText()));
        AuthWorld auth(service.baseUrl().toString());
        const QString email = uniqueEmail("late");
        QCOMPARE(awaitFuture(auth.notifier->registerWithEmail(email, "abc12345")), std::optional<QString>());
        // Copies the live session so that only the address and provider are altered, leaving the
        // rest for refreshMe() to work with.
        AuthSession stored = *auth.notifier->state();
        stored.email.reset();
        stored.provider = QStringLiteral("unknown");
        // Must finish before the second notifier is built on the same repository, which is
        // expected to start from this altered session.
        awaitFuture(auth.repository->adoptNewSession(stored));
        AuthSessionNotifier session(*auth.repository); // as the next start finds it
        EnglishWindow window;
        MemoryEditLock lock;
        auto *badge = new AccountBadge(session, &lock, {});
        window.show(badge);
        QVERIFY(badge->isVisible());
        // Establishes the general word before the refresh; otherwise the later match could pass
        // without any replacement having happened.
        QCOMPARE(badge->label(), window.texts().accountGeneric());

        awaitFuture(session.refreshMe());
        QTRY_COMPARE(badge->label(), email);
        // The chip draws the address, cut to its width.
        QStringList shown;
        for (QLabel *l : badge->findChildren<QLabel *>())
            if (l->isVisible() && !l->text().isEmpty())
                shown << l->text();
        QCOMPARE(shown.size(), 1);
        const QString drawn = shown.first();
        // U+2026 is the ellipsis. A cut text must be a prefix of the address once that last
        // character is dropped, and must keep at least eight characters of it: "late-170…" has
        // size 9 and passes, "late-17…" has size 8 and fails.
        QVERIFY2(drawn == email || (drawn.endsWith(QChar(0x2026)) && email.startsWith(drawn.chopped(1)) && drawn.size() > 8),
                 qPrintable(drawn));
    }
};

// Supplies main() with the application object that widgets need. The moc include follows because
// the Q_OBJECT class is defined in this source file and not in a header.
QTEST_MAIN(TstAccountCard)
#include "tst_account_card.moc"
