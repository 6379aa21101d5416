/*
 * Checks what the privacy section asks, sends and leaves behind when a profile or an account is
 * deleted, and how the policy link opens. World replaces the section's prompts with functions that
 * note the question and answer at once, so the asking part of a flow is over when the call
 * returns. Requests go to a service fixture that logs them, and their outcome arrives later as a
 * toast. Tests compare the order of questions, the logged bodies, the active profile and the
 * session.
 */
#include "features/profiles/view/privacy_section.h"

#include "../../auth/auth_test_support.h"
#include "core/i18n/l10n.h"
#include "core/i18n/locale_controller.h"
#include "core/platform/url_launcher.h"
#include "db_test_support.h"
#include "features/profiles/model/privacy_requests.h"
#include "features/profiles/profile_providers.h"
#include "features/settings/model/settings_repository.h"
#include "features/settings/view/parental_gate.h"

#include <QJsonArray>
#include <QTest>

namespace {

class RecordingUrls : public UrlLauncher
{
public:
    QList<QUrl> opened;
    // The comma expression notes the URL and then reports success, so nothing is opened outside
    // the test.
    bool openUrl(const QUrl &url) override { return opened.append(url), true; }
};

// The stand-in service with a signed-in device, a real account database with
// one profile active, and a window with the English catalogue.
struct World
{
    // The service comes first because the members after it are built from its address, and the
    // requests also use the repository inside auth.
    ServiceFixture service;
    AuthWorld auth{service.baseUrl().toString()};
    DbFixture dbf;
    SettingsRepository settings{*dbf.db, dbf.preferences};
    ActiveProfileState active;
    AllProfiles profiles{*dbf.db};
    ActiveProfileData activeData{active, profiles};
    RecordingUrls urls;
    PrivacyRequests requests{*auth.repository, service.baseUrl()};
    MemoryAppLocaleStore store{"en"};
    LocaleController controller{store};
    QWidget window;
    // The window owns the section. The QPointer turns null when the section is deleted, which lets
    // a test remove the page early without a second delete later.
    QPointer<PrivacySection> section;
    bool gateAnswer = true;
    bool confirmAnswer = true;
    QStringList asked;  // "gate", "confirm:<title>"
    QStringList toasts;
    qint64 profileId = 0;
    // Lets a test post to the service directly as the signed-in device; empty when there is no
    // session.
    QString token;

    World()
    {
        controller.restore().waitForFinished();
        installLocalizations(&window, &controller);
        // Sign-in has to be complete before the session is read for its token and before the
        // section is built on the notifier.
        awaitFuture(auth.notifier->bootstrap());
        token = auth.repository->session() ? auth.repository->session()->token : QString();
        profileId = await(dbf.db->createProfile("Mia", 1, "icon:2")).value();
        active.set(profileId);
        section = new PrivacySection({auth.notifier.get(), dbf.db.get(), &settings, &active, &activeData, &urls,
                                      &requests, service.baseUrl()},
                                     &window);
        // The functions hold a pointer to this World and call done before returning, so the list
        // of questions is complete as soon as a delete call comes back.
        section->setPrompts({[this](QWidget *, std::function<void(bool)> done) { asked << "gate"; done(gateAnswer); },
                             [this](QWidget *, const QString &title, const QString &, std::function<void(bool)> done) {
                                 asked << "confirm:" + title;
                                 done(confirmAnswer);
                             },
                             [this](QWidget *, const QString &text) { toasts << text; }});
        // The active id is set at once, but its row arrives later from the watched profiles. The
        // section works from that row, so tests wait for it.
        if (!QTest::qWaitFor([&] { return activeData.value() && activeData.value()->id == profileId; }, 10000))
            qWarning("the active profile's row did not come");
    }
    void setCloudId(const QString &id)
    {
        // Writes the id straight into the profile's row, then waits until the watched copy shows
        // it; a delete started sooner could still see a profile without a cloud id.
        DB_OK(await(dbf.db->update(dbf.db->profiles(), ProfilesCompanion{.cloudProfileId = id},
                                   dbf.db->profiles().id.eq(profileId))));
        QTRY_VERIFY(activeData.value() && activeData.value()->cloudProfileId == id);
    }
    QJsonArray privacyRequests(const QString &path) { return loggedRequests(service, "POST", path); }
};

} // namespace

