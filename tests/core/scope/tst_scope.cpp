#include "core/scope/scope.h"

#include <QSet>
#include <QStringList>
#include <QTest>

namespace {

QStringList g_log;
// The services alive now, so one going away can tell whether what it uses still exists.
QSet<const void *> g_alive;

struct Database
{
    Database()
    {
        g_log << QStringLiteral("+db");
        g_alive.insert(this);
    }
    ~Database()
    {
        g_log << QStringLiteral("-db");
        g_alive.remove(this);
    }
};

struct Repository
{
    explicit Repository(Database &db) : db(db)
    {
        g_log << QStringLiteral("+repo");
        g_alive.insert(this);
    }
    // Uses its database while going away: the database must still exist.
    ~Repository()
    {
        // Looks up the address without reading the object, so the check works even when the
        // database is already gone. The log then gets "-repo(db gone)", and the failed comparison
        // shows the reason.
        g_log << (g_alive.contains(&db) ? QStringLiteral("-repo") : QStringLiteral("-repo(db gone)"));
        g_alive.remove(this);
    }
    Database &db;
};

struct Controller
{
    // The controller does not enter itself in g_alive, since no other service here uses one.
    Controller(Repository &repo, Database &db) : repo(repo), db(db) { g_log << QStringLiteral("+ctrl"); }
    ~Controller()
    {
        g_log << (g_alive.contains(&repo) && g_alive.contains(&db) ? QStringLiteral("-ctrl")
                                                                    : QStringLiteral("-ctrl(repo or db gone)"));
    }
    Repository &repo;
    Database &db;
};

// Needs nothing.
struct Clock
{
    Clock() { g_log << QStringLiteral("+clock"); }
    ~Clock() { g_log << QStringLiteral("-clock"); }
};

// Providers are constants shared by all scopes. They say how to make a service, while the
// instances belong to the scope that was asked.
const Provider<Database> databaseProvider{[](Scope &) { return std::make_unique<Database>(); }};
const Provider<Repository> repositoryProvider{
    [](Scope &s) { return std::make_unique<Repository>(s.get(databaseProvider)); }};
const Provider<Controller> controllerProvider{[](Scope &s) {
    // Fetched in a statement of its own because C++ does not fix the order in which arguments are
    // evaluated. The override test below expects "+repo" before "+db" and depends on this.
    auto &repo = s.get(repositoryProvider);
    return std::make_unique<Controller>(repo, s.get(databaseProvider));
}};
const Provider<Clock> clockProvider{[](Scope &) { return std::make_unique<Clock>(); }};

enum class Service { database, repository, controller, clock };
using Services = QList<Service>;

// Providers of different services have different types and cannot share a table column. The rows
// hold enum values instead, and this turns each into the matching get.
void get(Scope &scope, Service service)
{
    switch (service) {
    case Service::database: scope.get(databaseProvider); break;
    case Service::repository: scope.get(repositoryProvider); break;
    case Service::controller: scope.get(controllerProvider); break;
    case Service::clock: scope.get(clockProvider); break;
    }
}

} // namespace

