// The download settings as stored in a real account database, the automatic
// download rule, the copy rule and the link speed's smoothing.

#include "db_test_support.h"

#include "features/sync/model/download_policy.h"

#include <QPoint>
#include <QtTest>

namespace {
// Stands for a missing row in the table, so that an empty text can be tested as a stored value of
// its own.
const QString kAbsent = QStringLiteral("<absent>");
}

class TestDownloadPolicy : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Each row gives the three stored texts, the samples recorded after loading and the link's
    // cost, then what the settings, the speed and the two rules should make of them.
    void settingsAndRules_data()
    {
        QTest::addColumn<QString>("policy"); // stored texts; kAbsent: no row
        QTest::addColumn<QString>("quality");
        QTest::addColumn<QString>("linkBps");
        QTest::addColumn<QList<QPoint>>("samples"); // bytes, elapsed ms
        QTest::addColumn<int>("cost");
        QTest::addColumn<QString>("expectedPolicy");
        QTest::addColumn<QString>("expectedQuality");
        QTest::addColumn<QString>("expectedSpeed"); // as persisted; empty: none
        QTest::addColumn<bool>("automatic");
        QTest::addColumn<bool>("light");

        // The enum goes through the table as an int and is cast back where the rules are called.
        const int unmetered = int(NetworkCost::unmetered), metered = int(NetworkCost::metered),
                  unknown = int(NetworkCost::unknown);
        QTest::newRow("the older 'never' reads as onDemand")
            << "never" << "normal" << kAbsent << QList<QPoint>() << unmetered << "onDemand" << "normal" << "" << false
            << false;
        QTest::newRow("an empty policy reads as unmeteredOnly")
            << "" << "light" << kAbsent << QList<QPoint>() << unmetered << "unmeteredOnly" << "light" << "" << true
            << true;
        // The missing quality loads as auto, and the metered link is what makes auto pick the
        // light copy here, as no speed is known.
        QTest::newRow("an unknown word reads as unmeteredOnly, which waits on a metered link")
            << "sometimes" << kAbsent << kAbsent << QList<QPoint>() << metered << "unmeteredOnly" << "auto" << ""
            << false << true;
        QTest::newRow("always with an unknown cost downloads nothing by itself")
            << "always" << "normal" << kAbsent << QList<QPoint>() << unknown << "always" << "normal" << "" << false
            << false;
        QTest::newRow("always on a metered link downloads, the light copy even for normal")
            << "always" << "normal" << kAbsent << QList<QPoint>() << metered << "always" << "normal" << "" << true
            << true;
        QTest::newRow("no quality stored loads as auto; no measurement fetches the normal copy")
            << kAbsent << kAbsent << kAbsent << QList<QPoint>() << unmetered << "unmeteredOnly" << "auto" << ""
            << true << false;
        // One below the limit, so the stored speed alone decides: the link is unmetered.
        QTest::newRow("auto below 2,000,000 bit/s fetches the light copy")
            << kAbsent << "auto" << "1999999" << QList<QPoint>() << unmetered << "unmeteredOnly" << "auto"
            << "1999999" << true << true;
        // One byte short of the smallest sample that counts, which the next row records.
        QTest::newRow("a sample of 524,287 bytes is ignored")
            << kAbsent << "auto" << kAbsent << QList<QPoint>{{524'287, 1000}} << unmetered << "unmeteredOnly"
            << "auto" << "" << true << false;
        // 524,288 bytes are 4,194,304 bits, sent in one second. With no earlier value to weigh
        // against, the sample is taken whole.
        QTest::newRow("524,288 bytes in 1 s is the first value")
            << kAbsent << "auto" << kAbsent << QList<QPoint>{{524'288, 1000}} << unmetered << "unmeteredOnly"
            << "auto" << "4194304" << true << false;
        // The size is well above the smallest sample, so only the time rules it out; a speed
        // cannot be worked out over 0 ms.
        QTest::newRow("no whole millisecond is no sample")
            << kAbsent << "auto" << kAbsent << QList<QPoint>{{1'000'000, 0}} << unmetered << "unmeteredOnly"
            << "auto" << "" << true << false;
        // 1,000,000 bytes in 4 s are 2,000,000 bit/s, below the stored 4,000,000. The result is
        // 0.6 x 4,000,000 + 0.4 x 2,000,000 = 3,200,000.
        QTest::newRow("a slower sample weighs 0.4")
            << kAbsent << "auto" << "4000000" << QList<QPoint>{{1'000'000, 4000}} << unmetered << "unmeteredOnly"
            << "auto" << "3200000" << true << false;
        // 750,000 bytes in 1 s are 6,000,000 bit/s, above the stored 4,000,000. The result is 0.75
        // x 4,000,000 + 0.25 x 6,000,000 = 4,500,000.
        QTest::newRow("a faster sample weighs 0.25")
            << kAbsent << "auto" << "4000000" << QList<QPoint>{{750'000, 1000}} << unmetered << "unmeteredOnly"
            << "auto" << "4500000" << true << false;
        // Zero, a negative number, a word, a number too large for a double and nan all count as no
        // measurement, so auto fetches the normal copy.
        for (const char *stored : {"0", "-5", "fast", "1e999", "nan"})
            QTest::addRow("a stored speed of '%s' leaves none", stored)
                << kAbsent << "auto" << stored << QList<QPoint>() << unmetered << "unmeteredOnly" << "auto" << ""
                << true << false;
    }

    void settingsAndRules()
    {
        QFETCH(QString, policy);
        QFETCH(QString, quality);
        QFETCH(QString, linkBps);
        QFETCH(QList<QPoint>, samples);
        QFETCH(int, cost);
        QFETCH(QString, expectedPolicy);
        QFETCH(QString, expectedQuality);
        QFETCH(QString, expectedSpeed);
        QFETCH(bool, automatic);
        QFETCH(bool, light);

        DbFixture f;
        QVERIFY(f.open());
        // Writes nothing for kAbsent, which leaves the load without a row to find.
        const auto store = [&](const char *key, const QString &value) {
            if (value != kAbsent)
                DB_OK(await(f.db->setSetting(QString::fromLatin1(key), value)));
        };
        store(DownloadSettingKeys::policy, policy);
        store(DownloadSettingKeys::quality, quality);
        store(DownloadSettingKeys::linkBps, linkBps);

        DownloadSettings settings;
        // The value before loading differs from what a missing row loads as, which is auto. That
        // tells a load that ran from one that did not.
        QCOMPARE(settings.quality, DownloadQuality::normal); // before loading
        LinkSpeed speed;
        // Limits how long the load may write into settings and speed; here it outlives both loads.
        QObject owner;
        await(loadDownloadSettings(*f.db, settings, speed, &owner));
        // Recorded after the load, because a sample is weighed against the stored speed.
        for (const QPoint &sample : samples)
            speed.record(sample.x(), std::chrono::milliseconds(sample.y()));

        QCOMPARE(downloadPolicyName(settings.policy), expectedPolicy);
        QCOMPARE(downloadQualityName(settings.quality), expectedQuality);
        // No speed and an empty expected text compare as equal here.
        QCOMPARE(speed.persisted().value_or(QString()), expectedSpeed);
        QCOMPARE(automaticDownloadAllowed(settings.policy, NetworkCost(cost)), automatic);
        QCOMPARE(chooseLightCopy(settings.quality, NetworkCost(cost), speed.value()), light);

        // What is saved reads back the same; automatic is stored as "auto".
        await(saveDownloadQuality(*f.db, settings, settings.quality));
        // Called even when there is no speed to keep; reading back must then give none again.
        await(saveLinkSpeed(*f.db, speed));
        QCOMPARE(await(f.db->getSetting(QString::fromLatin1(DownloadSettingKeys::quality))).value(),
                 std::optional<QString>(expectedQuality));
        // New objects, so that equal values can only have come from the database.
        DownloadSettings again;
        LinkSpeed reloaded;
        await(loadDownloadSettings(*f.db, again, reloaded, &owner));
        QCOMPARE(again.quality, settings.quality);
        QCOMPARE(reloaded.persisted(), speed.persisted());
    }

    // The scope that owns the settings can go while the reads are on their way.
    void loadingStopsWithItsOwner()
    {
        DbFixture f;
        DB_OK(await(f.db->setSetting(QString::fromLatin1(DownloadSettingKeys::quality), QStringLiteral("light"))));
        DownloadSettings settings;
        LinkSpeed speed;
        // Held by pointer so that the test can destroy it in the middle of the load.
        auto owner = std::make_unique<QObject>();
        // Not awaited: the event loop does not run between this call and the reset below, so the
        // owner is gone before the answers are handled.
        const QFuture<void> load = loadDownloadSettings(*f.db, settings, speed, owner.get());
        owner.reset();
        await(f.db->getSetting(QString::fromLatin1(DownloadSettingKeys::quality))); // after the load's reads
        QVERIFY(load.isCanceled());
        // "light" is stored, so a load that went on after its owner had gone would show here.
        QCOMPARE(settings.quality, DownloadQuality::normal);
    }
};

QTEST_GUILESS_MAIN(TestDownloadPolicy)
#include "tst_download_policy.moc"
