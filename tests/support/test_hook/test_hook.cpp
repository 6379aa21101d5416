/*
 * Answers JSON commands sent over a local socket by a test process, and collects timings and
 * counts from the running Qt program. A start call swaps the file dialog for a scripted one and
 * creates the hook, whose constructor opens the socket and installs an application-wide event
 * filter. From then on two paths run side by side on the event loop: requests go line by line
 * through serve() to answer(), while eventFilter() and connected signals fill the members that
 * later requests read. Input commands therefore report just that input was queued; where it went
 * is asked for separately.
 */
#include "test_hook.h"
#include "test_hook_lists.h"
#include "test_hook_widgets.h"

#include "shell/app_view.h"
#include "shell/look_description.h"

#include "features/player/model/player_controller.h"
#include "features/library/view/video_row.h"
#include "features/player/view/mpv_video_widget.h"

#include "core/db/app_database.h"
#include "features/sync/model/sync_engine.h"
#include "features/sync/sync_providers.h"

#include "core/labels/ruby_text_block.h"
#include "core/log.h"
#include "core/platform/platform.h"
#include "core/routing/root_navigator.h"
#include "core/routing/router.h"

#include <QAbstractButton>
#include <malloc.h>
#include <QComboBox>
#include <QScrollBar>
#include <QApplication>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLabel>
#include <QLineEdit>
#include <QLocalServer>
#include <QLocalSocket>
#include <QMenu>
#include <QMouseEvent>
#include <QColor>
#include <QImage>
#include <QKeyEvent>
#include <QKeySequence>
#include <QPixmap>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include <chrono>
#include <memory>
#include <optional>

namespace {
constexpr char kTestHookLogTag[] = "TestHook";

// Microseconds on the steady clock, so the difference of two marks holds even when the wall clock
// is set in between.
qint64 monotonicUs()
{
    return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}
} // namespace


void ScriptedFileSelector::openFiles(const OpenOptions &, std::function<void(QStringList)> done)
{
    // Taking the list empties it, so one list serves one dialog: after an answer of two files, the
    // next openFiles() yields an empty list unless setNextFiles() ran again.
    const QStringList answer = std::exchange(m_next, {});
    // A real dialog answers later, from the event loop.
    QTimer::singleShot(0, qApp, [done = std::move(done), answer] { done(answer); });
}

// Not scriptable: the answer is an empty string, whatever files were named for openFiles(), whose
// list stays untouched.
void ScriptedFileSelector::getDirectory(const QString &, std::function<void(QString)> done)
{
    QTimer::singleShot(0, qApp, [done = std::move(done)] { done(QString()); });
}

void ScriptedFileSelector::getSavePath(const QString &, const QString &, std::function<void(QString)> done)
{
    QTimer::singleShot(0, qApp, [done = std::move(done)] { done(QString()); });
}


// Needs the platform services to be installed first. With no socket name, or no platform yet, it
// returns without touching anything and does not try again later.
void TestHook::startFromEnvironment()
{
    const QString socketName = qEnvironmentVariable("PALVO_TEST_HOOK");
    if (socketName.isEmpty() || !Platform::isInstalled())
        return;
    auto files = std::make_unique<ScriptedFileSelector>();
    // Taken before the move below empties the unique_ptr. The hook uses this pointer without
    // owning it, so the selector has to stay installed for as long as a "files" command may
    // arrive.
    ScriptedFileSelector *raw = files.get();
    Platform::services().fileSelector = std::move(files);
    auto *hook = new TestHook(socketName, raw);
    // The constructor takes no parent, so ownership by the application is set here; the hook and
    // its server go away with it.
    hook->setParent(qApp);
}

TestHook::TestHook(const QString &socketName, ScriptedFileSelector *files)
    : m_server(new QLocalServer(this)), m_files(files)
{
    // Has to come before listen(), which creates the socket with these access rights: connections
    // from the same user only.
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!m_server->listen(socketName)) {
        palvoLog(kTestHookLogTag, QStringLiteral("cannot listen: %1").arg(m_server->errorString()));
        // The hook object stays but is idle: no event filter and no connections. The scripted file
        // dialog is already in place by then.
        return;
    }
    palvoLog(kTestHookLogTag, QStringLiteral("listening"));
    // A filter on the application sees the events of all objects of the main thread before their
    // receivers do, so eventFilter() has to stay cheap and must not swallow any.
    qApp->installEventFilter(this);
    connect(m_server, &QLocalServer::newConnection, this, [this] {
        // One signal may stand for several waiting connections, so the queue is drained until it
        // returns null.
        while (QLocalSocket *socket = m_server->nextPendingConnection())
            serve(socket);
    });
}