class TestScope : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init()
    {
        g_log.clear();
        g_alive.clear();
    }

    void createsOnFirstUseAndDestroysInReverse()
    {
        {
            Scope scope;
            QCOMPARE(scope.peek(controllerProvider), nullptr);
            Controller &c = scope.get(controllerProvider);
            QCOMPARE(&scope.get(controllerProvider), &c); // one instance per scope
            // The database inside the repository is the one the controller was given directly, so
            // nested asks share the scope's instance.
            QCOMPARE(&c.repo.db, &c.db);
            QCOMPARE(scope.size(), std::size_t(3));
            QCOMPARE(g_log, (QStringList{"+db", "+repo", "+ctrl"}));
        }
        QCOMPARE(g_log, (QStringList{"+db", "+repo", "+ctrl", "-ctrl", "-repo", "-db"}));
    }

    // Whatever the order of the first uses, a service is made after what it asks
    // for and goes before it, so nothing uses a service that is already gone.
    void aServiceOutlivesTheServicesMadeFromIt_data()
    {
        QTest::addColumn<Services>("gets");
        QTest::addColumn<QStringList>("log");
        QTest::newRow("the top one only") << Services{Service::controller}
                                          << QStringList{"+db", "+repo", "+ctrl", "-ctrl", "-repo", "-db"};
        QTest::newRow("its needs first") << Services{Service::database, Service::repository, Service::controller}
                                         << QStringList{"+db", "+repo", "+ctrl", "-ctrl", "-repo", "-db"};
        QTest::newRow("an unrelated one first")
            << Services{Service::clock, Service::controller}
            << QStringList{"+clock", "+db", "+repo", "+ctrl", "-ctrl", "-repo", "-db", "-clock"};
        // Destruction follows the order of making backwards, not the needs: the clock was made
        // between the other two, so it also goes between them.
        QTest::newRow("an unrelated one between")
            << Services{Service::database, Service::clock, Service::repository}
            << QStringList{"+db", "+clock", "+repo", "-repo", "-clock", "-db"};
        QTest::newRow("an unrelated one last")
            << Services{Service::repository, Service::clock}
            << QStringList{"+db", "+repo", "+clock", "-clock", "-repo", "-db"};
        // The controller finds the repository already made, and the last ask finds the database,
        // so the log has one "+" for each service.
        QTest::newRow("asked again") << Services{Service::repository, Service::controller, Service::database}
                                     << QStringList{"+db", "+repo", "+ctrl", "-ctrl", "-repo", "-db"};
    }

    void aServiceOutlivesTheServicesMadeFromIt()
    {
        QFETCH(Services, gets);
        QFETCH(QStringList, log);
        {
            Scope scope;
            for (Service service : gets)
                get(scope, service);
            // The full log holds a "+" and a "-" for each service, so half its length is the
            // number alive now: 6 entries mean 3 services.
            QCOMPARE(scope.size(), std::size_t(log.size() / 2));
        }
        QCOMPARE(g_log, log);
    }

    void peekNeverMakes()
    {
        Scope scope;
        QCOMPARE(scope.peek(databaseProvider), nullptr);
        QCOMPARE(scope.peek(controllerProvider), nullptr);
        QCOMPARE(scope.size(), std::size_t(0));
        QVERIFY(g_log.isEmpty());

        Repository &repo = scope.get(repositoryProvider);
        // What was made on the way is there; what was not asked for stays unmade.
        QCOMPARE(scope.peek(databaseProvider), &repo.db);
        QCOMPARE(scope.peek(repositoryProvider), &repo);
        QCOMPARE(scope.peek(controllerProvider), nullptr);
        QCOMPARE(scope.peek(clockProvider), nullptr);
        QCOMPARE(scope.size(), std::size_t(2));
        QCOMPARE(g_log, (QStringList{"+db", "+repo"}));

        // Destroys the services, so repo refers to nothing from here on and must not be used.
        scope.clear();
        QCOMPARE(scope.peek(databaseProvider), nullptr);
        QCOMPARE(scope.peek(repositoryProvider), nullptr);
    }

    void rebuildStartsAfresh()
    {
        auto scope = std::make_unique<Scope>();
        scope->get(databaseProvider);
        // The new scope is built before the assignment destroys the old one, so both exist for a
        // moment. The new one is still empty then, and the two databases do not overlap.
        scope = std::make_unique<Scope>(); // an account switch
        QCOMPARE(scope->peek(databaseProvider), nullptr);
        scope->get(databaseProvider);
        QCOMPARE(g_log.count(QStringLiteral("+db")), 2);
        QCOMPARE(g_log.count(QStringLiteral("-db")), 1);
    }

    void overrideReplacesFactory()
    {
        Scope scope;
        int made = 0;
        scope.override(databaseProvider, [&](Scope &) {
            ++made;
            return std::make_unique<Database>();
        });
        // Asks for the repository, not the database, to show that the override also serves an ask
        // made inside another provider's factory.
        scope.get(repositoryProvider);
        QCOMPARE(made, 1);
        scope.clear();
        QCOMPARE(scope.size(), std::size_t(0));
        QCOMPARE(g_log.last(), QStringLiteral("-db"));
    }

    // The services made from an overridden one get its replacement; the replacement
    // may itself ask the scope; other scopes keep the provider's own factory.
    void overrideServesEveryUserInItsScopeOnly()
    {
        // Declared before the scope so that it outlives the repository built on it, whose
        // destructor looks for it among the live services.
        Database replacement;
        // Drops the "+db" of the replacement itself, which would otherwise come first in the log
        // compared below.
        g_log.clear();
        Scope scope;
        int made = 0;
        scope.override(repositoryProvider, [&](Scope &s) {
            ++made;
            s.get(clockProvider);
            return std::make_unique<Repository>(replacement);
        });
        Controller &controller = scope.get(controllerProvider);
        QCOMPARE(&controller.repo.db, &replacement);
        QCOMPARE(&scope.get(repositoryProvider), &controller.repo);
        QCOMPARE(made, 1);
        // The controller's own ask for the database still made the provider's one.
        QVERIFY(&controller.db != &replacement);
        // The clock leads because the override asks for it before making its repository. "+db"
        // comes after "+repo", since this repository did not ask the scope for a database.
        QCOMPARE(g_log, (QStringList{"+clock", "+repo", "+db", "+ctrl"}));

        Scope other;
        Repository &own = other.get(repositoryProvider);
        QCOMPARE(&own.db, other.peek(databaseProvider));
        QCOMPARE(made, 1);
    }

    void clearDestroysNewestFirstAndTheScopeMakesAnew()
    {
        Scope scope;
        scope.get(clockProvider);
        scope.get(controllerProvider);
        scope.clear();
        QCOMPARE(g_log, (QStringList{"+clock", "+db", "+repo", "+ctrl", "-ctrl", "-repo", "-db", "-clock"}));
        QCOMPARE(scope.size(), std::size_t(0));

        g_log.clear();
        // clear() empties the scope but leaves it usable. The clock is not made again, because
        // neither the controller nor what it needs asks for it.
        scope.get(controllerProvider);
        QCOMPARE(g_log, (QStringList{"+db", "+repo", "+ctrl"}));
        QCOMPARE(scope.size(), std::size_t(3));
    }
};

QTEST_GUILESS_MAIN(TestScope)
#include "tst_scope.moc"
