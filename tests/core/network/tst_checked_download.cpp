#include "core/network/checked_download.h"

#include <QUrl>

#include "video_site_stub.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkRequest>
#include <QTemporaryDir>
#include <QTest>

#include <memory>
#include <optional>

class TstCheckedDownload : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // A part is made anew and owner-only from its creation; a stale one of the
    // same name never carries its bytes or its mode over.
    void partFilesAreFreshAndOwnerOnly_data()
    {
        QTest::addColumn<QString>("name");
        QTest::newRow("fixed name over a stale part") << "tool.part";
        QTest::newRow("unique name") << "Setup-XXXXXX.part";
    }
    void partFilesAreFreshAndOwnerOnly()
    {
        QFETCH(QString, name);
        QTemporaryDir dir;
        const QString path = dir.filePath(name);
        QFile stale(path);
        QVERIFY(stale.open(QIODevice::WriteOnly));
        stale.write("old bytes");
        stale.close();
        QVERIFY(stale.setPermissions(QFileDevice::Permissions(0x7777)));
        std::unique_ptr<QFile> part = createPartFile(path);
        QVERIFY(part);
        QCOMPARE(part->size(), 0);
        QCOMPARE(QFileInfo(part->fileName()).permissions() & 0x0077, QFileDevice::Permissions());
        QCOMPARE(part->fileName() == path, !name.contains(QStringLiteral("XXXXXX")));
    }

    // The manager going while the answer is still awaited ends the download
    // once, as a failure, with the part gone.
    void managerGoingFirstEndsTheDownload()
    {
        VideoSiteStub site;
        site.paths.insert("/tool", StubAnswer{200, {}, true});
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("tool.part"));
        auto network = std::make_unique<QNetworkAccessManager>();
        int ends = 0;
        std::optional<PartDownload::Outcome> outcome;
        PartDownload::Hooks hooks;
        hooks.done = [&](const PartDownload::Outcome &o) {
            ++ends;
            outcome = o;
        };
        PartDownload download(createPartFile(path), std::move(hooks));
        download.start(*network, QNetworkRequest(QUrl(site.url().toString() + QStringLiteral("/tool"))));
        QTRY_COMPARE_WITH_TIMEOUT(site.count("/tool"), 1, 20000);
        network.reset();
        QCOMPARE(ends, 1);
        QCOMPARE(int(outcome->failure), int(PartDownload::Failure::network));
        QVERIFY(!QFileInfo::exists(path));
        download.cancel(); // after the end: nothing more
        QCOMPARE(ends, 1);
    }
};

QTEST_GUILESS_MAIN(TstCheckedDownload)
#include "tst_checked_download.moc"
