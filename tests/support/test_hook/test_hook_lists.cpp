/*
 * Looks a widget up by path and scrolls the video list around it so that its row is in view. A
 * lookup that finds nothing is tried again after the lists under the path's leading part have
 * revealed the video the path names by id. A lookup that succeeds is followed up to its row and
 * that row's list, which then reveals it.
 */
#include "test_hook_lists.h"

#include "features/library/view/video_list.h"
#include "features/library/view/video_row.h"

#include <QApplication>
#include <QRegularExpression>

namespace {

// The shown lists under `roots` that hold the video.
QList<VideoListArea *> listsHolding(const QList<QWidget *> &roots, qint64 videoId)
{
    QList<VideoListArea *> out;
    for (QWidget *root : roots) {
        QList<VideoListArea *> lists = root->findChildren<VideoListArea *>();
        if (auto *own = qobject_cast<VideoListArea *>(root))
            lists << own;
        for (VideoListArea *list : std::as_const(lists))
            if (list->isVisible() && list->indexOf(videoId) >= 0 && !out.contains(list))
                out << list;
    }
    return out;
}

} // namespace

QList<QWidget *> revealInVideoList(const QString &path, const std::function<QList<QWidget *>(const QString &)> &resolve)
{
    QList<QWidget *> found = resolve(path);
    if (found.isEmpty()) {
        static const QRegularExpression rowName(QStringLiteral("(?:^|/)video-(\\d+)(?:/|$)"));
        const QRegularExpressionMatch m = rowName.match(path);
        if (!m.hasMatch())
            return found;
        // For page/video-12/title this is page and the id is 12; for video-12 alone it is empty,
        // and the top-level widgets are searched.
        const QString around = path.left(m.capturedStart(0));
        const qint64 id = m.captured(1).toLongLong();
        for (VideoListArea *list : listsHolding(around.isEmpty() ? QApplication::topLevelWidgets() : resolve(around), id))
            list->reveal(list->indexOf(id));
        return resolve(path);
    }
    for (QWidget *w = found.first(); w; w = w->parentWidget())
        if (auto *row = qobject_cast<VideoRow *>(w)) {
            // The row is a child of the scroll area's viewport, so the list is two parents up.
            QWidget *viewport = row->parentWidget();
            if (auto *list = qobject_cast<VideoListArea *>(viewport ? viewport->parentWidget() : nullptr))
                list->reveal(list->indexOf(row->video().id));
            break;
        }
    return found;
}
