/*
 * Drives the devices page against a local canned server and checks the rows it shows and the
 * requests it sends. World adopts a session, then open() builds the page and waits for the first
 * load to end. Failure tests load the list normally and only then point PALVO_SERVICE_URL at
 * another address, so just the following action goes wrong. The pairing code test uses
 * ServiceFixture instead and reads the drawn QR code back with ZXing.
 */
#include "../page_test_support.h"

#include "features/auth/model/device_requests.h"
#include "features/auth/view/devices_page.h"
#include "features/auth/view/pairing_qr_view.h"

#include <QDialog>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#define ZX_USE_UTF8
#include <ZXing/ReadBarcode.h>

namespace {
struct Shown
{
    QString title, subtitle;
    bool thisDevice, trash;
};

// Reads the rows back through object names. Title and subtitle must exist in every row; the
// thisDevice mark and the trash button are optional, and their absence is recorded as false.
QList<Shown> shownRows(const DevicesPage &page)
{
    QList<Shown> out;
    for (QWidget *row : page.findChildren<QWidget *>("deviceRow"))
        out.append({row->findChild<QLabel *>("deviceTitle")->text(), row->findChild<QLabel *>("deviceSubtitle")->text(),
                    row->findChild<QLabel *>("thisDevice") != nullptr, row->findChild<QToolButton *>("trash") != nullptr});
    return out;
}

// Five entries that give four rows: the last is a string and is dropped. The others cover a name
// with markup, an entry with nothing but its id, a name of blanks with a numeric time, and a
// platform without a name.
const QByteArray kDetails = R"({"devices":[
  {"deviceUid":"me","platform":"windows","deviceName":"<b>x</b>","lastActiveAt":"2024-05-01T09:30:00Z"},
  {"deviceUid":"bare"},
  {"deviceUid":"blank","platform":"android","deviceName":"   ","lastActiveAt":1714555800},
  {"deviceUid":"pad","platform":"ios"},
  "not an entry"]})";
} // namespace

class TestDevicesPage : public QObject
{
    Q_OBJECT

    struct World
    {
        // The order of the members matters: auth needs the server's address and requests needs the
        // repository. The window is destroyed before them, and the page with it, so the page never
        // outlives what it refers to.
        CannedServer server;
        AuthWorld auth;
        DeviceRequests requests{*auth.repository};
        EnglishWindow window;
        DevicesPage *page = nullptr;
        explicit World(const QByteArray &details) : server(200, details), auth(server.baseUrl())
        {
            AuthSession me;
            me.userUid = "u1";
            // Equals the first deviceUid in kDetails, which makes that row this device.
            me.deviceUid = "me";
            me.token = "tok";
            me.provider = "email";
            // Must be done before the page is built: without a session it asks the service for
            // nothing, as the last test shows.
            awaitFuture(auth.repository->adoptNewSession(me));
        }
        void open()
        {
            page = new DevicesPage(*auth.notifier, requests);
            window.show(page);
            QTRY_VERIFY(!page->isLoading());
        }
    };

private Q_SLOTS:
    void rows()
    {
        World w(kDetails);
        w.open();
        const AppLocalizations &t = w.window.texts();
        const QList<Shown> rows = shownRows(*w.page);
        QCOMPARE(rows.size(), 4);
        QCOMPARE(rows[0].title, QStringLiteral("<b>x</b>")); // the service's text, angle brackets and all
        // The time is shown as the service sent it, not reformatted: a string stays as it is, the
        // number 1714555800 becomes its digits, and a missing value becomes "-".
        QCOMPARE(rows[0].subtitle, t.fx30("2024-05-01T09:30:00Z"));
        QVERIFY(rows[0].thisDevice && !rows[0].trash);
        // With neither name nor platform the title falls back to a general text.
        QCOMPARE(rows[1].title, t.ui61());
        QCOMPARE(rows[1].subtitle, t.fx30("-"));
        QVERIFY(!rows[1].thisDevice && rows[1].trash);
        // The name of three blanks counts as no name, so the platform supplies the title.
        QCOMPARE(rows[2].title, QStringLiteral("Android"));
        QCOMPARE(rows[2].subtitle, t.fx30("1714555800"));
        QCOMPARE(rows[3].title, QStringLiteral("iPhone / iPad"));
        for (QLabel *label : w.page->findChildren<QLabel *>())
            QCOMPARE(label->textFormat(), Qt::PlainText);
        // One load is one request; the rows need no further calls.
        QCOMPARE(w.server.paths, QStringList{"GET /api/auth/me"});
    }

