/*
 * Tests how an account is tied to its database file and its stored session. They cover the path
 * from user id to file name, from session JSON to the current id, and the moves of older data: a
 * session out of preferences or the old settings table, a database under an earlier name or in an
 * earlier folder. Most work on real files in a temporary folder, with preferences and secrets in
 * memory. The current uid and the current database are process-wide state, so the tests set them
 * before the first statement opens a file and reset them between runs.
 */
#include "db_test_support.h"

#include "core/platform/platform.h"
#include "core/platform/secret_store.h"
#include "core/scope/scope.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>

namespace {
// secrets stands before env because env is built from it; the folders and preferences of the base
// exist by then. The tests act through env and look at the results in these same objects.
struct AccountFixture : DbFixture
{
    MemorySecretStore secrets;
    AccountEnv env{preferences, folders, secrets};
};

// WriteOnly truncates, so a file that exists ends up holding just `content`. A failed QVERIFY
// leaves only this helper; the calling test is marked failed but runs on.
void touch(const QString &path, const QByteArray &content = "x")
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(content);
}
} // namespace

class TestAccountDb : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // currentUid is static and outlives a test, so a test that builds no DbFixture needs this
    // reset as well.
    void init() { PalvoAccountDb::currentUid.reset(); }

    void fileNames_data()
    {
        QTest::addColumn<std::optional<QString>>("uid");
        QTest::addColumn<QString>("expected");
        QTest::newRow("none") << std::optional<QString>() << "palvo.sqlite";
        QTest::newRow("empty") << std::optional<QString>(QString()) << "palvo.sqlite";
        // The same id as the legacy owner set in the test, so this account keeps the plain file
        // name that the case without an account uses too.
        QTest::newRow("owner") << std::optional<QString>("owner1") << "palvo.sqlite";
        QTest::newRow("plain id") << std::optional<QString>("ab12") << "palvo_ab12.sqlite";
        QTest::newRow("unreserved kept") << std::optional<QString>("A-z.0_9~") << "palvo_A-z.0_9~.sqlite";
        QTest::newRow("separators encoded") << std::optional<QString>("a/b\\c:d") << "palvo_a%2Fb%5Cc%3Ad.sqlite";
        // Dots stay but the slash becomes %2F, so an id cannot lead out of the folder.
        QTest::newRow("parent folder") << std::optional<QString>("../x") << "palvo_..%2Fx.sqlite";
        // The encoding works on UTF-8 bytes: ä is C3 A4, the blank 20. The percent sign itself
        // becomes %25, so a raw "%20" in an id and an encoded blank give different names.
        QTest::newRow("utf-8 bytes upper-case") << std::optional<QString>("ä %") << "palvo_%C3%A4%20%25.sqlite";
    }

    void fileNames()
    {
        QFETCH(std::optional<QString>, uid);
        QFETCH(QString, expected);
        MemoryPreferences prefs;
        prefs.setString(PalvoAccountDb::kLegacyOwnerKey, QStringLiteral("owner1"));
        QCOMPARE(PalvoAccountDb::fileNameFor(uid, prefs), expected);
    }

    void resolveCurrentUid_data()
    {
        QTest::addColumn<std::optional<QString>>("session");
        QTest::addColumn<std::optional<QString>>("expected");
        QTest::newRow("missing") << std::optional<QString>() << std::optional<QString>();
        QTest::newRow("empty") << std::optional<QString>("") << std::optional<QString>();
        QTest::newRow("not json") << std::optional<QString>("{") << std::optional<QString>();
        QTest::newRow("not an object") << std::optional<QString>("[1]") << std::optional<QString>();
        QTest::newRow("no userUid") << std::optional<QString>("{\"token\":\"t\"}") << std::optional<QString>();
        // The id has to be a JSON string; a number is not converted to "7".
        QTest::newRow("numeric userUid") << std::optional<QString>("{\"userUid\":7}") << std::optional<QString>();
        QTest::newRow("empty userUid") << std::optional<QString>("{\"userUid\":\"\"}") << std::optional<QString>();
        QTest::newRow("userUid") << std::optional<QString>("{\"userUid\":\"u1\",\"token\":\"t\"}") << std::optional<QString>("u1");
    }

    void resolveCurrentUid()
    {
        QFETCH(std::optional<QString>, session);
        QFETCH(std::optional<QString>, expected);
        AccountFixture f;
        if (session)
            QVERIFY(await(PalvoAccountDb::saveSessionJson(f.env, *session)));
        // A value left from before: the rows without a usable session must clear it, not just
        // return nothing. The last row must replace it.
        PalvoAccountDb::currentUid = QStringLiteral("stale");
        QCOMPARE(await(PalvoAccountDb::resolveCurrentUid(f.env)), expected);
        QCOMPARE(PalvoAccountDb::currentUid, expected);
    }

    // Follows one session through save, load and clear, then through the move from preferences,
    // and last through a store that fails. The steps build on each other: the move starts from the
    // store that clearSession has just emptied.
    void sessionLivesInTheSecretStore()
    {
        AccountFixture f;
        const QString json = QStringLiteral("{\"userUid\":\"u1\",\"token\":\"secret-token\"}");
        QVERIFY(await(PalvoAccountDb::saveSessionJson(f.env, json)));
        QCOMPARE(f.secrets.peek(PalvoAccountDb::kSessionKey), std::optional<QString>(json));
        QCOMPARE(f.preferences.getString(PalvoAccountDb::kSessionKey), std::optional<QString>());
        // Saving leaves only the name of the backend in preferences, not the session.
        QCOMPARE(f.preferences.getString(PalvoAccountDb::kSessionBackendKey), std::optional<QString>("memory"));
        SessionLoad load = await(PalvoAccountDb::loadSessionJson(f.env));
        QCOMPARE(load.status, SessionLoad::Status::Found);
        QCOMPARE(load.json, json);
        QVERIFY(await(PalvoAccountDb::clearSession(f.env)));
        QCOMPARE(await(PalvoAccountDb::loadSessionJson(f.env)).status, SessionLoad::Status::None);

        // A session an older version kept in the clear moves into the store.
        f.preferences.setString(PalvoAccountDb::kSessionKey, json);
        // Loading does the move itself: it returns the session, removes the readable copy and
        // fills the store, with no separate call.
        load = await(PalvoAccountDb::loadSessionJson(f.env));
        QCOMPARE(load.json, json);
        QCOMPARE(f.preferences.getString(PalvoAccountDb::kSessionKey), std::optional<QString>());
        QCOMPARE(f.secrets.peek(PalvoAccountDb::kSessionKey), std::optional<QString>(json));

        // A store that cannot answer is not "signed out".
        f.secrets.setFailing(true);
        // The status must differ from None, since a caller that took the failure for an absent
        // session would treat the user as signed out.
        QCOMPARE(await(PalvoAccountDb::loadSessionJson(f.env)).status, SessionLoad::Status::StoreFailed);
        QVERIFY(!await(PalvoAccountDb::saveSessionJson(f.env, json)));
        QVERIFY(!await(PalvoAccountDb::clearSession(f.env)));
    }

    void claimKeepsTheFirstOwner()
    {
        MemoryPreferences prefs;
        PalvoAccountDb::claimLegacyIfUnset(prefs, QStringLiteral("first"));
        PalvoAccountDb::claimLegacyIfUnset(prefs, QStringLiteral("second"));
        QCOMPARE(prefs.getString(PalvoAccountDb::kLegacyOwnerKey), std::optional<QString>("first"));
        MemoryPreferences empty;
        // The key's presence decides, not its content: an owner entry without a name still counts
        // as claimed and is not overwritten by "x".
        empty.setString(PalvoAccountDb::kLegacyOwnerKey, QString());
        PalvoAccountDb::claimLegacyIfUnset(empty, QStringLiteral("x"));
        QCOMPARE(empty.getString(PalvoAccountDb::kLegacyOwnerKey), std::optional<QString>(QString()));
    }

    void carryOverFromTheSingleDatabase_data()
    {
        QTest::addColumn<QString>("presentKey"); // a preference set beforehand
        QTest::addColumn<QString>("legacyValue");
        QTest::addColumn<std::optional<QString>>("owner");
        QTest::newRow("carried over") << QString() << "{\"userUid\":\"old\",\"token\":\"tk\"}" << std::optional<QString>("old");
        // The presence of either key is enough to stop the carry-over. Here the owner stays unset,
        // and in the next row it keeps what the test stored.
        QTest::newRow("session present") << "palvo.auth.session" << "{\"userUid\":\"old\"}" << std::optional<QString>();
        QTest::newRow("owner present") << "palvo.db.legacy_owner" << "{\"userUid\":\"old\"}" << std::optional<QString>("");
        QTest::newRow("no userUid") << QString() << "{\"token\":\"tk\"}" << std::optional<QString>();
        QTest::newRow("not json") << QString() << "nope" << std::optional<QString>();
        QTest::newRow("no row") << QString() << QString() << std::optional<QString>();
    }

    void carryOverFromTheSingleDatabase()
    {
        QFETCH(QString, presentKey);
        QFETCH(QString, legacyValue);
        QFETCH(std::optional<QString>, owner);
        AccountFixture f;
        // f.db has run no statement yet and so has not opened this file; the migration is the
        // first to read it.
        buildOldFile(f.path(), 12);
        if (!legacyValue.isEmpty())
            QVERIFY(RawDb(f.path()).exec(QStringLiteral("INSERT INTO app_settings VALUES ('auth.session', '%1')").arg(legacyValue)));
        if (!presentKey.isEmpty())
            f.preferences.setString(presentKey, QString());
        await(PalvoAccountDb::migrateFromDbIfNeeded(f.env));
        QCOMPARE(f.preferences.getString(PalvoAccountDb::kLegacyOwnerKey), owner);
        // True for the first row alone. In the other rows the secret store has to stay without a
        // session, whether the owner is unset or was there before.
        const bool carried = owner && !owner->isEmpty();
        QCOMPARE(f.secrets.peek(PalvoAccountDb::kSessionKey).has_value(), carried);
        if (carried) {
            // The token is compared through parsed JSON, so the order of the keys in the stored
            // text does not matter.
            QCOMPARE(QJsonDocument::fromJson(f.secrets.peek(PalvoAccountDb::kSessionKey)->toUtf8())["token"].toString(),
                     QStringLiteral("tk"));
            // The copy is safe: the legacy row keeps its session without the token.
            const QJsonObject row = QJsonDocument::fromJson(
                RawDb(f.path()).text("SELECT value FROM app_settings WHERE key = 'auth.session'").toUtf8()).object();
            QCOMPARE(row["userUid"].toString(), QStringLiteral("old"));
            QCOMPARE(row["token"].toString(), QString());
        }
    }

    void deleteClosesTheOpenAccountFirst()
    {
        AccountFixture f;
        // Set before open(), because the first statement picks the file: set afterwards, the data
        // would be in palvo.sqlite and the deletion would look for another file.
        PalvoAccountDb::currentUid = QStringLiteral("u1");
        AppDatabase::setCurrent(f.db.get());
        QVERIFY(f.open());
        const QString file = f.path(QStringLiteral("palvo_u1.sqlite"));
        QVERIFY(QFile::exists(file));
        // Made by hand, so all three side files are there to be deleted whichever journal mode
        // SQLite uses.
        for (const char *suffix : {"-journal", "-wal", "-shm"})
            touch(file + QLatin1String(suffix));
        touch(f.path()); // another account's file stays

        await(PalvoAccountDb::deleteDbFor(f.env, QStringLiteral("u1")));
        QCOMPARE(AppDatabase::current(), nullptr);
        QVERIFY(f.db->isClosed());
        // The closed database must answer with an error. If the write opened it again, the file
        // just deleted would come back.
        QVERIFY(!await(f.db->setSetting(QStringLiteral("k"), QStringLiteral("v"))).ok());
        for (const char *suffix : {"", "-journal", "-wal", "-shm"})
            QVERIFY2(!QFile::exists(file + QLatin1String(suffix)), suffix);
        QVERIFY(QFile::exists(f.path()));
    }

    void deleteOfAnotherAccountLeavesTheOpenOne()
    {
        // No uid is set, so f.db opens palvo.sqlite, and u2 is an account that is not open.
        AccountFixture f;
        AppDatabase::setCurrent(f.db.get());
        QVERIFY(f.open());
        touch(f.path(QStringLiteral("palvo_u2.sqlite")));
        await(PalvoAccountDb::deleteDbFor(f.env, QStringLiteral("u2")));
        QVERIFY(!QFile::exists(f.path(QStringLiteral("palvo_u2.sqlite"))));
        QCOMPARE(AppDatabase::current(), f.db.get());
        // The write proves that the connection still works, not only that the pointer is
        // unchanged.
        DB_OK(await(f.db->setSetting(QStringLiteral("k"), QStringLiteral("v"))));
        // The current database is shared by the whole process, so the tests that follow must not
        // find this fixture's.
        AppDatabase::setCurrent(nullptr);
    }

    void switchRequest()
    {
        // QTest fails the test if this exact message does not come, so the line also checks that a
        // request without a handler is logged. The await after it checks that such a request still
        // finishes.
        QTest::ignoreMessage(QtDebugMsg, "[AccountDb] 切り替えを受ける先が居ない");
        await(PalvoAccountSwitch::request());
        int runs = 0;
        // Only the addresses matter: they are two distinct identities for the handler's owner.
        int owner = 0, other = 0;
        PalvoAccountSwitch::setHandler(&owner, [&runs] {
            ++runs;
            return QtFuture::makeReadyFuture();
        });
        PalvoAccountSwitch::clearHandler(&other); // not its handler: stays
        // The handler must have survived the call with the other address, or runs would stay 0.
        await(PalvoAccountSwitch::request());
        QCOMPARE(runs, 1);
        PalvoAccountSwitch::clearHandler(&owner);
        QVERIFY(!PalvoAccountSwitch::hasHandler());
    }

    void providerMakesTheCurrentDatabaseAndOpensNothing()
    {
        QTemporaryDir dir;
        auto services = std::make_unique<PlatformServices>();
        services->folders = std::make_unique<FixedStandardFolders>(dir.path());
        services->preferences = std::make_unique<MemoryPreferences>();
        // Installed before the scope is made, since the provider takes its folders and preferences
        // from Platform.
        Platform::install(std::move(services));
        const QString support = Platform::folders().applicationSupport();
        {
            Scope scope;
            AppDatabase &db = scope.get(appDatabaseProvider);
            QCOMPARE(AppDatabase::current(), &db);
            QCOMPARE(&scope.get(appDatabaseProvider), &db);
            // Creating the database must not touch the disk; the file appears with the first
            // statement below.
            QVERIFY(!QFile::exists(support + QStringLiteral("/palvo.sqlite")));
            DB_OK(await(db.setSetting(QStringLiteral("k"), QStringLiteral("v"))));
            QVERIFY(QFile::exists(support + QStringLiteral("/palvo.sqlite")));
        }
        QCOMPARE(AppDatabase::current(), nullptr); // the scope's end closed it
    }

    void openingUsesTheFileOfTheAccountCurrentAtFirstStatement()
    {
        AccountFixture f;
        AppDatabase db(f.folders, f.preferences);
        // Changed after construction and before the first statement: the file must be
        // palvo_later.sqlite, so the name is not fixed in the constructor.
        PalvoAccountDb::currentUid = QStringLiteral("later");
        DB_OK(await(db.getSetting(QStringLiteral("k"))));
        QVERIFY(QFile::exists(f.path(QStringLiteral("palvo_later.sqlite"))));
        PalvoAccountDb::currentUid = QStringLiteral("other");
        DB_OK(await(db.getSetting(QStringLiteral("k")))); // stays on its file
        QVERIFY(!QFile::exists(f.path(QStringLiteral("palvo_other.sqlite"))));
    }

    void olderFileName_data()
    {
        QTest::addColumn<std::optional<QString>>("uid");
        QTest::addColumn<QStringList>("filesAfter");
        QTest::newRow("unmarked file is renamed") << std::optional<QString>() << QStringList{"palvo.sqlite"};
        // With an account current, opening creates that account's own file and leaves the older
        // one for whoever owns it, hence two names.
        QTest::newRow("account file leaves it") << std::optional<QString>("u9")
                                                << QStringList{"lumora.sqlite", "palvo_u9.sqlite"};
    }

    void olderFileName()
    {
        QFETCH(std::optional<QString>, uid);
        QFETCH(QStringList, filesAfter);
        AccountFixture f;
        buildOldFile(f.path(QStringLiteral("lumora.sqlite")), 19);
        PalvoAccountDb::currentUid = uid;
        QVERIFY(f.open());
        // The listing is compared whole and in name order, so a leftover under the old name or a
        // stray side file fails too.
        QCOMPARE(QDir(f.folders.applicationSupport()).entryList(QDir::Files, QDir::Name), filesAfter);
    }

    // Another user of the computer reads nothing of the family's: the folder is the owner's
    // alone, and so is the file (SQLite gives its journal the file's mode), new or left open by
    // an older version.
    void theDataIsTheOwnersOnly_data()
    {
        QTest::addColumn<bool>("older");
        QTest::newRow("a first start") << false;
        QTest::newRow("left open by an older version") << true;
    }
    void theDataIsTheOwnersOnly()
    {
#ifdef Q_OS_WIN
        QSKIP("permissions of the owner only are a Unix matter");
#endif
        QFETCH(bool, older);
        AccountFixture f;
        const QString support = f.folders.applicationSupport();
        const auto open = QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther;
        if (older) {
            buildOldFile(f.path(), 19);
            QVERIFY(QFile::setPermissions(f.path(), open));
            // Starts from 0644 for the file and 0755 for the folder; opening has to narrow them to
            // 0600 and 0700.
            QVERIFY(QFile::setPermissions(support, open | QFile::ExeOwner | QFile::ExeGroup | QFile::ExeOther));
        } else {
            // The fixture's constructor has already made the folder. Removing it makes open()
            // create it, which is the case where the mode is set on a new folder.
            QVERIFY(QDir(support).removeRecursively());
        }
        QVERIFY(f.open());
        DB_OK(await(f.db->setSetting(QStringLiteral("k"), QStringLiteral("v"))));
        // On Unix, Qt reports the owner's bits a second time as the User flags when the current
        // user owns the file, so an exact comparison needs both sets.
        const auto ownerOnly = QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser;
        QCOMPARE(QFileInfo(support).permissions(), ownerOnly | QFile::ExeOwner | QFile::ExeUser);
        QCOMPARE(QFileInfo(f.path()).permissions(), ownerOnly);
    }

    void legacyDataFolder_data()
    {
        QTest::addColumn<bool>("appDataSet");
        QTest::addColumn<QStringList>("legacy");  // entries of APPDATA/com.example/lumora ("dir/" for folders)
        QTest::addColumn<QStringList>("support"); // entries already in the support folder
        QTest::addColumn<QStringList>("legacyAfter");
        QTest::addColumn<QStringList>("supportAfter");
        // The palvo.sqlite expected here is the one the test builds before opening, not a moved
        // file.
        QTest::newRow("APPDATA unset") << false << QStringList{"lumora.sqlite"} << QStringList()
                                       << QStringList{"lumora.sqlite"} << QStringList{"palvo.sqlite"};
        QTest::newRow("everything moves, the file is renamed")
            << true << QStringList{"lumora.sqlite", "thumbs/", "notes.txt"} << QStringList()
            << QStringList() << QStringList{"notes.txt", "palvo.sqlite", "thumbs"};
        // A database in the support folder stops the whole move: notes.txt stays behind although
        // its name is free.
        QTest::newRow("support has its own database")
            << true << QStringList{"lumora.sqlite", "notes.txt"} << QStringList{"palvo.sqlite"}
            << QStringList{"lumora.sqlite", "notes.txt"} << QStringList{"palvo.sqlite"};
        // Without a database there, the move goes entry by entry: the database comes over and is
        // renamed, while notes.txt and thumbs meet their own names and stay.
        QTest::newRow("existing names stay behind")
            << true << QStringList{"lumora.sqlite", "notes.txt", "thumbs/"} << QStringList{"notes.txt", "thumbs/"}
            << QStringList{"notes.txt", "thumbs"} << QStringList{"notes.txt", "palvo.sqlite", "thumbs"};
    }

    void legacyDataFolder()
    {
        QFETCH(bool, appDataSet);
        QFETCH(QStringList, legacy);
        QFETCH(QStringList, support);
        QFETCH(QStringList, legacyAfter);
        QFETCH(QStringList, supportAfter);
        AccountFixture f;
        const QString appData = f.dir.filePath(QStringLiteral("appdata"));
        const QString legacyDir = appData + QStringLiteral("/com.example/lumora");
        QDir().mkpath(legacyDir);
        // Database entries are real files of version 19, because the one that ends up in the
        // support folder is opened and migrated. Other files hold a single byte.
        auto populate = [](const QString &folder, const QStringList &entries) {
            for (const QString &e : entries) {
                if (e.endsWith(QLatin1Char('/')))
                    QDir().mkpath(folder + QLatin1Char('/') + e);
                else if (e.endsWith(QLatin1String(".sqlite")))
                    buildOldFile(folder + QLatin1Char('/') + e, 19);
                else
                    touch(folder + QLatin1Char('/') + e);
            }
        };
        populate(legacyDir, legacy);
        populate(f.folders.applicationSupport(), support);
        if (!appDataSet) // the unset case still opens; the older folder is left alone
            buildOldFile(f.path(), 19);
        // Set before open(), since the folder is looked for when the database opens. An empty
        // value stands for the unset case.
        qputenv("APPDATA", appDataSet ? appData.toUtf8() : QByteArray());
        QVERIFY(f.open());
        // The environment belongs to the process; left set, it would send later tests to this
        // temporary folder.
        qunsetenv("APPDATA");
        // QDir lists a missing folder as empty, so the row in which everything moves accepts the
        // old folder either emptied or removed.
        QCOMPARE(QDir(legacyDir).entryList(QDir::AllEntries | QDir::NoDotAndDotDot, QDir::Name), legacyAfter);
        QCOMPARE(QDir(f.folders.applicationSupport()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot, QDir::Name),
                 supportAfter);
    }
};

// No GUI is needed, but the application object is: await() runs its event loop until a future is
// done.
QTEST_GUILESS_MAIN(TestAccountDb)
#include "tst_account_db.moc"
