/*
 * Checks the window, preferences, file drop and app link services with real Qt objects, then the
 * Platform registry that hands them out. Asking the registry for something it lacks ends the
 * process, so that case runs in a child: the test starts its own program with --ask, main passes
 * this to askFor, and the parent reads the exit status and the error output. The registry is
 * shared by the whole process, so the test that fills it empties it again.
 */
#include "core/platform/platform.h"
#include "core/platform/file_drop.h"

#include <QApplication>
#include <QMimeData>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QWidget>

#include <cstring>

namespace {
// Run in a child process: asks a registry set up as `registry` for `service`.
int askFor(const char *registry, const char *service)
{
    // A PlatformServices made this way has no window. Any other registry name installs nothing,
    // which is what "empty" relies on.
    if (std::strcmp(registry, "without-window") == 0)
        Platform::install(std::make_unique<PlatformServices>());
    // Wrapped so that == compares the text; comparing two char pointers would compare addresses.
    const QByteArray wanted(service);
    if (wanted == "window")
        Platform::window().setTitle(QStringLiteral("unreachable"));
    else if (wanted == "preferences")
        Platform::preferences().remove(QStringLiteral("unreachable"));
    else if (wanted == "registry")
        Platform::services().window.reset();
    return 0; // reached only when the registry handed something out
}
} // namespace

