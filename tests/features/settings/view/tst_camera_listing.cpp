// The camera list may take seconds to come: the page keeps turning meanwhile.
#include "core/i18n/l10n.h"
#include "core/i18n/locale_controller.h"
#include "db_test_support.h"
#include "fake_camera.h"
#include "features/camera/model/camera_recorder.h"
#include "features/camera/view/camera_selection_card.h"

#include <QLabel>
#include <QProgressBar>
#include <QRadioButton>
#include <QTest>
#include <QTimer>

// Both tests hold the fake camera's listing open with holdListings and let it go with
// releaseListings(). The waiting state therefore lasts as long as the checks need and does not
// depend on timing.
class TestCameraListing : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void theCardWaitsWithASpinner_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("looking");
        QTest::newRow("en") << "en" << QStringLiteral("Looking for a camera…");
        QTest::newRow("ja") << "ja" << QString();
    }
    void theCardWaitsWithASpinner()
    {
        QFETCH(QString, language);
        QFETCH(QString, looking);
        DbFixture f;
        QVERIFY(f.open());
        FakeRecorderRig rig;
        rig.camera.cameras = {{"USB Capture HD", CameraLensDirection::external}};
        // Set before the card exists, because the card asks for the list by itself once it is up;
        // the test makes no call to start it.
        rig.camera.holdListings = true;
        CameraRecorderNotifier &recorder = rig.make(*f.db);
        MemoryAppLocaleStore store{language};
        LocaleController locale{store};
        locale.restore().waitForFinished();
        QWidget window;
        installLocalizations(&window, &locale);
        window.resize(500, 300);
        auto *card = new CameraSelectionCard(recorder, &window);
        card->resize(480, 200);
        window.show();
        QTRY_COMPARE(rig.camera.listings, 1);

        // While the listing runs, the loop keeps turning and the card shows its spinner row.
        int turns = 0;
        QTimer ticking;
        connect(&ticking, &QTimer::timeout, this, [&] { ++turns; });
        ticking.start(5);
        // The ticks come through the same event loop as the page. A listing that blocked this
        // thread would leave turns at 0 and the check would time out.
        QTRY_VERIFY(turns >= 5);
        QVERIFY(card->messageTitle());
        // A row with no literal text is compared with the catalogue's own st17() for this card.
        QCOMPARE(card->messageTitle()->text(), looking.isEmpty() ? l10n(card).st17() : looking);
        auto *spinner = card->findChild<QProgressBar *>();
        QVERIFY(spinner && spinner->isVisible());
        QCOMPARE(spinner->maximum(), 0); // busy, no progress figure
        QVERIFY(card->cameraRows().isEmpty());

        rig.camera.releaseListings();
        QTRY_COMPARE(card->cameraRows().size(), 1);
        // Just the end of the row is compared: the device name stands on the last line, after a
        // line break.
        QVERIFY(card->cameraRows()[0]->text().endsWith(QStringLiteral("\nUSB Capture HD")));
    }

    // Opening the camera (the player's panel) shows its initializing look meanwhile.
    void openingWaitsInitializing()
    {
        DbFixture f;
        QVERIFY(f.open());
        FakeRecorderRig rig;
        rig.camera.cameras = {{"USB Capture HD", CameraLensDirection::external}};
        rig.camera.holdListings = true;
        CameraRecorderNotifier &recorder = rig.make(*f.db);
        QFuture<void> opening = recorder.initialize();
        // Read with no event loop run in between, so initialize() has to set the status before it
        // returns.
        QCOMPARE(recorder.state().status, CameraStatus::initializing);
        QTRY_COMPARE(rig.camera.listings, 1);
        QVERIFY(!opening.isFinished());
        // Asked again now that the listing has really begun: a pending list must not move the
        // status on.
        QCOMPARE(recorder.state().status, CameraStatus::initializing);
        rig.camera.releaseListings();
        QTRY_COMPARE(recorder.state().status, CameraStatus::ready);
    }
};

QTEST_MAIN(TestCameraListing)
#include "tst_camera_listing.moc"
