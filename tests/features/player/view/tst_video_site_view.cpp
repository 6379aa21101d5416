// The picture area makes its video-site page through the web library, loaded at
// run time next to the application library; a local video never starts the web
// engine. This program does not link the web library itself.
#include "../player_fakes.h"
#include "features/player/view/picture_area.h"
#include "features/player/view/video_site_view.h"
#include "test_clips.h"

#include <QDir>
#include <QTemporaryDir>
#include <QTest>

class TstVideoSiteView : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void siteVideoLoadsTheWebLibraryOnlyWhenShown_data()
    {
        QTest::addColumn<bool>("site");
        QTest::newRow("local video") << false;
        QTest::newRow("video-site video") << true;
    }
    void siteVideoLoadsTheWebLibraryOnlyWhenShown()
    {
        QFETCH(bool, site);
        QTemporaryDir home;
        const QString webData = QDir(home.path()).filePath(QStringLiteral("webview2_yt"));
        PlayerFixture f;
        if (site)
            f.addYoutube(1, QStringLiteral("abc123"));
        else
            f.addLocal(1, TestClips::videoWithAudio());
        f.make();
        PictureArea area(*f.controller, f.timers, QUrl(QStringLiteral("http://127.0.0.1:9")), webData);
        area.resize(800, 600);
        area.show();
        f.controller->loadSession(std::nullopt, 1);
        f.timers.runPosted();

        if (!site) {
            QVERIFY(!area.siteView());
            // The web profile keeps its data there once it is made.
            QVERIFY(!QFileInfo::exists(webData));
            return;
        }
        QTRY_VERIFY_WITH_TIMEOUT(area.siteView(), 30000);
        VideoSiteView *view = area.siteView();
        QCOMPARE(view->metaObject()->className(), "YoutubeEmbedView");
        QVERIFY(view->isVisible());
        QCOMPARE(view->parentWidget(), &area);
        QVERIFY(QFileInfo(webData).isDir());
    }
};

QTEST_MAIN(TstVideoSiteView)
#include "tst_video_site_view.moc"
