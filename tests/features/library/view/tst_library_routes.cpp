/*
 * Checks that the route table turns each library route into its page, and does so late. For every
 * data row a holder widget is made from the route, must contain no page at first, and gets one
 * only once the window around it is shown; the page is recognised by its object name. A page, its
 * scope and the database are torn down in that order within each row.
 */
#include "../../../shell/app_test_support.h"

#include "core/db/app_database.h"
#include "core/i18n/l10n.h"
#include "core/i18n/locale_controller.h"
#include "core/routing/root_navigator.h"
#include "core/scope/scope.h"
#include "features/library/view/favorites_page.h"
#include "features/library/view/library_page.h"
#include "shell/routes/library_routes.h"
#include "features/library/view/playlist_detail_page.h"

#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>

// The library's routes build their pages from a real scope once shown in a window.
class TestLibraryRoutes : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void routesBuildTheirPages_data()
    {
        QTest::addColumn<int>("route");
        QTest::addColumn<QString>("page");
        QTest::newRow("library") << int(Route::library) << "libraryPage";
        QTest::newRow("favorites") << int(Route::favorites) << "favoritesPage";
        QTest::newRow("playlist") << int(Route::playlistDetail) << "playlistPage";
    }
    void routesBuildTheirPages()
    {
        QFETCH(int, route);
        QFETCH(QString, page);
        QTemporaryDir dir;
        installTestPlatform(dir.path());
        MemoryAppLocaleStore store{QStringLiteral("en")};
        LocaleController controller{store};
        controller.restore().waitForFinished();
        QWidget root;
        installLocalizations(&root, &controller);
        auto *layout = new QVBoxLayout(&root);
        {
            Scope scope;
            PageFactories pages;
            addLibraryPages(pages, scope);
            RouteMatch match;
            match.route = Route(route);
            match.playlistId = 1;
            QWidget *made = pages.make(match);
            QVERIFY(made);
            QVERIFY(!made->findChild<QWidget *>(page)); // nothing built before it is shown
            layout->addWidget(made);
            root.resize(800, 600);
            root.show();
            QVERIFY(QTest::qWaitForWindowExposed(&root));
            QTRY_VERIFY(made->findChild<QWidget *>(page));
            // The layout made root the parent, and root outlives the scope, so leaving the
            // deletion to root would destroy the page after the scope it was built from. The
            // database is closed while the scope that provides it still stands.
            delete made;
            await(scope.get(appDatabaseProvider).close());
        }
    }
};

QTEST_MAIN(TestLibraryRoutes)
#include "tst_library_routes.moc"