class TestPlatformServices : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void closeIsPreventedAndReported()
    {
        // Declared before the service, which is given its address, so the service is destroyed
        // first.
        QWidget window;
        QtWindowService service(&window);
        QSignalSpy closeSpy(&service, &WindowService::closeRequested);
        service.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));

        service.setPreventClose(true);
        // QWidget::close returns false when the close event was refused. The request must still be
        // reported, so that the program can decide what to do with it.
        QVERIFY(!window.close());
        QCOMPARE(closeSpy.count(), 1);
        QVERIFY(service.isVisible());

        service.setPreventClose(false);
        QVERIFY(window.close());
        // Still one: with prevention off the window simply closes and no request is reported.
        QCOMPARE(closeSpy.count(), 1);
        QVERIFY(!service.isVisible());
    }

    void windowGeometryAndTitle()
    {
        QWidget window;
        QtWindowService service(&window);
        service.setTitle(QStringLiteral("Palvo"));
        service.setMinimumSize(QSize(800, 600));
        // Smaller than the minimum set just before, so 640 x 480 is raised to 800 x 600.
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
            // The inner scope destroys this instance before the next one opens the same file, so
            // the values have to outlive the object that set them.
            QtPreferences prefs(file);
            QCOMPARE(prefs.getString(QStringLiteral("palvo.device.app_locale")), std::nullopt);
            prefs.setString(QStringLiteral("palvo.device.app_locale"), QStringLiteral("ja"));
            // Stored to show that a key with an empty value differs from a key that was never set.
            prefs.setString(QStringLiteral("palvo.db.legacy_owner"), QString());
        }
        QtPreferences again(file);
        QCOMPARE(again.getString(QStringLiteral("palvo.device.app_locale")), QStringLiteral("ja"));
        // An empty optional equals no string, so this passes only if the key is there.
        QCOMPARE(again.getString(QStringLiteral("palvo.db.legacy_owner")), QString()); // empty, not absent
        again.remove(QStringLiteral("palvo.device.app_locale"));
        // Read through a third instance while the second still exists: the removal must show
        // beyond the object that made it.
        QCOMPARE(QtPreferences(file).getString(QStringLiteral("palvo.device.app_locale")), std::nullopt);
    }

    // The drag is played by sending the events straight to the widget, so no mouse or other
    // program is needed.
    void dropTargetReportsLocalFilesOnly()
    {
        QWidget area;
        area.resize(200, 200);
        FileDropTarget target(&area);
        QSignalSpy entered(&target, &FileDropTarget::dragEntered);
        QSignalSpy exited(&target, &FileDropTarget::dragExited);
        QSignalSpy dropped(&target, &FileDropTarget::dropped);
        // Setting up the target must also switch on drops for the widget, as the test does not do
        // so itself.
        QVERIFY(area.acceptDrops());

        QMimeData remote;
        // A drag with no local file at all must not be announced as entering.
        remote.setUrls({QUrl(QStringLiteral("https://example.com/a.mp4"))});
        QDragEnterEvent ignoredEnter(QPoint(5, 5), Qt::CopyAction, &remote, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(&area, &ignoredEnter);
        QCOMPARE(entered.count(), 0);

        QMimeData files;
        // A mixed drag is accepted for its local files. The web address is left out, the order is
        // kept and the space in the name comes through as a space. The files are never created, so
        // only their paths matter.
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
        // No leave event is sent: the drop itself has to end the drag, or a highlight tied to it
        // would stay on.
        QCOMPARE(exited.count(), 1);
        QVERIFY(!target.isDragging());
    }

    void registryHoldsInstalledServices()
    {
        QWidget window;
        Platform::install(PlatformServices::qt(&window));
        QVERIFY(Platform::isInstalled());
        Platform::window().setTitle(QStringLiteral("Palvo"));
        // Read from the widget itself, which shows that the installed service acts on the window
        // it was given.
        QCOMPARE(window.windowTitle(), QStringLiteral("Palvo"));
        QSignalSpy links(&Platform::appLinks(), &AppLinks::linkReceived);
        Platform::appLinks().deliver(QUrl(QStringLiteral("palvo://join/abc")));
        // Counted at once, without an event loop, so deliver has to emit the signal before it
        // returns.
        QCOMPARE(links.count(), 1);
        // Installing null empties the registry. It must happen before the local window goes out of
        // scope, or the registry would keep a service for a destroyed widget.
        Platform::install(nullptr);
        QVERIFY(!Platform::isInstalled());
    }

    // Two different faults: no registry at all, where the message names what was asked for, and a
    // registry that lacks one service.
    void missingServiceStopsWithItsName_data()
    {
        QTest::addColumn<QString>("registry");
        QTest::addColumn<QString>("service");
        QTest::addColumn<QString>("message");
        QTest::newRow("nothing installed, preferences")
            << "empty" << "preferences" << "no platform services are installed, yet preferences was asked for";
        QTest::newRow("nothing installed, the registry")
            << "empty" << "registry" << "no platform services are installed, yet the registry was asked for";
        QTest::newRow("installed without a window")
            << "without-window" << "window" << "the installed platform services have no window";
    }

    // A wiring fault: the process stops and says what was missing, it never
    // dereferences null (which a release build would not notice until later).
    void missingServiceStopsWithItsName()
    {
        QFETCH(QString, registry);
        QFETCH(QString, service);
        QFETCH(QString, message);
        QProcess child;
        child.setProcessEnvironment(QProcessEnvironment::systemEnvironment());
        // With the program's own path this makes four arguments, the number main tests for. The
        // child runs askFor and none of the tests.
        child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--ask"), registry, service});
        QVERIFY(child.waitForFinished(30000));
        // An abort counts as a crash exit. Had the registry handed something out, askFor would
        // have returned 0 and the exit would be a normal one.
        QCOMPARE(child.exitStatus(), QProcess::CrashExit);
        const QString err = QString::fromLocal8Bit(child.readAllStandardError());
        // The message is searched for within the output, as other text may surround it; on a
        // failure all of it is shown.
        QVERIFY2(err.contains(QStringLiteral("[Platform] ") + message), qPrintable(err));
    }
};

// Written out in place of QTEST_MAIN because the child's arguments must be handled first.
int main(int argc, char **argv)
{
    // Decided before QApplication exists, so the child needs no display and Qt Test does not try
    // to read its arguments.
    if (argc == 4 && std::strcmp(argv[1], "--ask") == 0)
        return askFor(argv[2], argv[3]);
    QApplication app(argc, argv);
    // A fixed 96 DPI, as QTEST_MAIN also sets, keeps sizes from depending on the screen.
    app.setAttribute(Qt::AA_Use96Dpi, true);
    TestPlatformServices test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_platform_services.moc"
