/*
 * Checks which privacy and terms addresses are built for a language code, then fetches both from
 * the fixture's running service to prove that the pages exist.
 */
#include "core/privacy/privacy_pages.h"

#include "service_fixture.h"

#include <QTest>

class TstPrivacyPages : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void pagesByLanguage_data()
    {
        QTest::addColumn<QString>("locale"); // the language code
        QTest::addColumn<QString>("suffix");
        QTest::newRow("ja") << "ja" << "";
        QTest::newRow("fr") << "fr" << "-fr";
        QTest::newRow("fr, upper case") << "FR" << "-fr";
        // A language other than the two above gets the "-en" pages, so no code is left without an
        // address.
        QTest::newRow("de") << "de" << "-en";
        QTest::newRow("zh") << "zh" << "-en";
        QTest::newRow("ko") << "ko" << "-en";
        QTest::newRow("en") << "en" << "-en";
    }
    // Every address names a page the service really serves.
    void pagesByLanguage()
    {
        QFETCH(QString, locale);
        QFETCH(QString, suffix);
        // Static, so the service starts with the first row and the later rows share it.
        static ServiceFixture service;
        QVERIFY2(service.isRunning(), qPrintable(service.errorText()));
        const QUrl base(service.baseUrl().toString() + "/");
        const QUrl policy = policyUrlFor(locale, base);
        const QUrl terms = termsUrlFor(locale, base);
        // Just the path is compared, so the service's host and port do not matter.
        QCOMPARE(policy.path(), "/privacy" + suffix + ".html");
        QCOMPARE(terms.path(), "/terms" + suffix + ".html");
        QCOMPARE(service.get(policy.toString()).status, 200);
        QCOMPARE(service.get(terms.toString()).status, 200);
    }
};

QTEST_GUILESS_MAIN(TstPrivacyPages)
#include "tst_privacy_pages.moc"
