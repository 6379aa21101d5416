#include "core/platform/platform.h"
#include "core/platform/file_drop.h"

#include <QMimeData>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QWidget>

class TestPlatformServices : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void closeIsPreventedAndReported()
    {
        QWidget window;
        QtWindowService service(&window);
        QSignalSpy closeSpy(&service, &WindowService::closeRequested);
        service.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));

        service.setPreventClose(true);
        QVERIFY(!window.close());
        QCOMPARE(closeSpy.count(), 1);
        QVERIFY(service.isVisible());

        service.setPreventClose(false);
        QVERIFY(window.close());
        QCOMPARE(closeSpy.count(), 1);
        QVERIFY(!service.isVisible());
    }

    void windowGeometryAndTitle()
    {
        QWidget window;
        QtWindowService service(&window);
        service.setTitle(QStringLiteral("Palvo"));
        service.setMinimumSize(QSize(800, 600));
        service.setSize(QSize(640, 480));
        QCOMPARE(service.title(), QStringLiteral("Palvo"));
        QCOMPARE(service.size(), QSize(800, 600)); // the minimum wins
        service.setFullScreen(true);
        QVERIFY(service.isFullScreen());
        service.setFullScreen(false);
        QVERIFY(!service.isFullScreen());
    }

    void preferencesPersistAcrossInstances()
    {
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("prefs.ini"));
        {
            QtPreferences prefs(file);
            QCOMPARE(prefs.getString(QStringLiteral("palvo.device.app_locale")), std::nullopt);
            prefs.setString(QStringLiteral("palvo.device.app_locale"), QStringLiteral("ja"));
            prefs.setString(QStringLiteral("palvo.db.legacy_owner"), QString());
        }
        QtPreferences again(file);
        QCOMPARE(again.getString(QStringLiteral("palvo.device.app_locale")), QStringLiteral("ja"));
        QCOMPARE(again.getString(QStringLiteral("palvo.db.legacy_owner")), QString()); // empty, not absent
        again.remove(QStringLiteral("palvo.device.app_locale"));
        QCOMPARE(QtPreferences(file).getString(QStringLiteral("palvo.device.app_locale")), std::nullopt);
    }

    void dropTargetReportsLocalFilesOnly()
    {
        QWidget area;
        area.resize(200, 200);
        FileDropTarget target(&area);
        QSignalSpy entered(&target, &FileDropTarget::dragEntered);
        QSignalSpy exited(&target, &FileDropTarget::dragExited);
        QSignalSpy dropped(&target, &FileDropTarget::dropped);
        QVERIFY(area.acceptDrops());

        QMimeData remote;
        remote.setUrls({QUrl(QStringLiteral("https://example.com/a.mp4"))});
        QDragEnterEvent ignoredEnter(QPoint(5, 5), Qt::CopyAction, &remote, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(&area, &ignoredEnter);
        QCOMPARE(entered.count(), 0);

        QMimeData files;
        files.setUrls({QUrl::fromLocalFile(QStringLiteral("/tmp/a b.mp4")),
                       QUrl(QStringLiteral("https://example.com/x")),
                       QUrl::fromLocalFile(QStringLiteral("/tmp/c.mp3"))});
        QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &files, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(&area, &enter);
        QVERIFY(enter.isAccepted());
        QCOMPARE(entered.count(), 1);
        QVERIFY(target.isDragging());

        QDropEvent drop(QPointF(20, 30), Qt::CopyAction, &files, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(&area, &drop);
        QCOMPARE(dropped.count(), 1);
        QCOMPARE(dropped.at(0).at(0).toStringList(),
                 (QStringList{QStringLiteral("/tmp/a b.mp4"), QStringLiteral("/tmp/c.mp3")}));
        QCOMPARE(dropped.at(0).at(1).toPoint(), QPoint(20, 30));
        QCOMPARE(exited.count(), 1);
        QVERIFY(!target.isDragging());
    }

    void registryHoldsInstalledServices()
    {
        QWidget window;
        Platform::install(PlatformServices::qt(&window));
        QVERIFY(Platform::isInstalled());
        Platform::window().setTitle(QStringLiteral("Palvo"));
        QCOMPARE(window.windowTitle(), QStringLiteral("Palvo"));
        QSignalSpy links(&Platform::appLinks(), &AppLinks::linkReceived);
        Platform::appLinks().deliver(QUrl(QStringLiteral("palvo://join/abc")));
        QCOMPARE(links.count(), 1);
        Platform::install(nullptr);
        QVERIFY(!Platform::isInstalled());
    }
};

QTEST_MAIN(TestPlatformServices)
#include "tst_platform_services.moc"