    void detailsWithoutDevicesShowAnEmptyList()
    {
        World w(R"({"provider":"email"})");
        w.open();
        // An answer without a devices key is an empty list, not an error, and pairing stays on
        // offer.
        QVERIFY(shownRows(*w.page).isEmpty());
        QVERIFY(w.page->findChild<QPushButton *>("pair")->isVisible());
        QVERIFY(!w.page->errorText());
    }

    void failedRefreshKeepsTheList()
    {
        World w(kDetails);
        w.open();
        CannedServer failing(503, "");
        // The first load has already been answered by w.server, so this affects the refresh alone.
        qputenv("PALVO_SERVICE_URL", failing.baseUrl().toUtf8());
        QTest::mouseClick(w.page->findChild<QToolButton *>("refresh"), Qt::LeftButton);
        QTRY_VERIFY(w.page->errorText().has_value());
        QVERIFY(!w.page->isLoading());
        QCOMPARE(*w.page->errorText(), w.window.texts().fx27("503"));
        QVERIFY(w.page->findChild<QLabel *>("errorBox")->isVisible());
        // These are the rows of the first load; the failed answer must not clear them.
        QCOMPARE(shownRows(*w.page).size(), 4);
    }

    void removingAnotherDevice_data()
    {
        QTest::addColumn<int>("status"); // of the removal; 0: no answer
        QTest::newRow("removed") << 200;
        QTest::newRow("refused") << 403;
        QTest::newRow("no answer") << 0;
    }
    void removingAnotherDevice()
    {
        QFETCH(int, status);
        World w(kDetails);
        w.open();
        QWidget *bare = nullptr;
        for (QWidget *row : w.page->findChildren<QWidget *>("deviceRow"))
            if (row->property("deviceUid") == "bare")
                bare = row;
        QVERIFY(bare);
        // Filled for a refusal only, and declared out here so that the server lives until the end
        // of the test.
        std::optional<CannedServer> failing;
        if (status == 0)
            qputenv("PALVO_SERVICE_URL", "http://127.0.0.1:1"); // nothing listens there
        else if (status != 200)
            qputenv("PALVO_SERVICE_URL", failing.emplace(status, "").baseUrl().toUtf8());
        QTest::mouseClick(bare->findChild<QToolButton *>("trash"), Qt::LeftButton);
        QDialog *confirm = nullptr;
        // The assignment is repeated at each poll, so confirm is set once the dialog exists. The
        // trash button only opens this question; the removal is sent by the "remove" button.
        QTRY_VERIFY((confirm = w.page->findChild<QDialog *>("revokeConfirm")));
        QTest::mouseClick(confirm->findChild<QPushButton *>("remove"), Qt::LeftButton);
        if (status == 200) {
            // The second GET is the reload after a successful removal. The canned server still
            // lists four devices, so the requests are compared rather than the rows.
            QTRY_COMPARE(w.server.paths, (QStringList{"GET /api/auth/me", "POST /api/devices/bare/revoke", "GET /api/auth/me"}));
            QCOMPARE(w.server.lastBody("POST /api/devices/bare/revoke"), QJsonObject());
            QCOMPARE(w.page->snackText(), QString());
            return;
        }
        // A failed removal is said, and the list stays as it was, not asked again.
        QTRY_COMPARE_WITH_TIMEOUT(w.page->snackText(), w.window.texts().privacyDeleteFailed(), 20000);
        if (failing)
            QCOMPARE(failing->paths, QStringList{"POST /api/devices/bare/revoke"});
        // Just the first load: neither the removal nor a reload came here.
        QCOMPARE(w.server.paths, QStringList{"GET /api/auth/me"});
        QCOMPARE(shownRows(*w.page).size(), 4);
    }

