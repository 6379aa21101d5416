/*
 * Drives ShareReceiverPage through its own widgets and checks three things: what the page shows,
 * what was requested from the service and what was stored. openPage builds the page with a fake
 * scanner, a hand-moved clock and a callback that records navigation; a test then types, clicks,
 * pastes or scans, waits for the status text and counts requests in the service's log. One service
 * serves the whole class, while init gives each test a new database, clock and repositories and
 * clears the log. init must therefore run before createShare or openPage, and cleanup removes the
 * widgets before the objects they point to.
 */
#include "db_test_support.h"
#include "fake_clock.h"
#include "service_fixture.h"
#include "video_site_stub.h"

#include "core/i18n/l10n.h"
#include "core/i18n/locale_controller.h"
#include "features/profiles/profile_providers.h"
#include "features/settings/model/settings_repository.h"
#include "features/teacher/model/share_intake_repository.h"
#include "features/teacher/view/share_receiver_page.h"

#include <QApplication>
#include <QClipboard>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>
#include <QTest>
#include <QVBoxLayout>

namespace {

// Stands in for the camera: the test says what it reads.
class FakeScanner : public QrScannerView
{
public:
    using QrScannerView::QrScannerView;
    // Reports one reading as a list with a single text, so an empty string still arrives as a list
    // of one.
    void read(const QString &text) { Q_EMIT detected({text}); }
};

} // namespace

class TestShareReceiverPage : public QObject
{
    Q_OBJECT

    std::unique_ptr<ServiceFixture> m_service;
    std::unique_ptr<DbFixture> m_db;
    // The delay before the library opens runs on this clock and passes only when a test advances
    // it. Answers from the service take real time and are awaited with the QTRY macros.
    std::unique_ptr<FakeClock> m_clock;
    std::unique_ptr<ShareIntakeRepository> m_repo;
    std::unique_ptr<SettingsRepository> m_settings;
    std::unique_ptr<ActiveProfileState> m_active;
    std::unique_ptr<MemoryAppLocaleStore> m_store;
    std::unique_ptr<LocaleController> m_locale;
    std::unique_ptr<QWidget> m_root;
    // m_root owns the page, so this guarded pointer turns null when cleanup deletes the root.
    QPointer<ShareReceiverPage> m_page;
    QPointer<FakeScanner> m_scanner;
    QStringList m_went;
    // Counts up over the whole run, as init does not reset it. It is raised before use, so the
    // first manifest file is m1.json.
    int m_shares = 0;

