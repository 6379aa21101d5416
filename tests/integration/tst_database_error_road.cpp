// The page a start shows when the account's file cannot be opened, through the
// real program: a family that chose Japanese on this device reads it in Japanese
// although the computer itself speaks English, and the choice is the device's,
// kept outside the file that no longer opens.
#include "road_driver.h"

#include "l10n/app_localizations.h"
#include "read_only_file.h"
#include "service_fixture.h"

#include <QDir>
#include <QFileInfo>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

namespace {
// Only catches hangs: every wait ends as soon as the program shows the awaited state.
constexpr int kHangMs = 60000;
} // namespace

class DatabaseErrorRoadTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void theErrorPageSpeaksTheLanguageChosenOnThisDevice();

private:
    std::unique_ptr<RunningApp> launch();

    std::unique_ptr<ServiceFixture> m_service;
    QTemporaryDir m_home;
    QString m_out;
    QString m_media;
};

std::unique_ptr<RunningApp> DatabaseErrorRoadTest::launch()
{
    // The computer's language is English.
    const QProcessEnvironment env = roadEnvironment(m_home.path(), m_service->baseUrl().toString(), m_media,
                                                    QStringLiteral("en"), QStringLiteral("en_US.UTF-8"));
    auto app = std::make_unique<RunningApp>(env, m_home.path() + QStringLiteral("/run/hook"),
                                            QDir(m_out).filePath(QStringLiteral("palvo.log")));
    return app->start() ? std::move(app) : nullptr;
}

void DatabaseErrorRoadTest::theErrorPageSpeaksTheLanguageChosenOnThisDevice()
{
    m_out = roadOutputFolder(QStringLiteral("database-error"));
    QVERIFY(!m_out.isEmpty());
    m_media = prepareMediaRegistry();
    m_service = std::make_unique<ServiceFixture>();
    QVERIFY2(m_service->isRunning(), qPrintable(m_service->errorText()));
    PrivateDisplay display(QStringLiteral("800x600"));
    QVERIFY2(display.isRunning(), qPrintable(display.errorText()));
    DisplayConnection keepOpen;
    QVERIFY(keepOpen.isOpen());
    QVERIFY(prepareHome(m_home.path()));

    std::unique_ptr<RunningApp> app = launch();
    QVERIFY(app);
    QVERIFY(waitUntil(*app, [&] { return app->isShown(QStringLiteral("email")); }, kHangMs));
    const RoadStep signedUp = signUpNewFamily(*app, QStringLiteral("nihongo@example.org"), QStringLiteral("dance2gether"));
    QVERIFY2(signedUp.isEmpty(), qPrintable(signedUp));
    // Japanese, chosen on the profile selector's language chip.
    const std::unique_ptr<AppLocalizations> ja = lookupAppLocalizations(AppLocaleTag::parse(u"ja"));
    QVERIFY(app->clickUntil(QStringLiteral("languageChip"),
                            [&] { return app->isShown(QStringLiteral("languageSheet/language-ja")); }, kHangMs));
    QVERIFY(app->scrollTo(QStringLiteral("languageSheet/language-ja")));
    // A radio button answers on its mark and words, at its left.
    const QJsonObject row = app->widget(QStringLiteral("languageSheet/language-ja"));
    QVERIFY(runXdotool({QStringLiteral("mousemove"), QString::number(row.value(QStringLiteral("x")).toInt() + 12),
                        QString::number(row.value(QStringLiteral("y")).toInt() + row.value(QStringLiteral("h")).toInt() / 2),
                        QStringLiteral("click"), QStringLiteral("1")}));
    QVERIFY(waitUntil(*app, [&] { return !app->isShown(QStringLiteral("languageSheet")); }, kHangMs));
    app.reset();

    // The account's file gives way to a folder of its name.
    const QString accountFile = putFolderInPlaceOfAccountFile(m_home.path());
    QVERIFY2(!accountFile.isEmpty(), "no account file under the home folder");
    // The family's data was the computer user's alone.
    const auto ownerOnly = QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser;
    QCOMPARE(QFileInfo(accountFile + QStringLiteral(".aside")).permissions(), ownerOnly);
    QCOMPARE(QFileInfo(QFileInfo(accountFile).absolutePath()).permissions(), ownerOnly | QFile::ExeOwner | QFile::ExeUser);

    app = launch();
    QVERIFY(app);
    QVERIFY(waitUntil(*app, [&] { return app->isShown(QStringLiteral("databaseErrorPage/quit")); }, kHangMs));
    const auto shown = [&] {
        QStringList out;
        for (const char *line : {"title", "problem", "hint", "quit"})
            out << app->text(QStringLiteral("databaseErrorCard/") + QLatin1String(line));
        return out;
    };
    QVERIFY(waitUntil(*app, [&] { return shown() == QStringList{ja->db1(), ja->db2(), ja->db8(), ja->db9()}; }, kHangMs));
    QVERIFY(app->grab(QDir(m_out).filePath(QStringLiteral("database-error-ja.png"))));
    app.reset();

    // The file is back, but read-only: it would open, and every change the family makes would
    // fail, so the start refuses it as it refuses a damaged one.
    QVERIFY(QDir(accountFile).removeRecursively());
    QVERIFY(QFile::rename(accountFile + QStringLiteral(".aside"), accountFile));
    const auto writable = qScopeGuard([&] { setReadOnly(accountFile, false); });
    if (!setReadOnly(accountFile, true))
        QSKIP("this file system cannot make a file read-only for this user");
    app = launch();
    QVERIFY(app);
    QVERIFY(waitUntil(*app, [&] { return app->isShown(QStringLiteral("databaseErrorPage/quit")); }, kHangMs));
    QVERIFY(waitUntil(*app, [&] { return shown() == QStringList{ja->db1(), ja->db3(), ja->db8(), ja->db9()}; }, kHangMs));
    QVERIFY(app->grab(QDir(m_out).filePath(QStringLiteral("database-read-only-ja.png"))));
}

QTEST_GUILESS_MAIN(DatabaseErrorRoadTest)
#include "tst_database_error_road.moc"