// Reads requests from one connection and writes the replies to the same socket. Several clients
// may be connected at once; they share the hook's counters and marks.
void TestHook::serve(QLocalSocket *socket)
{
    // The socket deletes itself once the client has gone, and its readyRead connection goes with
    // it.
    connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
    connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
        // A line that has arrived in part stays in the socket's buffer until its newline comes,
        // and several lines that came together are all handled in this one call.
        while (socket->canReadLine()) {
            // Text that is not a JSON object becomes an empty object, so its command is empty and
            // the client gets the "unknown command" error instead of silence.
            const QJsonObject request = QJsonDocument::fromJson(socket->readLine()).object();
            // "sql" and "edit" get the socket itself and write their own reply, so they bypass
            // answer(), which has to return its result at once.
            if (request.value(QStringLiteral("cmd")).toString() == QLatin1String("sql")) {
                answerSql(socket, request);
                continue;
            }
            if (request.value(QStringLiteral("cmd")).toString() == QLatin1String("edit")) {
                answerEdit(socket, request);
                continue;
            }
            // Compact JSON contains no line breaks, which lets the newline mark the end of a
            // reply.
            socket->write(QJsonDocument(answer(request)).toJson(QJsonDocument::Compact) + '\n');
        }
    });
}

// Besides reading the stack, the first call for a navigator starts the pop counting, so a test has
// to ask once before the pop it wants to see counted.
QJsonObject TestHook::stack()
{
    RootNavigator *navigator = shownNavigator();
    if (!navigator)
        return {{QStringLiteral("stack"), QJsonArray()}, {QStringLiteral("pops"), m_pops}};
    // Pops are counted from the first look at a navigator on.
    if (navigator != m_counted) {
        // Remembered so that repeated requests do not connect again and count one pop twice. The
        // total is not reset for a new navigator; a test compares two readings.
        m_counted = navigator;
        connect(navigator, &RootNavigator::popped, this, [this] { ++m_pops; });
    }
    QJsonArray locations;
    for (const RouterState &state : navigator->router().stack())
        locations.append(state.location);
    return {{QStringLiteral("stack"), locations}, {QStringLiteral("pops"), m_pops},
            {QStringLiteral("pages"), navigator->pageCount()}};
}

void TestHook::noteAppView(AppView *view)
{
    // Entries of deleted views have turned null by themselves; dropping them keeps the list to
    // living views.
    m_appViews.removeAll(nullptr);
    // A view can change its parent more than once, and a second connection would start the watch
    // twice.
    if (m_appViews.contains(view))
        return;
    m_appViews.append(view);
    // The sync starts later than this event, and the view may be gone by then. The engine is
    // looked up at that moment, and a missing one is skipped.
    QPointer<AppView> guarded(view);
    connect(&view->state(), &AppState::syncStarting, this, [this, guarded] {
        // The start-up made the engine before it starts its sync.
        if (SyncEngine *engine = guarded ? guarded->scope().peek(syncEngineProvider) : nullptr)
            watchSyncTicks(engine->activity);
    });
}

// Counts the sync runs that ended, by the change from busy to idle. Reports of busy, busy, idle,
// idle add one tick, at the third.
void TestHook::watchSyncTicks(SyncActivityHolder &activity)
{
    // A second start (a browser sign-in) keeps the first watch.
    if (m_syncWatched == &activity)
        return;
    m_syncWatched = &activity;
    // A new holder starts as idle, so a busy state left over from an earlier account cannot count
    // as a tick with the new one's first report.
    m_syncBusy = false;
    connect(&activity, &SyncActivityHolder::changed, this, [this](const SyncActivity &a) {
        if (m_syncBusy && !a.busy)
            ++m_syncTicks;
        m_syncBusy = a.busy;
    });
}