    // Writes the manifest to a file, has the service's share-create command publish it and returns
    // the token that the command prints. A non-zero exit code gives a null string.
    QString createShare(const QByteArray &manifest, const std::optional<QString> &passphrase = {})
    {
        const QString file = m_db->dir.filePath(QStringLiteral("m%1.json").arg(++m_shares));
        QFile out(file);
        out.open(QIODevice::WriteOnly);
        out.write(manifest);
        // Closing writes out the buffered bytes, so the command below finds the whole manifest in
        // the file.
        out.close();
        QStringList args{"share-create", "--manifest", file};
        if (passphrase)
            args << "--passphrase" << *passphrase;
        QByteArray printed;
        if (m_service->admin(args, &printed) != 0)
            return {};
        return QString::fromUtf8(printed).trimmed();
    }
    // Counts only exact matches of the share's own path, so fetching its manifest, one level
    // deeper, adds nothing. Each comparison adds 1 or 0.
    int infoRequests(const QString &token)
    {
        int n = 0;
        for (const QJsonValue &entry : m_service->requestLog())
            n += entry.toObject().value("path").toString() == "/api/shares/" + token;
        return n;
    }
    // Counts by prefix, whatever the token, to show that a page made no share request at all.
    int shareRequests()
    {
        int n = 0;
        for (const QJsonValue &entry : m_service->requestLog())
            n += entry.toObject().value("path").toString().startsWith("/api/shares/");
        return n;
    }
    void openPage(const std::optional<QString> &token, const QString &language = QStringLiteral("en"))
    {
        m_store = std::make_unique<MemoryAppLocaleStore>(language);
        m_locale = std::make_unique<LocaleController>(*m_store);
        // The language is awaited before any widget exists, so the page is built with its texts in
        // that language.
        await(m_locale->restore());
        m_root = std::make_unique<QWidget>();
        installLocalizations(m_root.get(), m_locale.get());
        auto *layout = new QVBoxLayout(m_root.get());
        ShareReceiverPage::Deps deps;
        deps.intake = m_repo.get();
        deps.active = m_active.get();
        deps.settings = m_settings.get();
        deps.clock = m_clock.get();
        deps.go = [this](const QString &to) { m_went << to; };
        deps.serviceAddress = QStringLiteral("https://service.example");
        // The page decides when to create its scanner. Keeping a pointer here lets a test feed
        // readings into the one the page is using.
        deps.makeScanner = [this](QWidget *parent) {
            m_scanner = new FakeScanner(parent);
            return m_scanner.data();
        };
        m_page = new ShareReceiverPage(std::move(deps), token, m_root.get());
        layout->addWidget(m_page);
        m_root->resize(800, 700);
        m_root->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_root.get()));
        // Runs what the page posted for after its first frame. An import from a token has
        // therefore begun by the time this helper returns.
        m_clock->runPosted();
    }
    const AppLocalizations &texts() const { return l10n(m_root.get()); }
    QLineEdit *field(const char *name) const { return m_page->findChild<QLineEdit *>(QLatin1String(name)); }
    void clickImport() { QTest::mouseClick(m_page->findChild<QPushButton *>("importButton"), Qt::LeftButton); }
    // Passes at once if the page is idle, so it is useful only after a step that marks the page
    // busy before returning.
    void waitIdle() { QTRY_VERIFY_WITH_TIMEOUT(!m_page->isBusy(), 30000); }

