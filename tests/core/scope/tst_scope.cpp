#include "core/scope/scope.h"

#include <QStringList>
#include <QTest>

namespace {

QStringList g_log;

struct Database
{
    Database() { g_log << QStringLiteral("+db"); }
    ~Database() { g_log << QStringLiteral("-db"); }
    bool open = true;
};

struct Repository
{
    explicit Repository(Database &db) : db(db) { g_log << QStringLiteral("+repo"); }
    // Uses its database while going away: the database must still exist.
    ~Repository() { g_log << (db.open ? QStringLiteral("-repo") : QStringLiteral("-repo(db gone)")); }
    Database &db;
};

struct Controller
{
    Controller(Repository &repo, Database &db) : repo(repo), db(db) { g_log << QStringLiteral("+ctrl"); }
    ~Controller() { g_log << QStringLiteral("-ctrl"); }
    Repository &repo;
    Database &db;
};

const Provider<Database> databaseProvider{[](Scope &) { return std::make_unique<Database>(); }};
const Provider<Repository> repositoryProvider{
    [](Scope &s) { return std::make_unique<Repository>(s.get(databaseProvider)); }};
const Provider<Controller> controllerProvider{[](Scope &s) {
    auto &repo = s.get(repositoryProvider);
    return std::make_unique<Controller>(repo, s.get(databaseProvider));
}};

} // namespace

class TestScope : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init() { g_log.clear(); }

    void createsOnFirstUseAndDestroysInReverse()
    {
        {
            Scope scope;
            QCOMPARE(scope.peek(controllerProvider), nullptr);
            Controller &c = scope.get(controllerProvider);
            QCOMPARE(&scope.get(controllerProvider), &c); // one instance per scope
            QCOMPARE(&c.repo.db, &c.db);
            QCOMPARE(scope.size(), std::size_t(3));
            QCOMPARE(g_log, (QStringList{"+db", "+repo", "+ctrl"}));
        }
        QCOMPARE(g_log, (QStringList{"+db", "+repo", "+ctrl", "-ctrl", "-repo", "-db"}));
    }

    void rebuildStartsAfresh()
    {
        auto scope = std::make_unique<Scope>();
        scope->get(databaseProvider);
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
            auto db = std::make_unique<Database>();
            db->open = true;
            return db;
        });
        scope.get(repositoryProvider);
        QCOMPARE(made, 1);
        scope.clear();
        QCOMPARE(scope.size(), std::size_t(0));
        QCOMPARE(g_log.last(), QStringLiteral("-db"));
    }
};

QTEST_GUILESS_MAIN(TestScope)
#include "tst_scope.moc"