// Queues a left click on the middle of the named widget or menu entry. "ok" false means nothing
// was sent, so the caller can try again; true does not yet say that the control reacted.
QJsonObject TestHook::press(const QString &path)
{
    // Laid out as it will be painted: a control shown this turn may still wait for its size.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    QList<QWidget *> found = resolve(path);
    QWidget *target = found.isEmpty() ? nullptr : found.first();
    QPoint at = target ? target->rect().center() : QPoint();
    // Menu actions are not widgets, so resolve() finds none. The path is cut at its last slash:
    // "main/menu/rename" is cut at index 9 into the menu "main/menu" and the action named
    // "rename". A path without a slash gives no menu to search.
    if (!target) {
        // A menu entry: its place on the menu.
        const qsizetype cut = path.lastIndexOf(QLatin1Char('/'));
        for (QWidget *w : cut < 0 ? QList<QWidget *>() : resolve(path.left(cut)))
            if (auto *menu = qobject_cast<QMenu *>(w); menu && menu->isVisible())
                for (QAction *action : menu->actions())
                    if (action->objectName() == path.mid(cut + 1)) {
                        target = menu;
                        at = menu->actionGeometry(action).center();
                    }
    }
    // A person cannot tap what is not on screen yet, has no size, or is greyed out.
    const QWindow *window = target ? target->window()->windowHandle() : nullptr;
    // The window handle is null until the top-level window has a native one, and the window is not
    // exposed before the system shows it. The enabled check is on the named widget, before the
    // step down to its child.
    if (!target || !target->isVisible() || !target->isEnabled() || target->rect().isEmpty() || !window
        || !window->isExposed())
        return {{QStringLiteral("ok"), false}};
    // What the window system gives the widget under the pointer: the deepest child there.
    if (QWidget *child = target->childAt(at)) {
        // Mapped while `target` is still the parent, since mapFrom() needs it as the child's
        // ancestor; swapping these two lines would break the position.
        at = child->mapFrom(target, at);
        target = child;
    }
    const QPointF local(at);
    const QPointF global(target->mapToGlobal(at));
    // Stamped like the window system's events, so "input" reports where this tap went.
    const quint64 stamp = ++m_tapStamp;
    auto *down = new QMouseEvent(QEvent::MouseButtonPress, local, global, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    // Press and release carry the same stamp, one higher than the tap before. eventFilter() tells
    // a new click from the same one passed on to a parent by this number, so a reused stamp would
    // leave the tap uncounted.
    down->setTimestamp(stamp);
    // The event queue takes ownership of a posted event, which is why it is made with new and not
    // deleted here.
    QCoreApplication::postEvent(target, down);
    QPointer<QWidget> guarded(target);
    // The release waits for a later turn because the press may delete or rebuild the control. The
    // guarded pointer then drops the release.
    QTimer::singleShot(0, this, [guarded, local, global, stamp] {
        if (!guarded)
            return;
        auto *up = new QMouseEvent(QEvent::MouseButtonRelease, local, global, Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
        up->setTimestamp(stamp);
        QCoreApplication::postEvent(guarded, up);
    });
    return {{QStringLiteral("ok"), true}};
}

// Posts a press and a release per character to the first match, which has to be visible. The text
// shows up once the event loop has handled them, after this reply was made.
QJsonObject TestHook::typeInto(const QString &path, const QString &text)
{
    const QList<QWidget *> found = resolve(path);
    if (found.isEmpty() || !found.first()->isVisible())
        return {{QStringLiteral("ok"), false}};
    QWidget *target = found.first();
    // Focus comes first so that the field is ready to edit; the events below go straight to the
    // widget and do not depend on which window is active.
    target->setFocus(Qt::OtherFocusReason);
    for (const QChar c : text) {
        // Key code 0 with just the character as text: enough for a text field, but a handler that
        // looks at key codes, such as one for Enter, needs keyInto().
        QCoreApplication::postEvent(target, new QKeyEvent(QEvent::KeyPress, 0, Qt::NoModifier, QString(c)));
        QCoreApplication::postEvent(target, new QKeyEvent(QEvent::KeyRelease, 0, Qt::NoModifier, QString(c)));
    }
    return {{QStringLiteral("ok"), true}};
}

// Sends one key with its modifiers to a visible widget, without moving the focus. The events carry
// no text, so this is for shortcuts and control keys and not for typing letters.
QJsonObject TestHook::keyInto(const QString &path, const QString &key)
{
    const QList<QWidget *> found = resolve(path);
    const QKeySequence sequence = QKeySequence::fromString(key);
    if (found.isEmpty() || !found.first()->isVisible() || sequence.isEmpty())
        return {{QStringLiteral("ok"), false}};
    // Just the first chord of the sequence is used: "Ctrl+K, Ctrl+C" sends Ctrl+K alone.
    const QKeyCombination combination = sequence[0];
    QCoreApplication::postEvent(found.first(), new QKeyEvent(QEvent::KeyPress, combination.key(), combination.keyboardModifiers()));
    QCoreApplication::postEvent(found.first(), new QKeyEvent(QEvent::KeyRelease, combination.key(), combination.keyboardModifiers()));
    return {{QStringLiteral("ok"), true}};
}

// Handles the commands whose result is ready at once; serve() writes out what it returns. Missing
// request fields fall back to an empty string, 0 or false, and the branches treat those as "none
// named" or as a default.
QJsonObject TestHook::answer(const QJsonObject &request)
{
    const QString cmd = request.value(QStringLiteral("cmd")).toString();
    if (cmd == QLatin1String("route"))
        return {{QStringLiteral("route"), currentRoute()}};
    if (cmd == QLatin1String("session"))
        return session();
    if (cmd == QLatin1String("widget")) {
        const QString path = request.value(QStringLiteral("path")).toString();
        const QList<QWidget *> found = resolve(path);
        if (found.isEmpty()) {
            // The path may name a menu entry, which resolve() cannot return because it is not a
            // widget.
            if (const auto action = describeMenuAction(path))
                return *action;
            return {{QStringLiteral("found"), false}, {QStringLiteral("visible"), false}};
        }
        // The description is of the first match even if that one is hidden. With three matches of
        // which one shows, "visibleCount" is 1, so a test can notice duplicates or a stale copy.
        QJsonObject o = describe(found.first());
        int visible = 0;
        for (QWidget *w : found)
            visible += w->isVisible() ? 1 : 0;
        o.insert(QStringLiteral("visibleCount"), visible);
        return o;
    }
    if (cmd == QLatin1String("tree")) {
        QString out;
        for (QWidget *top : QApplication::topLevelWidgets()) {
            if (top->isVisible())
                outline(top, 0, out);
        }
        return {{QStringLiteral("tree"), out}};
    }
    if (cmd == QLatin1String("stack"))
        return stack();
    if (cmd == QLatin1String("window")) {
        QWidget *window = mainWindow();
        // The id goes out as text because a JSON number is a double and could round a large 64-bit
        // id. Asking for it makes Qt create the native window if there is none yet.
        return {{QStringLiteral("id"), window ? QString::number(window->winId()) : QString()},
                {QStringLiteral("visible"), window && window->isVisible()}};
    }
    if (cmd == QLatin1String("grab")) {
        QScreen *screen = QGuiApplication::primaryScreen();
        // The image format follows from the file name's suffix. A platform that does not allow
        // screen grabs gives an empty picture, whose save fails and answers false.
        const bool ok = screen && screen->grabWindow(0).save(request.value(QStringLiteral("file")).toString());
        return {{QStringLiteral("ok"), ok}};
    }
    if (cmd == QLatin1String("grabWindow")) {
        // The program's own window as it paints it, whatever covers it on screen.
        for (QWidget *top : QApplication::topLevelWidgets())
            if (top->isVisible() && !top->findChildren<RootNavigator *>().isEmpty())
                return {{QStringLiteral("ok"), top->grab().save(request.value(QStringLiteral("file")).toString())}};
        return {{QStringLiteral("ok"), false}};
    }
    if (cmd == QLatin1String("pixels")) {
        // Colours on screen at global points, as a person sees them.
        QScreen *screen = QGuiApplication::primaryScreen();
        // One grab serves all points, so the colours belong to the same moment.
        const QImage shot = screen ? screen->grabWindow(0).toImage() : QImage();
        QJsonArray colors;
        for (const QJsonValue &v : request.value(QStringLiteral("points")).toArray()) {
            const QJsonArray xy = v.toArray();
            const QPoint at(xy.at(0).toInt(), xy.at(1).toInt());
            // A point outside the picture, or a failed grab, adds an empty string instead of being
            // left out, so the n-th colour belongs to the n-th point.
            colors.append(shot.valid(at) ? QColor(shot.pixel(at)).name() : QString());
        }
        return {{QStringLiteral("colors"), colors}};
    }
    if (cmd == QLatin1String("texts")) {
        // Every text a person sees under a widget (the main window when none is named).
        const QString path = request.value(QStringLiteral("path")).toString();
        // value(0) gives null for a path that matches nothing, and the answer is then an empty
        // list. The root's own text is not included, since the search covers its descendants.
        QWidget *root = path.isEmpty() ? mainWindow() : resolve(path).value(0);
        QJsonArray texts;
        if (root) {
            for (QWidget *w : root->findChildren<QWidget *>()) {
                if (!w->isVisible())
                    continue;
                const QJsonObject d = describe(w);
                // A label block: the lines it draws, which may lag behind its language.
                auto *block = qobject_cast<RubyTextBlock *>(w);
                const QString text = block ? block->shownTexts().join(QLatin1Char('\n')) : d.value(QStringLiteral("text")).toString();
                if (!text.isEmpty())
                    texts.append(QJsonObject{{QStringLiteral("name"), w->objectName()},
                                             {QStringLiteral("class"), d.value(QStringLiteral("class"))},
                                             {QStringLiteral("text"), text}});
            }
        }
        return {{QStringLiteral("texts"), texts}};
    }
    if (cmd == QLatin1String("layout")) {
        const QList<QWidget *> found = resolve(request.value(QStringLiteral("path")).toString());
        if (found.isEmpty() || !found.first()->isVisible())
            return {{QStringLiteral("found"), false}};
        return layoutOf(found.first());
    }
    if (cmd == QLatin1String("windowState")) {
        QWidget *window = mainWindow();
        return {{QStringLiteral("found"), window != nullptr},
                {QStringLiteral("fullScreen"), window && window->isFullScreen()}};
    }
    if (cmd == QLatin1String("scrollTo") || cmd == QLatin1String("reveal")) {
        // Scrolls every enclosing scroll area until the widget shows, as a person scrolls to it.
        const QList<QWidget *> found = revealInVideoList(request.value(QStringLiteral("path")).toString(), resolve);
        if (found.isEmpty())
            return {{QStringLiteral("ok"), false}};
        QWidget *target = found.first();
        // Goes from the innermost area outwards, so the widget is first brought into view in its
        // own area and then that area in the ones around it. Margins of 20 pixels sideways and 60
        // up and down keep it off the edge.
        for (QWidget *w = target->parentWidget(); w; w = w->parentWidget())
            if (auto *area = qobject_cast<QScrollArea *>(w))
                area->ensureWidgetVisible(target, 20, 60);
        return {{QStringLiteral("ok"), true}};
    }
    if (cmd == QLatin1String("look")) {
        QJsonObject look = describeVisibleWindows();
        addPaintedTexts(look);
        return look;
    }
    if (cmd == QLatin1String("go")) {
        // Where a link or a page's own button would lead, without the taps on the way.
        for (QWidget *top : QApplication::topLevelWidgets())
            for (RootNavigator *navigator : top->findChildren<RootNavigator *>())
                if (navigator->isVisible()) {
                    // The navigator shows its scope's router, which the hook may drive.
                    const_cast<Router &>(navigator->router()).go(request.value(QStringLiteral("location")).toString());
                    return {{QStringLiteral("ok"), true}};
                }
        return {{QStringLiteral("ok"), false}};
    }
    if (cmd == QLatin1String("scroll")) {
        // One page further down a scroll area, as its scroll bar's track would go;
        // "to": "start" or "end" drags its handle all the way, whatever rows exist.
        const QString to = request.value(QStringLiteral("to")).toString();
        // Without "to", or with another value, it moves by one page step.
        const QAbstractSlider::SliderAction action = to == QLatin1String("start") ? QAbstractSlider::SliderToMinimum
                                                     : to == QLatin1String("end") ? QAbstractSlider::SliderToMaximum
                                                                                  : QAbstractSlider::SliderPageStepAdd;
        for (QWidget *w : resolve(request.value(QStringLiteral("path")).toString()))
            if (auto *area = qobject_cast<QAbstractScrollArea *>(w); area && area->isVisible()) {
                QScrollBar *bar = area->verticalScrollBar();
                // The bar clamps at its ends: with a page step of 400 and a maximum of 1000, calls
                // from 0 reach 400, 800 and 1000, and the fourth answers "moved" false. A test can
                // page until then.
                const int before = bar->value();
                bar->triggerAction(action);
                return {{QStringLiteral("moved"), bar->value() != before}};
            }
        return {{QStringLiteral("moved"), false}};
    }
    if (cmd == QLatin1String("choose")) {
        // An entry of a drop-down list picked, as from its open list.
        for (QWidget *w : resolve(request.value(QStringLiteral("path")).toString()))
            if (auto *combo = qobject_cast<QComboBox *>(w); combo && combo->isVisible()) {
                const int index = request.value(QStringLiteral("index")).toInt();
                // An index past the list leaves the loop and answers "ok" false, without trying
                // further matches.
                if (index < 0 || index >= combo->count())
                    break;
                combo->setCurrentIndex(index);
                // setCurrentIndex() does not emit activated(), which Qt keeps for a user's choice,
                // so it is sent by hand. It comes second so that listeners already read the new
                // index, and it is sent even if the entry was current before.
                Q_EMIT combo->activated(index);
                return {{QStringLiteral("ok"), true}};
            }
        return {{QStringLiteral("ok"), false}};
    }
    if (cmd == QLatin1String("tap"))
        return tap(request.value(QStringLiteral("path")).toString());
    if (cmd == QLatin1String("input"))
        return input(request.value(QStringLiteral("path")).toString());
    if (cmd == QLatin1String("marks"))
        return marks();
    if (cmd == QLatin1String("stalls"))
        return stalls(request.value(QStringLiteral("reset")).toBool());
    if (cmd == QLatin1String("heap")) {
        // The allocator's own count: bytes handed out and not freed, against
        // what it holds from the system, so a growth reads as kept or as lost.
        const struct mallinfo2 m = mallinfo2();
        // Large blocks that malloc maps on their own are missing from both uordblks and arena, so
        // hblkhd is added to each. With 10 MB of arena, 6 MB of it in use, and 4 MB mapped, the
        // answer is 10 in use and 14 held.
        return {{QStringLiteral("inUse"), qint64(m.uordblks + m.hblkhd)},
                {QStringLiteral("held"), qint64(m.arena + m.hblkhd)}};
    }
    if (cmd == QLatin1String("player"))
        return player(request.value(QStringLiteral("resetTrace")).toBool(), request.value(QStringLiteral("engine")).toBool());
    if (cmd == QLatin1String("queue"))
        return queue();
    if (cmd == QLatin1String("voice"))
        return voice();
    if (cmd == QLatin1String("sync"))
        return {{QStringLiteral("ticks"), m_syncTicks}, {QStringLiteral("busy"), m_syncBusy}};
    if (cmd == QLatin1String("press"))
        return press(request.value(QStringLiteral("path")).toString());
    if (cmd == QLatin1String("typeInto"))
        return typeInto(request.value(QStringLiteral("path")).toString(), request.value(QStringLiteral("text")).toString());
    if (cmd == QLatin1String("keyInto"))
        return keyInto(request.value(QStringLiteral("path")).toString(), request.value(QStringLiteral("key")).toString());
    if (cmd == QLatin1String("playerDo"))
        return playerDo(request);
    if (cmd == QLatin1String("holdDatabase"))
        return holdDatabase();
    if (cmd == QLatin1String("releaseDatabase"))
        return releaseDatabase();
    if (cmd == QLatin1String("files")) {
        QStringList paths;
        for (const QJsonValue &v : request.value(QStringLiteral("paths")).toArray())
            paths.append(v.toString());
        // Replaces any list still waiting, so this has to be sent before the step that opens the
        // dialog.
        m_files->setNextFiles(paths);
        return {{QStringLiteral("ok"), true}};
    }
    return {{QStringLiteral("error"), QStringLiteral("unknown command")}};
}

// Watches and never consumes: all branches return false, so the program gets its events as it
// would without the hook.
bool TestHook::eventFilter(QObject *watched, QEvent *event)
{
    const QEvent::Type type = event->type();
    // Paint events are frequent and come first. The filter runs before the widget's own paint
    // handler, so the times noted are those at which painting begins.
    if (type == QEvent::Paint && watched->isWidgetType()) {
        notePaint(static_cast<QWidget *>(watched));
        noteNextShown(static_cast<QWidget *>(watched));
        return false;
    }
    if (type == QEvent::Show && qobject_cast<MpvVideoWidget *>(watched)) {
        noteVideoView(watched);
        return false;
    }
    // The database gate puts each account's view in place once its file opened.
    if (type == QEvent::ParentChange && qobject_cast<AppView *>(watched)) {
        noteAppView(static_cast<AppView *>(watched));
        return false;
    }
    if (type != QEvent::MouseButtonPress && type != QEvent::MouseButtonRelease)
        return false;
    // Mouse events also pass through the native window object, which is not a widget; it must not
    // be taken for the receiver.
    auto *widget = qobject_cast<QWidget *>(watched);
    if (!widget)
        return false;
    // An event that is not taken travels on to the parents; the first receiver is
    // the widget under the pointer.
    const quint64 stamp = static_cast<QMouseEvent *>(event)->timestamp();
    // Press and release keep separate stamps, as press() gives both the same one. A press stamped
    // 500 that a label ignores reaches its parent with 500 again and is skipped, so the label
    // stays recorded.
    std::optional<quint64> &seen = type == QEvent::MouseButtonPress ? m_pressStamp : m_releaseStamp;
    if (seen == stamp)
        return false;
    seen = stamp;
    if (type == QEvent::MouseButtonPress) {
        m_pressedOn = widget;
    } else {
        m_releasedOn = widget;
        // This time is the tap that the frame marks in noteVideoView() are measured from.
        m_releaseUs = monotonicUs();
        ++m_releases;
    }
    return false;
}

// Records when painting first began inside the navigator for each route.
void TestHook::notePaint(QWidget *widget)
{
    if (!m_navigator) {
        // Before the navigator exists only the start-up spinner paints.
        QWidget *window = widget->window();
        // Looked up through the painting widget's window and then kept; if the navigator is
        // destroyed, the guarded pointer turns null and the search starts again.
        m_navigator = window ? window->findChild<RootNavigator *>() : nullptr;
        if (!m_navigator)
            return;
    }
    // Leaves out paints of other windows, such as menus and dialogs, which would otherwise mark a
    // route whose page has not been painted.
    if (!m_navigator->isVisible() || !m_navigator->isAncestorOf(widget))
        return;
    const QString route = m_navigator->router().state().location;
    // The first time stays, so coming back to a route does not change its mark.
    if (!m_firstPaintUs.contains(route))
        m_firstPaintUs.insert(route, monotonicUs());
}

// Called whenever a video widget is shown, which can happen repeatedly for the same one; the list
// makes sure its signals are connected once.
void TestHook::noteVideoView(QObject *view)
{
    m_videoViews.removeAll(nullptr);
    if (m_videoViews.contains(view))
        return;
    m_videoViews.append(view);
    connect(static_cast<MpvVideoWidget *>(view), &MpvVideoWidget::frameShown, this, [this] {
        ++m_framesShown;
        // The first frame after each tap (of the entry it opened, when the one before was paused).
        if (m_releaseUs > m_framedReleaseUs) {
            // Remembering the tap limits it to one entry. After a release at 5000 the first frame
            // is noted, later frames find 5000 not above 5000, and the next entry waits for a
            // newer release, say at 9000.
            m_framedReleaseUs = m_releaseUs;
            m_tapFrames.append(QJsonObject{{QStringLiteral("tapUs"), m_releaseUs}, {QStringLiteral("frameUs"), monotonicUs()}});
        }
    });
    // The handler has to disconnect itself, but its connection is known only after connect()
    // returns. The shared pointer is captured empty and filled by the assignment.
    auto once = std::make_shared<QMetaObject::Connection>();
    *once = connect(static_cast<MpvVideoWidget *>(view), &MpvVideoWidget::frameShown, this, [this, once] {
        disconnect(*once);
        // "tapUs" is 0 when the view showed its first frame before any mouse release was seen.
        m_firstFrames.append(QJsonObject{{QStringLiteral("tapUs"), m_releaseUs},
                                         {QStringLiteral("frameUs"), monotonicUs()}});
    });
}

// Has to be called before the controller moves on, because it stores the id of the video being
// left. A new request replaces one still waiting.
void TestHook::noteNextAsked(PlayerController &controller)
{
    const std::optional<Video> &from = controller.state().video;
    m_nextAsked = NextAsked{&controller, from ? std::optional<qint64>(from->id) : std::nullopt, monotonicUs()};
}

// Ends the measurement begun by noteNextAsked() when the row of the new video is painted
// highlighted.
void TestHook::noteNextShown(QWidget *painted)
{
    auto *row = qobject_cast<VideoRow *>(painted);
    if (!row || !m_nextAsked || !m_nextAsked->controller || !row->options().highlighted)
        return;
    const std::optional<Video> &now = m_nextAsked->controller->state().video;
    // Asked while video 7 played, a paint is ignored while 7 is still current, and so is the row
    // of 7 once 8 has taken over; the highlighted row of 8 counts. If no video was loaded when
    // asked, any current one passes the second test.
    if (!now || now->id == m_nextAsked->from || row->video().id != now->id)
        return;
    m_nextShown.append(QJsonObject{{QStringLiteral("askedUs"), m_nextAsked->askedUs},
                                   {QStringLiteral("shownUs"), monotonicUs()}});
    // Cleared so that later repaints of the same row add no further entries.
    m_nextAsked.reset();
}

// Reading resets nothing: the lists and the frame count grow over the whole run, so a test
// compares with an earlier reading.
QJsonObject TestHook::marks() const
{
    return {{QStringLiteral("pid"), QCoreApplication::applicationPid()},
            {QStringLiteral("firstPaintUs"), m_firstPaintUs},
            {QStringLiteral("firstFrames"), m_firstFrames},
            {QStringLiteral("framesShown"), m_framesShown},
            {QStringLiteral("tapFrames"), m_tapFrames},
            {QStringLiteral("nextShown"), m_nextShown}};
}

QJsonObject TestHook::input(const QString &path) const
{
    const QList<QWidget *> found = path.isEmpty() ? QList<QWidget *>{} : resolve(path);
    // A click on a child counts as one on the named control, since the recorded receiver is the
    // deepest widget under the pointer.
    const auto inside = [&](const QWidget *w) {
        return w && !found.isEmpty() && (w == found.first() || found.first()->isAncestorOf(w));
    };
    const auto name = [](const QWidget *w) {
        // Gives, for example, "QPushButton#save"; empty when there was no click yet or the widget
        // has since been deleted.
        return w ? QString::fromLatin1(w->metaObject()->className()) + u'#' + w->objectName() : QString();
    };
    // "landed" needs press and release on the same living widget. If the control was rebuilt in
    // between, the pointers differ or are null, and it is false; without a path it is false as
    // well, but the names are still given.
    return {{QStringLiteral("releases"), m_releases},
            {QStringLiteral("landed"), m_pressedOn == m_releasedOn && inside(m_releasedOn)},
            {QStringLiteral("pressedOn"), name(m_pressedOn)},
            {QStringLiteral("releasedOn"), name(m_releasedOn)},
            {QStringLiteral("releasedShown"), m_releasedOn && m_releasedOn->isVisible()}};
}

// A press and its release at the widget's centre, each in its own turn of the
// event loop, as from a pointer; for widgets a real pointer cannot reach reliably
// (under another window's shadow, mid-animation).
QJsonObject TestHook::tap(const QString &path)
{
    // Unlike press(), this checks neither that the widget is enabled nor that its window is
    // exposed.
    const QList<QWidget *> found = resolve(path);
    if (found.isEmpty() || !found.first()->isVisible())
        return {{QStringLiteral("ok"), false}};
    QPointer<QWidget> target = found.first();
    const QPoint local = target->rect().center();
    const auto send = [target, local](QEvent::Type type) {
        if (!target)
            return;
        // The child is looked up anew for the press and for the release, while the point stays the
        // centre measured at the request. A change of layout in between can give them different
        // receivers.
        QWidget *receiver = target->childAt(local) ? target->childAt(local) : target.data();
        const QPoint at = receiver->mapFrom(target, local);
        // `buttons` is the state after the event, so the left button is listed for the press and
        // none for the release.
        QMouseEvent event(type, at, receiver->mapToGlobal(at), Qt::LeftButton,
                          type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(receiver, &event);
    };
    QTimer::singleShot(0, this, [send] { send(QEvent::MouseButtonPress); });
    QTimer::singleShot(0, this, [send] { send(QEvent::MouseButtonRelease); });
    // Answered before either event is sent, so "ok" says that the widget was found and visible,
    // not that it took the click.
    return {{QStringLiteral("ok"), true}};
}

// What palvo-hooked calls once the program's event loop runs.
extern "C" Q_DECL_EXPORT void palvoStartTestHook()
{
    // C linkage keeps the exported name plain, so a loader can look it up. The application object
    // has to exist by now, since the hook attaches itself to it.
    TestHook::startFromEnvironment();
}