class TstPrivacySection : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // With the gate over the page, each delete row still shows its icon and
    // words beside the gate's card: they stay in sight, not only "visible".
    void deleteRowsStayInSightUnderADialog()
    {
        World w;
        w.window.resize(1000, 700);
        w.section->setGeometry(0, 0, 1000, 700);
        w.window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w.window));
        // Opens the real gate, not the answering function in World, because its card and dimming
        // are what this test looks at.
        ParentalGateDialog *gate = ParentalGate::show(w.section, [](bool) {});
        QVERIFY(gate);
        QTRY_VERIFY(gate->isVisible());
        // Card and rows are both mapped to window coordinates, the same ones used to read pixels
        // from the grabbed picture.
        const QRect card(gate->mapTo(&w.window, QPoint(0, 0)), gate->size());
        const QImage picture = w.window.grab().toImage();
        for (const char *name : {"privacyDeleteProfile", "privacyDeleteAccount"}) {
            const auto *row = w.section->findChild<QWidget *>(name);
            QVERIFY2(row && row->isVisible(), name);
            const QRect at(row->mapTo(&w.window, QPoint(0, 0)), row->size());
            // Ink left of the card: pixels that differ from the row's dimmed background.
            const QRect strip = at.intersected(QRect(0, 0, card.left(), w.window.height()));
            // An empty strip means the card reaches over the row's left end, leaving nothing to
            // look at.
            QVERIFY2(!strip.isEmpty(), name);
            const QRgb background = picture.pixel(strip.left() + 1, strip.top() + 1);
            // A pixel counts when its grey level is more than 40 away from the background: with a
            // background of 100, 141 counts and 140 does not. Requiring more than 30 such pixels
            // keeps a few stray ones from passing as an icon and words.
            int ink = 0;
            for (int y = strip.top(); y <= strip.bottom(); ++y)
                for (int x = strip.left(); x <= strip.right(); ++x)
                    ink += qAbs(qGray(picture.pixel(x, y)) - qGray(background)) > 40;
            QVERIFY2(ink > 30, qPrintable(QStringLiteral("%1: %2 pixels of ink beside the dialog").arg(name).arg(ink)));
        }
    }

    void declinedStepsSendNothing_data()
    {
        QTest::addColumn<bool>("gate");
        QTest::addColumn<bool>("confirm");
        QTest::addColumn<bool>("account");
        // The step that is not declined is set to agree, so only the declined one can have stopped
        // the flow.
        QTest::newRow("profile, gate cancelled") << false << true << false;
        QTest::newRow("profile, confirmation cancelled") << true << false << false;
        QTest::newRow("account, gate cancelled") << false << true << true;
        QTest::newRow("account, confirmation cancelled") << true << false << true;
    }
    void declinedStepsSendNothing()
    {
        QFETCH(bool, gate);
        QFETCH(bool, confirm);
        QFETCH(bool, account);
        World w;
        QVERIFY(w.section->showsDeleteRows());
        // With a cloud id the profile deletion would go to the service. Without one it sends no
        // request even when accepted, and the count below would prove nothing.
        w.setCloudId("cp-1");
        w.gateAnswer = gate;
        w.confirmAnswer = confirm;
        account ? w.section->deleteAccountData() : w.section->deleteProfileData();
        // A refused gate ends the flow after one question; a passed gate is followed by the
        // confirmation, making two.
        QCOMPARE(w.asked.size(), gate ? 2 : 1);
        // Lets queued work run, so a request or toast started by mistake has a chance to show up.
        QCoreApplication::processEvents();
        QVERIFY(w.toasts.isEmpty());
        QCOMPARE(w.privacyRequests("/api/privacy/delete-profile").size() + w.privacyRequests("/api/privacy/delete-account").size(), 0);
        QCOMPARE(w.active.value(), std::optional<qint64>(w.profileId));
        QVERIFY(w.auth.repository->session().has_value());
    }

    void deleteProfileSendsTheCloudId_data()
    {
        QTest::addColumn<bool>("onService");
        QTest::addColumn<QString>("toast");
        QTest::newRow("known to the service") << true << "Deletion requested";
        QTest::newRow("unknown to the service (404)") << false << "Couldn't delete";
    }
    void deleteProfileSendsTheCloudId()
    {
        QFETCH(bool, onService);
        QFETCH(QString, toast);
        World w;
        // Another device's change makes cp-1 known to the service first. Without it the same
        // request is answered with 404 and the toast reports failure.
        if (onService) {
            const QJsonObject change{{"type", "profile.upsert"}, {"id", "cp-1"}, {"updatedAt", "2026-12-01T10:00:00.000Z"},
                                     {"deviceUid", "other"}, {"payload", QJsonObject{{"name", "Mia"}}}};
            QCOMPARE(w.service.post("/api/sync/changes", {{"changes", QJsonArray{change}}}, w.token).status, 200);
        }
        w.setCloudId("cp-1");
        w.section->deleteProfileData();
        // The toast comes after the service's answer, so the log can be read without polling from
        // here on.
        QTRY_COMPARE(w.toasts, QStringList{toast});
        QCOMPARE(w.asked, (QStringList{"gate", "confirm:Delete this profile's data"}));
        const QJsonArray sent = w.privacyRequests("/api/privacy/delete-profile");
        QCOMPARE(sent.size(), 1);
        // The body carries the cloud id, not the local row id, which means nothing to the service.
        QCOMPARE(sent[0].toObject().value("body").toObject(), (QJsonObject{{"profileId", "cp-1"}}));
        // The log masks the token, so this shows that a bearer token was sent but not which one.
        QCOMPARE(sent[0].toObject().value("headers").toObject().value("authorization").toString(), "Bearer ***");
        QCOMPARE(w.active.value(), std::optional<qint64>(w.profileId)); // the sync removes it later
    }

    void neverSyncedProfileIsDeletedHere()
    {
        World w;
        QVERIFY(!w.activeData.value()->cloudProfileId.has_value());
        // World sets only the active profile in memory. Storing the id as well lets the test see
        // that deletion clears both.
        QVERIFY(await(w.settings.setActiveProfileId(w.profileId)).ok());
        w.section->deleteProfileData();
        QTRY_COMPARE(w.toasts, QStringList{"Deletion requested"});
        QCOMPARE(w.privacyRequests("/api/privacy/delete-profile").size(), 0);
        QCOMPARE(w.active.value(), std::nullopt);
        // The stored id is read again on each try, because it may be cleared after the toast has
        // appeared.
        QTRY_COMPARE(await(w.settings.getActiveProfileId()).value(), std::nullopt);
        QCOMPARE(await(w.dbf.db->get(Select(w.dbf.db->profiles()).where(w.dbf.db->profiles().id.eq(w.profileId))))
                     .value()
                     .size(),
                 0);
    }

    void deleteAccount_data()
    {
        QTest::addColumn<int>("fault");
        QTest::addColumn<bool>("leavePage");
        QTest::addColumn<QString>("toast"); // empty: the page was gone
        QTest::addColumn<bool>("signedOut");
        QTest::newRow("success") << 0 << false << "Deletion requested" << true;
        QTest::newRow("success after leaving the page") << 0 << true << "" << true;
        QTest::newRow("server error") << 500 << false << "Couldn't delete" << false;
        // Deletion fails here, yet the device still ends up signed out, because the 401 runs the
        // expired-session path.
        QTest::newRow("expired session") << 401 << false << "Couldn't delete" << true;
    }
    void deleteAccount()
    {
        QFETCH(int, fault);
        QFETCH(bool, leavePage);
        QFETCH(QString, toast);
        QFETCH(bool, signedOut);
        World w;
        int expired = 0;
        // Counts the calls and passes them on to the notifier, so the sign-out itself still takes
        // place.
        SessionExpiredHook::install([&] {
            ++expired;
            return w.auth.notifier->handleSessionExpired();
        });
        if (fault)
            w.service.injectFault("/api/privacy/delete-account", {{"status", fault}});
        if (leavePage) {
            // The 300 ms delay keeps the request under way while the page is deleted, so the
            // answer arrives with no section left to show it. The sign-out must happen all the
            // same.
            w.service.injectFault("/api/privacy/delete-account", {{"delayMs", 300}});
            w.section->deleteAccountData();
            delete w.section;
        } else {
            w.section->deleteAccountData();
        }
        QTRY_VERIFY_WITH_TIMEOUT(w.privacyRequests("/api/privacy/delete-account").size() == 1, 10000);
        QCOMPARE(w.privacyRequests("/api/privacy/delete-account")[0].toObject().value("body").toObject(), QJsonObject());
        // For the server error this already holds before the answer arrives, so there it is the
        // toast check below that waits for the outcome.
        QTRY_COMPARE_WITH_TIMEOUT(!w.auth.secrets.stored().has_value(), signedOut, 10000);
        if (!toast.isEmpty())
            QTRY_COMPARE(w.toasts, QStringList{toast});
        else
            QVERIFY(w.toasts.isEmpty());
        // Only the 401 may reach the hook, and only once; the sign-out after a successful deletion
        // does not go through it.
        QCOMPARE(expired, fault == 401 ? 1 : 0);
        if (!signedOut)
            QVERIFY(w.auth.repository->session().has_value());
        // The hook is not tied to this World, and its function refers to locals of this test, so
        // it has to be removed before they go away.
        SessionExpiredHook::clear();
    }

    void policyLinkPassesTheGate()
    {
        World w;
        // Refusing first shows that the link alone opens nothing; the same section then opens it
        // once the gate is passed.
        w.gateAnswer = false;
        w.section->openPolicy();
        QVERIFY(w.urls.opened.isEmpty());
        w.gateAnswer = true;
        w.section->openPolicy();
        QCOMPARE(w.urls.opened.size(), 1);
        // The file name follows the window's language, English here. Only the path is compared,
        // which leaves the host out of the check.
        QCOMPARE(w.urls.opened[0].path(), "/privacy-en.html");
    }
};

QTEST_MAIN(TstPrivacySection)
#include "tst_privacy_section.moc"
