// The test hook's scrollTo on a long video list: a row far from the view is
// made by revealing its entry, a row partly shown is brought in whole.
#include "test_hook_lists.h"

#include "core/i18n/l10n.h"
#include "core/i18n/locale_controller.h"
#include "core/motion/reduced_motion.h"
#include "features/library/view/video_list.h"
#include "features/library/view/video_row.h"

#include <QScrollBar>
#include <QTest>

namespace {

// Every widget named by the path's last part under `root`, as the hook finds them.
QList<QWidget *> byLastName(QWidget *root, const QString &path)
{
    // For "page/video-1500/title" this is "title".
    const QString last = path.section(QLatin1Char('/'), -1);
    QList<QWidget *> out;
    if (root->objectName() == path)
        out << root;
    // With two or more slashes the parent's name must match as well, since many rows can hold a
    // "title". With one slash, as in "page/video-5", the parent is not checked, so a row may sit
    // inside inner widgets of the list.
    for (QWidget *w : root->findChildren<QWidget *>())
        if (w->objectName() == last && (path.count(QLatin1Char('/')) < 2 || w->parentWidget()->objectName() == path.section(QLatin1Char('/'), -2, -2)))
            out << w;
    return out;
}

} // namespace

class TestTestHookLists : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // The test reads the row's geometry straight after the reveal, without waiting for a movement
    // to end.
    void initTestCase() { ReducedMotion::overrideForTesting(true); }

    void scrollToRevealsTheRow_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<qint64>("video"); // 0: nothing found
        QTest::newRow("far from the view") << "page/video-1999" << qint64(1999);
        QTest::newRow("a part of one far away") << "page/video-1500/title" << qint64(1500);
        QTest::newRow("partly shown") << "page/video-5" << qint64(5);
        // The ids run from 0 to 1999, so 4000 has no entry and the search must come back empty.
        QTest::newRow("not in the list") << "page/video-4000" << qint64(0);
    }
    void scrollToRevealsTheRow()
    {
        QFETCH(QString, path);
        QFETCH(qint64, video);
        MemoryAppLocaleStore store{QStringLiteral("en")};
        LocaleController locale{store};
        locale.restore().waitForFinished();
        QWidget root;
        root.setObjectName(QStringLiteral("page"));
        installLocalizations(&root, &locale);
        auto *list = new VideoListArea(&root);
        // The list calls this when it needs a row widget; the entry's index goes in through the
        // options.
        list->setMake([](const Video &v, int i, QWidget *parent) {
            VideoRow::Options o;
            o.index = i;
            return new VideoRow(v, o, nullptr, parent);
        });
        QList<Video> videos;
        for (int i = 0; i < 2000; ++i) {
            Video v;
            // Id and index are the same number, so 5 names the same entry whether it is used as a
            // row, an entry or a video id.
            v.id = i;
            v.title = QStringLiteral("v%1").arg(i);
            v.kind = QStringLiteral("local");
            videos << v;
        }
        list->setVideos(videos);
        root.resize(600, 500);
        list->resize(600, 500);
        root.show();
        QVERIFY(QTest::qWaitForWindowExposed(&root));
        // Entry 5 half above the view's top.
        list->verticalScrollBar()->setValue(list->entryRect(5).top() + list->entryRect(5).height() / 2);
        // The row must already exist here, or the "partly shown" case would only repeat the far
        // one.
        QVERIFY(list->rowOf(5));

        // The finder is passed in so that the search can be made on the widgets present once the
        // entry is revealed.
        const QList<QWidget *> found = revealInVideoList(path, [&root](const QString &p) { return byLastName(&root, p); });
        // Zero stands for "nothing found", so video 0 cannot serve as a case of its own.
        QCOMPARE(found.isEmpty(), video == 0);
        if (!video)
            return;
        VideoRow *row = list->rowOf(video);
        QVERIFY(row);
        // A path to a part of a row finds that part, not the row, so either is accepted.
        QVERIFY(found.first() == row || row->isAncestorOf(found.first()));
        // The whole rectangle must fit; a row still cut by an edge fails.
        QVERIFY(list->viewport()->rect().contains(row->geometry()));
        QVERIFY(row->isVisible());
    }
};

QTEST_MAIN(TestTestHookLists)
#include "tst_test_hook_lists.moc"