    void pairingAnswers_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("snack");
        // The snack column holds the status put into the message. An empty one means that a 200
        // without a usable code passes silently; 0 stands for no answer at all.
        QTest::newRow("no code") << 200 << QByteArray("{}") << QString();
        QTest::newRow("not an object") << 200 << QByteArray("[]") << QString();
        QTest::newRow("refused") << 429 << QByteArray(R"({"error":"slow down"})") << "429";
        QTest::newRow("no answer") << 0 << QByteArray() << "0";
    }
    void pairingAnswers()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QString, snack);
        World w(kDetails);
        w.open();
        // Status 0 is no HTTP status, so this server is then built with 200 and left unused in
        // favour of the refusing port.
        CannedServer pairing(status ? status : 200, body);
        RefusingPort refusing;
        if (status == 0) {
            qputenv("PALVO_SERVICE_URL", refusing.baseUrl().toUtf8());
        } else {
            qputenv("PALVO_SERVICE_URL", pairing.baseUrl().toUtf8());
        }
        w.page->showPairingQr();
        if (snack.isEmpty()) {
            QTRY_COMPARE(pairing.paths, QStringList{"POST /api/pairings"});
            // The path is seen before the page need have handled the answer, so it gets another
            // turn in which a message could appear.
            QCoreApplication::processEvents();
            QCOMPARE(w.page->snackText(), QString());
        } else {
            QTRY_COMPARE(w.page->snackText(), w.window.texts().fx28(snack));
        }
        QVERIFY(!w.page->findChild<QDialog *>("pairingDialog"));
    }

    void pairingCodeAsQr()
    {
        ServiceFixture service;
        QVERIFY2(service.isRunning(), qPrintable(service.errorText()));
        AuthWorld auth(service.baseUrl().toString());
        DeviceRequests requests(*auth.repository);
        EnglishWindow window;
        // The time in milliseconds keeps the address from being registered already by an earlier
        // run.
        const QString email = QStringLiteral("pair%1@example.com").arg(QDateTime::currentMSecsSinceEpoch());
        // An empty optional means that the registration returned no error.
        QCOMPARE(awaitFuture(auth.notifier->registerWithEmail(email, "abc12345")), std::optional<QString>());
        auto *page = new DevicesPage(*auth.notifier, requests);
        window.show(page);
        QTRY_VERIFY(!page->isLoading());
        QCOMPARE(shownRows(*page).size(), 1);
        QVERIFY(shownRows(*page).at(0).thisDevice);

        QTest::mouseClick(page->findChild<QPushButton *>("pair"), Qt::LeftButton);
        QDialog *dialog = nullptr;
        QTRY_VERIFY((dialog = page->findChild<QDialog *>("pairingDialog")));
        const QJsonArray sent = loggedRequests(service, "POST", "/api/pairings");
        QCOMPARE(sent.size(), 1);
        QCOMPARE(sent.at(0).toObject().value("body").toObject(), (QJsonObject{{"ttlSec", 600}}));
        const QString code = dialog->findChild<QLabel *>("code")->text();
        QVERIFY(!code.isEmpty());
        QCOMPARE(dialog->findChild<QLabel *>("expiry")->text(), window.texts().ui64());

        auto *qr = dialog->findChild<PairingQrView *>("pairingQr");
        QCOMPARE(qr->size(), QSize(240, 240));
        QImage picture(qr->size(), QImage::Format_ARGB32);
        picture.fill(Qt::transparent);
        // DrawChildren alone leaves out the window background, which render() would otherwise
        // paint, so pixels the view does not draw stay transparent.
        qr->render(&picture, {}, {}, QWidget::DrawChildren);
        QCOMPARE(picture.pixelColor(3, 3).alpha(), 0); // a transparent quiet border
        QImage onWhite(picture.size(), QImage::Format_RGB32);
        onWhite.fill(Qt::white);
        // Laid over white first, because a transparent border has no brightness of its own for the
        // reader to see. The temporary painter ends with this statement, so the image is free to
        // be converted next.
        QPainter(&onWhite).drawImage(0, 0, picture);
        const QImage grey = onWhite.convertToFormat(QImage::Format_Grayscale8);
        // ImageView only points into grey, which has to stay alive during the read. The row length
        // is passed along because QImage may pad its rows.
        const ZXing::Result read = ZXing::ReadBarcode(
            ZXing::ImageView(grey.constBits(), grey.width(), grey.height(), ZXing::ImageFormat::Lum,
                             int(grey.bytesPerLine())),
            ZXing::DecodeHints().setFormats(ZXing::BarcodeFormat::QRCode));
        QVERIFY(read.isValid());
        QCOMPARE(QString::fromStdString(read.text()), "palvo-pair://" + code);
        QCOMPARE(QString::fromStdString(read.ecLevel()), QStringLiteral("L"));
    }

    void withoutSessionNothingIsAsked()
    {
        CannedServer server(200, kDetails);
        AuthWorld auth(server.baseUrl());
        DeviceRequests requests(*auth.repository);
        EnglishWindow window;
        auto *page = new DevicesPage(*auth.notifier, requests);
        window.show(page);
        QTRY_VERIFY(!page->isLoading());
        // The server would have returned four devices, so the empty list comes from the missing
        // session.
        QVERIFY(shownRows(*page).isEmpty());
        QCOMPARE(server.paths, QStringList());
    }
};

// The class with Q_OBJECT is defined in this source file, so its moc output has to be included
// below it.
QTEST_MAIN(TestDevicesPage)
#include "tst_devices_page.moc"
