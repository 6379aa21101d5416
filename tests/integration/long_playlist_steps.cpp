#include "long_playlist_steps.h"

#include <QRect>

#include <QFile>
#include <QJsonArray>
#include <QTest>

namespace LongPlaylist {

QString sql(RunningApp &app, const QString &select)
{
    const QJsonObject answer = app.ask({{QStringLiteral("cmd"), QStringLiteral("sql")}, {QStringLiteral("sql"), select}});
    QStringList out;
    for (const QJsonValue &row : answer.value(QStringLiteral("rows")).toArray()) {
        QStringList cells;
        for (const QJsonValue &cell : row.toObject())
            cells.append(cell.toVariant().toString());
        out.append(cells.join(QLatin1Char('|')));
    }
    return out.join(QLatin1Char(','));
}

QStringList storedTitles(RunningApp &app, const QString &playlistId, int limit)
{
    return sql(app, QStringLiteral("SELECT v.title FROM playlist_videos pv JOIN videos v ON v.id = pv.video_id "
                                   "WHERE pv.playlist_id = %1 ORDER BY pv.sort_order, v.id LIMIT %2")
                        .arg(playlistId)
                        .arg(limit))
        .split(QLatin1Char(','));
}

QJsonObject queue(RunningApp &app)
{
    return app.ask({{QStringLiteral("cmd"), QStringLiteral("queue")}});
}

QList<qint64> highlighted(RunningApp &app)
{
    QList<qint64> ids;
    for (const QJsonValue &v : queue(app).value(QStringLiteral("highlighted")).toArray())
        ids << v.toInteger();
    return ids;
}

QJsonObject player(RunningApp &app)
{
    return app.ask({{QStringLiteral("cmd"), QStringLiteral("player")}});
}

bool playerDo(RunningApp &app, const QString &op)
{
    return app.ask({{QStringLiteral("cmd"), QStringLiteral("playerDo")}, {QStringLiteral("op"), op}})
        .value(QStringLiteral("ok"))
        .toBool();
}

double residentMb(qint64 pid)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toDouble() / 1024.0;
    return 0;
}

bool openPlaylist(RunningApp &app, const QString &playlistId, const QString &firstRow, int hangMs)
{
    const QString tile = QStringLiteral("libraryPage/pl-") + playlistId;
    if (!waitUntil(app, [&] { return app.widget(tile).value(QStringLiteral("found")).toBool(); }, hangMs)
        || !app.scrollTo(tile))
        return false;
    const QString route = QStringLiteral("/library/") + playlistId;
    return clickUntil(app, tile, [&] { return app.route() == route; }, {}, {}, hangMs)
        && waitUntil(app, [&] { return app.isShown(firstRow); }, hangMs);
}

bool scrollToStart(RunningApp &app)
{
    return !app.ask({{QStringLiteral("cmd"), QStringLiteral("scroll")}, {QStringLiteral("path"), kList}, {QStringLiteral("to"), QStringLiteral("start")}})
                .isEmpty();
}

bool scrollUntilWhole(RunningApp &app, const QString &row, int hangMs)
{
    const auto whole = [&] {
        const QJsonObject r = app.widget(row);
        if (!r.value(QStringLiteral("visible")).toBool())
            return false;
        const QJsonObject list = app.widget(kList);
        const int top = r.value(QStringLiteral("y")).toInt();
        const int listTop = list.value(QStringLiteral("y")).toInt();
        return top >= listTop
            && top + r.value(QStringLiteral("h")).toInt() <= listTop + list.value(QStringLiteral("h")).toInt();
    };
    // The list may still grow while it scrolls: a page that did not move is
    // tried again until the row is there.
    return waitUntil(app, [&] {
        if (whole())
            return true;
        app.ask({{QStringLiteral("cmd"), QStringLiteral("scroll")}, {QStringLiteral("path"), kList}});
        return false;
    }, hangMs);
}