private Q_SLOTS:
    // When this fails, Qt Test runs none of the test functions.
    void initTestCase()
    {
        m_service = std::make_unique<ServiceFixture>();
        QVERIFY2(m_service->isRunning(), qPrintable(m_service->errorText()));
    }
    void init()
    {
        // failuresLeaveTheFormReady points this variable at its own stub, so it has to be set back
        // before each test.
        qputenv("PALVO_SERVICE_URL", m_service->baseUrl().toString().toUtf8());
        m_db = std::make_unique<DbFixture>();
        QVERIFY(m_db->open());
        m_clock = std::make_unique<FakeClock>();
        m_repo = std::make_unique<ShareIntakeRepository>(*m_db->db, *m_clock);
        m_settings = std::make_unique<SettingsRepository>(*m_db->db, m_db->preferences);
        m_active = std::make_unique<ActiveProfileState>();
        m_went.clear();
        m_service->post("/api/test/log/clear");
    }
    void cleanup()
    {
        // The page holds plain pointers to the settings, repository and clock, so the widgets go
        // first. The repository goes before the clock and database it was built on.
        m_root.reset();
        m_settings.reset();
        m_repo.reset();
        m_clock.reset();
        m_db.reset();
    }

    void noTokenStartsNothing_data()
    {
        QTest::addColumn<std::optional<QString>>("token");
        QTest::newRow("absent") << std::optional<QString>();
        // The optional is present but holds an empty string, which must count as no token.
        QTest::newRow("empty") << std::optional<QString>(QString());
    }
    void noTokenStartsNothing()
    {
        QFETCH(std::optional<QString>, token);
        openPage(token);
        QCOMPARE(m_page->codeText(), QString());
        QVERIFY(!m_page->isBusy());
        QVERIFY(!m_page->statusText());
        QCOMPARE(field("codeField")->placeholderText(), texts().tea31("https://service.example"));
        QCOMPARE(shareRequests(), 0);
    }

    // Follows one import from the token to the stored profile and on to the library, with a second
    // show of the page in between.
    void aTokenIsTakenOnceThenTheLibraryOpens()
    {
        const QString token = createShare(R"({"profileName": "Class"})");
        openPage(token);
        QCOMPARE(m_page->codeText(), token);
        QVERIFY(m_page->isBusy()); // started after the first frame
        QCOMPARE(m_page->statusText(), texts().tea40());
        // Showing the page again must not start a second import; the single info request counted
        // below proves it.
        m_page->hide();
        m_page->show();
        m_clock->runPosted();
        QTRY_COMPARE_WITH_TIMEOUT(m_page->statusText().value_or(QString()), texts().tea37(), 30000);
        QCOMPARE(infoRequests(token), 1);
        QVERIFY(!m_page->isBusy());
        const std::optional<qint64> id = m_active->value();
        QVERIFY(id);
        // The new profile must be active both in memory and in the settings table, so both are
        // compared with the same id.
        QCOMPARE(raw("SELECT name FROM profiles WHERE id = " + QString::number(*id)), QStringLiteral("Class"));
        QCOMPARE(raw("SELECT value FROM app_settings WHERE key = 'active_profile_id'"), QString::number(*id));
        // Checks both sides of the limit: one millisecond short of the delay nothing has opened,
        // and the next millisecond opens the library.
        m_clock->advanceMs(ShareReceiverPage::kLibraryDelayMs - 1);
        QVERIFY(m_went.isEmpty());
        m_clock->advanceMs(1);
        QCOMPARE(m_went, QStringList{"/library"});
    }

    void blankCodeAsksForOne()
    {
        openPage({});
        // Three spaces count as no code, so the page answers by itself without a request.
        field("codeField")->setText("   ");
        clickImport();
        QCOMPARE(m_page->statusText(), texts().tea41());
        QCOMPARE(m_page->statusColor(), ShareReceiverPage::kMessageColor);
        QVERIFY(!m_page->isBusy());
        QCOMPARE(shareRequests(), 0);
    }

    // Three rounds on one page: no passphrase asks for one, a wrong one gives its own message, and
    // the right one succeeds. The code field keeps the full link through the failed rounds, so
    // only the passphrase has to be typed again.
    void passphraseRounds()
    {
        const QString token = createShare("{}", QStringLiteral("secret"));
        openPage(QStringLiteral("palvo://join/") + token);
        QCOMPARE(m_page->codeText(), QStringLiteral("palvo://join/") + token);
        waitIdle();
        QCOMPARE(m_page->statusText(), texts().tea39());
        QVERIFY(m_page->isPassphraseShown());
        QVERIFY(field("passphraseField")->isVisible());

        field("passphraseField")->setText("wrong");
        clickImport();
        waitIdle();
        QCOMPARE(m_page->statusText(), texts().si5());
        QVERIFY(field("passphraseField")->isVisible());
        QCOMPARE(m_page->codeText(), QStringLiteral("palvo://join/") + token);

        // The share was made with "secret"; the spaces around it here must not matter.
        field("passphraseField")->setText("  secret ");
        clickImport();
        QTRY_COMPARE_WITH_TIMEOUT(m_page->statusText().value_or(QString()), texts().tea37(), 30000);
    }

    void failuresLeaveTheFormReady_data()
    {
        QTest::addColumn<QByteArray>("manifest"); // empty: no such share
        // Holds the name of the expected text, not the text itself, because texts() needs the root
        // widget that openPage has yet to build.
        QTest::addColumn<QString>("message");
        QTest::newRow("no such share") << QByteArray() << "si2";
        // Both requests for this share are answered with 200, so the failure comes from the
        // manifest's content, where playlists is a string.
        QTest::newRow("write failed") << QByteArray(R"({"playlists": "x"})") << "tea38";
    }
    void failuresLeaveTheFormReady()
    {
        QFETCH(QByteArray, manifest);
        QFETCH(QString, message);
        VideoSiteStub stub;
        stub.paths.insert("/elsewhere", StubAnswer{}); // every share path answers 404
        if (!manifest.isEmpty()) {
            stub.paths.insert("/api/shares/tok123", StubAnswer{200, "{}"});
            stub.paths.insert("/api/shares/tok123/manifest", StubAnswer{200, manifest});
        }
        // Replaces the address set in init, before the page exists and can send anything.
        qputenv("PALVO_SERVICE_URL", stub.url().toString().toUtf8());
        openPage({});
        field("codeField")->setText("tok123");
        clickImport();
        waitIdle();
        QCOMPARE(m_page->statusText(), message == "si2" ? texts().si2() : texts().tea38());
        QCOMPARE(m_page->statusColor(), ShareReceiverPage::kMessageColor);
        QCOMPARE(m_page->codeText(), QStringLiteral("tok123"));
        QVERIFY(m_page->findChild<QPushButton *>("importButton")->isEnabled());
        // A failed import must not leave a profile active.
        QVERIFY(!m_active->value());
    }

    // In some languages the success text contains another message's text.
    void successIsGreenInEveryLanguage_data()
    {
        QTest::addColumn<QString>("language");
        for (const char *language : {"en", "de", "fr", "nl", "ja", "zh-Hant"})
            QTest::newRow(language) << QString::fromLatin1(language);
    }
    void successIsGreenInEveryLanguage()
    {
        QFETCH(QString, language);
        const QString token = createShare("{}");
        openPage(token, language);
        // texts() reads from the same root as the page, so the expected text is in the row's
        // language too.
        QTRY_COMPARE_WITH_TIMEOUT(m_page->statusText().value_or(QString()), texts().tea37(), 30000);
        QCOMPARE(m_page->statusColor(), ShareReceiverPage::kSuccessColor);
        // An empty code after a success must bring the message colour back. No wait is needed, as
        // the page answers this without the service.
        field("codeField")->setText("");
        clickImport();
        QCOMPARE(m_page->statusColor(), ShareReceiverPage::kMessageColor);
    }

    // A clipboard holding only spaces leaves the typed code alone, while real text replaces it
    // with the outer spaces cut off.
    void pasteTakesOnlyText()
    {
        openPage({});
        field("codeField")->setText("before");
        QGuiApplication::clipboard()->setText("   ");
        m_page->findChild<QToolButton *>("pasteButton")->click();
        QCOMPARE(m_page->codeText(), QStringLiteral("before"));
        QGuiApplication::clipboard()->setText("  https://x.test/s/abc  ");
        m_page->findChild<QToolButton *>("pasteButton")->click();
        QCOMPARE(m_page->codeText(), QStringLiteral("https://x.test/s/abc"));
    }

    // An empty reading is ignored, and a foreign address shows a hint with the scanner still open.
    // A share link closes the scanner and starts the import.
    void scannedCodes()
    {
        const QString token = createShare("{}");
        openPage({});
        QTest::mouseClick(m_page->findChild<QPushButton *>("scanButton"), Qt::LeftButton);
        QVERIFY(m_page->isScannerOpen());
        QVERIFY(m_scanner);
        m_scanner->read(QString());
        QVERIFY(!m_page->statusText());
        m_scanner->read(QStringLiteral("https://example.test/about"));
        QCOMPARE(m_page->statusText(), texts().tea42());
        QVERIFY(m_page->isScannerOpen());

        // The query at the end must stay in the field but not become part of the token, which the
        // exact path in infoRequests checks.
        const QString link = m_service->url("/s/" + token + "?from=qr");
        QPointer<FakeScanner> scanner = m_scanner;
        // Repeats the same reading as a camera would over several frames. The guarded pointer ends
        // the loop if the page deletes the scanner, and however many readings got through, only
        // one import may start.
        for (int i = 0; i < 5 && scanner; ++i)
            scanner->read(link);
        QVERIFY(!m_page->isScannerOpen());
        QCOMPARE(m_page->codeText(), link);
        QTRY_COMPARE_WITH_TIMEOUT(m_page->statusText().value_or(QString()), texts().tea37(), 30000);
        QCOMPARE(infoRequests(token), 1);
    }

private:
    // Opens the database by its path instead of going through m_db->db, so the checks see what
    // reached the file.
    QString raw(const QString &sql)
    {
        RawDb db(m_db->path(), 5000);
        return db.text(sql);
    }
};

// The page is made of widgets and uses the clipboard, so this main creates a full QApplication.
QTEST_MAIN(TestShareReceiverPage)
#include "tst_share_receiver_page.moc"