bool play(RunningApp &app, const QString &videoId, int hangMs)
{
    const QString route = QStringLiteral("/player/") + videoId;
    if (!clickUntil(app, rowOf(videoId) + QStringLiteral("/title"), [&] { return app.route().startsWith(route); }, {}, {},
                    hangMs))
        return false;
    if (!waitUntil(app, [&] {
            const QJsonObject p = player(app);
            return p.value(QStringLiteral("videoId")).toInteger() == videoId.toLongLong()
                && p.value(QStringLiteral("duration")).toInteger() > 0;
        }, hangMs))
        return false;
    // Paused at once: at its end the clip would go on to the next by itself.
    return playerDo(app, QStringLiteral("pause"));
}

bool backToPlaylist(RunningApp &app, const QString &playlistId, int hangMs)
{
    const QString back = QStringLiteral(".PlayerTopBar/back");
    const QString route = QStringLiteral("/library/") + playlistId;
    return clickUntil(app, back, [&] { return app.route() == route; }, {}, [&] { return revealPlayerControl(app, back); },
                      hangMs);
}

bool unlock(RunningApp &app, const QString &row, int hangMs)
{
    if (!waitUntil(app, [&] { return app.isShown(kLock); }, hangMs))
        return false;
    const QString handle = row + QStringLiteral("/dragHandle");
    return clickUntil(app, kLock, [&] { return app.isShown(handle); }, {}, {}, hangMs);
}

bool dragOnto(RunningApp &app, const QString &row, const QString &target)
{
    const QString handle = row + QStringLiteral("/dragHandle");
    const QJsonObject from = app.widget(handle);
    if (!from.value(QStringLiteral("visible")).toBool() || !app.widget(target).value(QStringLiteral("visible")).toBool()
        || !app.press(handle))
        return false;
    const int x = from.value(QStringLiteral("x")).toInt() + from.value(QStringLiteral("w")).toInt() / 2;
    const int y = from.value(QStringLiteral("y")).toInt() + from.value(QStringLiteral("h")).toInt() / 2;
    // Past the threshold the drag starts and may open the side pane, which moves
    // the list: where the target is now is read after that.
    runXdotool({QStringLiteral("mousemove"), QString::number(x + 20), QString::number(y - 20)});
    QTest::qWait(500);
    const QJsonObject to = app.widget(target);
    const int toX = to.value(QStringLiteral("x")).toInt() + to.value(QStringLiteral("w")).toInt() / 2;
    const int toY = to.value(QStringLiteral("y")).toInt() + to.value(QStringLiteral("h")).toInt() / 4;
    // In steps, as a hand moves, over the list's rows rather than the pane.
    for (int step = 1; step <= 12; ++step) {
        runXdotool({QStringLiteral("mousemove"), QString::number(x + 20 + (toX - x - 20) * step / 12),
                    QString::number(y - 20 + (toY - y + 20) * step / 12)});
        QTest::qWait(40);
    }
    // The pane slides in and the rows settle for a while (longer on a busy
    // machine): the pointer follows the target's upper part until two looks in a
    // row find it where it was.
    QRect last;
    for (int settle = 0; settle < 60; ++settle) {
        QTest::qWait(250);
        const QJsonObject now = app.widget(target);
        const QRect at(now.value(QStringLiteral("x")).toInt(), now.value(QStringLiteral("y")).toInt(),
                       now.value(QStringLiteral("w")).toInt(), now.value(QStringLiteral("h")).toInt());
        if (at == last)
            break;
        last = at;
        runXdotool({QStringLiteral("mousemove"), QString::number(at.x() + at.width() / 2),
                    QString::number(at.y() + at.height() / 4)});
    }
    QTest::qWait(300);
    // The drop line shows where the row will land; a list that was built again
    // meanwhile (its rows coming in later turns) ended the drag without a drop.
    const bool dropping = app.isShown(QStringLiteral("playlistPage/dropLine"));
    return app.release() && dropping;
}

} // namespace LongPlaylist
