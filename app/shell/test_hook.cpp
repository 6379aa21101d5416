/*
 * Drives and inspects a running Qt widget program over a local socket. A request travels from the
 * socket through serve, which splits the stream into lines, to answer, which picks a command and
 * usually turns a slash-separated path into widgets. Alongside that, an application-wide event
 * filter notes presses, releases, first paints and first video frames without consuming them, and
 * later requests read those notes back. Both sides run from the application's event loop and share
 * plain members without a lock. The platform services must be installed before the hook starts,
 * because it replaces their file selector.
 */
#include "test_hook.h"
#include "look_description.h"

#include "features/player/model/player_controller.h"
#include "features/player/view/mpv_video_widget.h"
#include "features/player/view/player_page.h"

#include "core/labels/label_text.h"
#include "core/labels/ruby_text_block.h"
#include "core/log.h"
#include "core/platform/platform.h"
#include "core/routing/root_navigator.h"
#include "core/routing/router.h"

#include <QAbstractButton>
#include <QAbstractScrollArea>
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
#include <QPixmap>
#include <QRegularExpression>
#include <QScreen>
#include <QTimer>
#include <QWidget>

#include <chrono>
#include <memory>
#include <optional>

namespace {
constexpr char kTestHookLogTag[] = "TestHook";

// The steady clock never goes back, so the time between two marks stays right when the wall clock
// is set during a run. A single value means nothing as a date.
qint64 monotonicUs()
{
    return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}
} // namespace


void ScriptedFileSelector::openFiles(const OpenOptions &, std::function<void(QStringList)> done)
{
    // The exchange empties the list, so one set of names answers one dialog and the next dialog
    // gets an empty list. The names are taken now, not when the timer fires, so names set in
    // between wait for the following dialog.
    const QStringList answer = std::exchange(m_next, {});
    // A real dialog answers later, from the event loop.
    QTimer::singleShot(0, qApp, [done = std::move(done), answer] { done(answer); });
}

void ScriptedFileSelector::getDirectory(const QString &, std::function<void(QString)> done)
{
    // Names set for openFiles are neither used nor used up here; the answer is an empty path
    // whatever was scripted.
    QTimer::singleShot(0, qApp, [done = std::move(done)] { done(QString()); });
}

void ScriptedFileSelector::getSavePath(const QString &, const QString &, std::function<void(QString)> done)
{
    QTimer::singleShot(0, qApp, [done = std::move(done)] { done(QString()); });
}

namespace {

// A segment matches an object name, with * as a wildcard; ".Class" matches a type.
bool matches(const QWidget *w, const QString &segment)
{
    // inherits also accepts base classes, so ".QAbstractButton" finds a QPushButton.
    if (segment.startsWith(QLatin1Char('.')))
        return w->inherits(segment.mid(1).toLatin1().constData());
    // Without a star the name must be equal, so characters such as ? or [ are plain text in that
    // case.
    if (!segment.contains(QLatin1Char('*')))
        return w->objectName() == segment;
    // The converted pattern is anchored at both ends: "save*" matches "saveButton" but not
    // "autosave".
    const QRegularExpression re(QRegularExpression::wildcardToRegularExpression(segment));
    return re.match(w->objectName()).hasMatch();
}

// Searches at any depth below each root, so a path may leave out the levels between two named
// widgets. The result holds each widget once, even when one root lies inside another and both
// reach it.
QList<QWidget *> descendants(const QList<QWidget *> &roots, const QString &segment, bool visibleOnly)
{
    QList<QWidget *> out;
    for (QWidget *root : roots) {
        for (QWidget *w : root->findChildren<QWidget *>()) {
            if (matches(w, segment) && (!visibleOnly || w->isVisible()) && !out.contains(w))
                out.append(w);
        }
        // The root itself may match as well, which is how a path can name a top-level window. It
        // goes in front of the matches found so far.
        if (matches(root, segment) && (!visibleOnly || root->isVisible()) && !out.contains(root))
            out.prepend(root);
    }
    return out;
}

// Every widget a slash-separated path names, visible ones first.
QList<QWidget *> resolve(const QString &path)
{
    // A path with no segments skips the loop and yields every top-level widget, so a caller for
    // whom an empty path means "nothing" must check for it first.
    QList<QWidget *> roots = QApplication::topLevelWidgets();
    const QStringList segments = path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    for (int i = 0; i < segments.size(); ++i) {
        const bool last = i == segments.size() - 1;
        // Only the last segment may match hidden widgets. For "page/save" a hidden "page" is
        // dropped with all below it, while a hidden "save" in a visible "page" is still returned,
        // so that a test can ask about it.
        QList<QWidget *> next = descendants(roots, segments[i], !last);
        if (last) {
            // Callers take the first entry, so visible matches must lead. The stable form keeps
            // the search order within the visible and the hidden group.
            std::stable_partition(next.begin(), next.end(), [](QWidget *w) { return w->isVisible(); });
        }
        roots = next;
        if (roots.isEmpty())
            break;
    }
    return roots;
}

QJsonObject describe(QWidget *w)
{
    // The position is in global coordinates while the size is the widget's own, so a caller can
    // work out a point to click as x + w/2, y + h/2.
    const QPoint topLeft = w->mapToGlobal(QPoint(0, 0));
    QJsonObject o{{QStringLiteral("found"), true},
                  {QStringLiteral("visible"), w->isVisible()},
                  {QStringLiteral("enabled"), w->isEnabled()},
                  {QStringLiteral("focused"), w->hasFocus()},
                  {QStringLiteral("class"), QString::fromLatin1(w->metaObject()->className())},
                  {QStringLiteral("name"), w->objectName()},
                  {QStringLiteral("x"), topLeft.x()},
                  {QStringLiteral("y"), topLeft.y()},
                  {QStringLiteral("w"), w->width()},
                  {QStringLiteral("h"), w->height()},
                  {QStringLiteral("toolTip"), w->toolTip()},
                  {QStringLiteral("hovered"), w->underMouse()}};
    // The text key is added only for the types tested here; its absence means another type of
    // widget, not an empty text.
    if (auto *label = qobject_cast<QLabel *>(w)) {
        o.insert(QStringLiteral("text"), label->text());
        o.insert(QStringLiteral("hasPixmap"), !label->pixmap().isNull());
    } else if (auto *button = qobject_cast<QAbstractButton *>(w)) {
        o.insert(QStringLiteral("text"), button->text());
        o.insert(QStringLiteral("checked"), button->isChecked());
    } else if (auto *edit = qobject_cast<QLineEdit *>(w)) {
        o.insert(QStringLiteral("text"), edit->text());
    } else if (auto *block = qobject_cast<RubyTextBlock *>(w)) {
        o.insert(QStringLiteral("text"), resolveLabelText(block, block->label(), block->mode()));
    }
    return o;
}

// A menu entry is an action, not a widget: its place is the menu's.
std::optional<QJsonObject> describeMenuAction(const QString &path)
{
    // The last segment names the entry and the rest names the menu: "fileMenu/delete" looks for
    // the action "delete" in "fileMenu". A path without a slash names no menu and gives no result.
    // For "/delete" the menu part is empty, so the top-level widgets are searched, open popup
    // menus among them.
    const qsizetype cut = path.lastIndexOf(QLatin1Char('/'));
    if (cut < 0)
        return std::nullopt;
    const QString name = path.mid(cut + 1);
    for (QWidget *w : resolve(path.left(cut))) {
        auto *menu = qobject_cast<QMenu *>(w);
        if (!menu || !menu->isVisible())
            continue;
        for (QAction *action : menu->actions()) {
            // Entries are compared by exact object name; the star and ".Class" forms work only in
            // the menu's part of the path.
            if (action->objectName() != name)
                continue;
            // actionGeometry is relative to the menu, so the corner has to be mapped through the
            // menu to get screen coordinates.
            const QRect r = menu->actionGeometry(action);
            const QPoint topLeft = menu->mapToGlobal(r.topLeft());
            return QJsonObject{{QStringLiteral("found"), true},         {QStringLiteral("visible"), action->isVisible()},
                               {QStringLiteral("enabled"), action->isEnabled()}, {QStringLiteral("text"), action->text()},
                               {QStringLiteral("x"), topLeft.x()},       {QStringLiteral("y"), topLeft.y()},
                               {QStringLiteral("w"), r.width()},         {QStringLiteral("h"), r.height()}};
        }
    }
    return std::nullopt;
}

// The main window is recognised by holding a RootNavigator, not by name or title. The result is
// null as long as no window has one.
QWidget *mainWindow()
{
    for (QWidget *top : QApplication::topLevelWidgets()) {
        if (!top->findChildren<RootNavigator *>().isEmpty())
            return top;
    }
    return nullptr;
}

// The widget tree under a widget, one line each, for a failing test's report.
void outline(const QWidget *w, int depth, QString &out)
{
    out += QString(depth * 2, QLatin1Char(' ')) + QString::fromLatin1(w->metaObject()->className()) + QLatin1Char(' ')
        + w->objectName() + (w->isVisible() ? QString() : QStringLiteral(" (hidden)")) + QLatin1Char('\n');
    // children() also lists layouts, actions and other plain objects; the type check is what makes
    // the static cast valid.
    for (const QObject *child : w->children()) {
        if (child->isWidgetType())
            outline(static_cast<const QWidget *>(child), depth + 1, out);
    }
}

// Gives the location of the first visible navigator, or an empty string when none is visible, as
// before the navigator is built.
QString currentRoute()
{
    for (QWidget *top : QApplication::topLevelWidgets()) {
        for (RootNavigator *navigator : top->findChildren<RootNavigator *>()) {
            if (navigator->isVisible())
                return navigator->router().state().location;
        }
    }
    return {};
}

} // namespace

void TestHook::startFromEnvironment()
{
    const QString socketName = qEnvironmentVariable("PALVO_TEST_HOOK");
    if (socketName.isEmpty() || !Platform::isInstalled())
        return;
    auto files = std::make_unique<ScriptedFileSelector>();
    // The services take ownership in the next step, so the plain pointer is taken first. The hook
    // uses it without owning it and relies on this selector staying installed.
    ScriptedFileSelector *raw = files.get();
    Platform::services().fileSelector = std::move(files);
    auto *hook = new TestHook(socketName, raw);
    // The application object owns the hook from here on, so nothing else has to delete it.
    hook->setParent(qApp);
}

TestHook::TestHook(const QString &socketName, ScriptedFileSelector *files)
    : m_server(new QLocalServer(this)), m_files(files)
{
    // The access option takes effect when the socket is created, so it has to be set before
    // listen.
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!m_server->listen(socketName)) {
        palvoLog(kTestHookLogTag, QStringLiteral("cannot listen: %1").arg(m_server->errorString()));
        // Leaving here keeps the event filter off, so without a socket no event passes through the
        // hook.
        return;
    }
    palvoLog(kTestHookLogTag, QStringLiteral("listening"));
    qApp->installEventFilter(this);
    connect(m_server, &QLocalServer::newConnection, this, [this] {
        // Several clients may be waiting by the time this runs, so the queue is emptied rather
        // than one connection taken.
        while (QLocalSocket *socket = m_server->nextPendingConnection())
            serve(socket);
    });
}

void TestHook::serve(QLocalSocket *socket)
{
    connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
    connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
        // A read may bring half a line or several. An incomplete line stays in the socket's buffer
        // until its end arrives.
        while (socket->canReadLine()) {
            // A line that is not a JSON object becomes an empty request, which answer meets with
            // "unknown command", so each line still gets one reply. The compact form contains no
            // line breaks, which keeps a reply on one line.
            const QJsonObject request = QJsonDocument::fromJson(socket->readLine()).object();
            socket->write(QJsonDocument(answer(request)).toJson(QJsonDocument::Compact) + '\n');
        }
    });
}

QJsonObject TestHook::answer(const QJsonObject &request)
{
    const QString cmd = request.value(QStringLiteral("cmd")).toString();
    if (cmd == QLatin1String("route"))
        return {{QStringLiteral("route"), currentRoute()}};
    if (cmd == QLatin1String("widget")) {
        const QString path = request.value(QStringLiteral("path")).toString();
        const QList<QWidget *> found = resolve(path);
        if (found.isEmpty()) {
            // Menu entries are looked for only when no widget matches, hidden ones included, so a
            // widget wins over an entry of the same path.
            if (const auto action = describeMenuAction(path))
                return *action;
            return {{QStringLiteral("found"), false}, {QStringLiteral("visible"), false}};
        }
        QJsonObject o = describe(found.first());
        int visible = 0;
        for (QWidget *w : found)
            visible += w->isVisible() ? 1 : 0;
        // Tells a test whether its path was ambiguous. With three matches of which two are
        // visible, the reply describes the first visible one and gives a count of 2.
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
    if (cmd == QLatin1String("window")) {
        QWidget *window = mainWindow();
        // The id is sent as text because many JSON readers keep numbers as doubles, which cannot
        // hold every 64-bit value. Asking for winId creates the native window if there is none
        // yet.
        return {{QStringLiteral("id"), window ? QString::number(window->winId()) : QString()},
                {QStringLiteral("visible"), window && window->isVisible()}};
    }
    if (cmd == QLatin1String("grab")) {
        QScreen *screen = QGuiApplication::primaryScreen();
        // The image format follows from the file name's suffix. The result is false without a
        // screen, and also when the file cannot be written.
        const bool ok = screen && screen->grabWindow(0).save(request.value(QStringLiteral("file")).toString());
        return {{QStringLiteral("ok"), ok}};
    }
    if (cmd == QLatin1String("pixels")) {
        // Colours on screen at global points, as a person sees them.
        QScreen *screen = QGuiApplication::primaryScreen();
        const QImage shot = screen ? screen->grabWindow(0).toImage() : QImage();
        QJsonArray colors;
        for (const QJsonValue &v : request.value(QStringLiteral("points")).toArray()) {
            const QJsonArray xy = v.toArray();
            const QPoint at(xy.at(0).toInt(), xy.at(1).toInt());
            // A point outside the picture gives an empty string instead of being skipped, so the
            // colours stay in step with the points asked for. Others come as "#rrggbb".
            colors.append(shot.valid(at) ? QColor(shot.pixel(at)).name() : QString());
        }
        return {{QStringLiteral("colors"), colors}};
    }
    if (cmd == QLatin1String("look"))
        return describeVisibleWindows();
    if (cmd == QLatin1String("go")) {
        // Where a link or a page's own button would lead, without the taps on the way.
        for (QWidget *top : QApplication::topLevelWidgets())
            for (RootNavigator *navigator : top->findChildren<RootNavigator *>())
                if (navigator->isVisible()) {
                    // The navigator shows its scope's router, which the hook may drive.
                    const_cast<Router &>(navigator->router()).go(request.value(QStringLiteral("location")).toString());
                    // Says only that a visible navigator took the call; the route command tells
                    // where the program ended up.
                    return {{QStringLiteral("ok"), true}};
                }
        return {{QStringLiteral("ok"), false}};
    }
    if (cmd == QLatin1String("scroll")) {
        // One page further down a scroll area, as its scroll bar's track would go.
        for (QWidget *w : resolve(request.value(QStringLiteral("path")).toString()))
            if (auto *area = qobject_cast<QAbstractScrollArea *>(w); area && area->isVisible()) {
                QScrollBar *bar = area->verticalScrollBar();
                const int before = bar->value();
                bar->triggerAction(QAbstractSlider::SliderPageStepAdd);
                // A test can repeat the command until it gets false. With a maximum of 500, a page
                // step of 400 and a value of 300, the bar stops at 500 and reports a move; the
                // next call reports none.
                return {{QStringLiteral("moved"), bar->value() != before}};
            }
        return {{QStringLiteral("moved"), false}};
    }
    if (cmd == QLatin1String("choose")) {
        // An entry of a drop-down list picked, as from its open list.
        for (QWidget *w : resolve(request.value(QStringLiteral("path")).toString()))
            if (auto *combo = qobject_cast<QComboBox *>(w); combo && combo->isVisible()) {
                const int index = request.value(QStringLiteral("index")).toInt();
                // An index out of range ends the search with a false result; later matches are not
                // tried. A request without an index reads as 0 and picks the first entry.
                if (index < 0 || index >= combo->count())
                    break;
                combo->setCurrentIndex(index);
                // Setting the index in code does not emit activated, which Qt keeps for a user's
                // choice. Emitting it here reaches the slots that wait for that signal, even when
                // the entry was already current.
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
    if (cmd == QLatin1String("player"))
        return player(request.value(QStringLiteral("resetTrace")).toBool());
    if (cmd == QLatin1String("files")) {
        QStringList paths;
        for (const QJsonValue &v : request.value(QStringLiteral("paths")).toArray())
            paths.append(v.toString());
        m_files->setNextFiles(paths);
        return {{QStringLiteral("ok"), true}};
    }
    return {{QStringLiteral("error"), QStringLiteral("unknown command")}};
}

// Runs before the receiver handles the event and returns false on every path, so the program
// behaves as it would without the filter.
bool TestHook::eventFilter(QObject *watched, QEvent *event)
{
    const QEvent::Type type = event->type();
    if (type == QEvent::Paint && watched->isWidgetType()) {
        notePaint(static_cast<QWidget *>(watched));
        return false;
    }
    if (type == QEvent::Show && qobject_cast<MpvVideoWidget *>(watched)) {
        noteVideoView(watched);
        return false;
    }
    if (type != QEvent::MouseButtonPress && type != QEvent::MouseButtonRelease)
        return false;
    // The same press is also delivered to the QWindow behind the widgets; the cast leaves that
    // delivery out.
    auto *widget = qobject_cast<QWidget *>(watched);
    if (!widget)
        return false;
    // An event that is not taken travels on to the parents; the first receiver is
    // the widget under the pointer.
    const quint64 stamp = static_cast<QMouseEvent *>(event)->timestamp();
    std::optional<quint64> &seen = type == QEvent::MouseButtonPress ? m_pressStamp : m_releaseStamp;
    // Copies passed on to parents keep the timestamp. If a label ignores a press stamped 5000, its
    // parent gets a press stamped 5000 too, which is dropped here so the label stays recorded.
    if (seen == stamp)
        return false;
    seen = stamp;
    if (type == QEvent::MouseButtonPress) {
        m_pressedOn = widget;
    } else {
        m_releasedOn = widget;
        // noteVideoView later reports this moment as the tap that led to a first frame.
        m_releaseUs = monotonicUs();
        ++m_releases;
    }
    return false;
}

void TestHook::notePaint(QWidget *widget)
{
    if (!m_navigator) {
        // Before the navigator exists only the start-up spinner paints.
        QWidget *window = widget->window();
        // Found once and then kept, as this runs for every paint event. If the navigator is
        // destroyed the pointer turns null and the search starts again.
        m_navigator = window ? window->findChild<RootNavigator *>() : nullptr;
        if (!m_navigator)
            return;
    }
    // isAncestorOf stops at window borders, so a dialog painted above the page does not count as
    // the page's first paint.
    if (!m_navigator->isVisible() || !m_navigator->isAncestorOf(widget))
        return;
    const QString route = m_navigator->router().state().location;
    // Only the first paint of each location is kept; coming back to it later leaves the time as it
    // was. The filter sees the event before the widget does, so the mark is the start of the
    // painting.
    if (!m_firstPaintUs.contains(route))
        m_firstPaintUs.insert(route, monotonicUs());
}

void TestHook::noteVideoView(QObject *view)
{
    // Views deleted since the last call have become null; dropping them keeps the list from
    // growing over a long run.
    m_videoViews.removeAll(nullptr);
    // A view that is hidden and shown again is already connected or already measured, so it must
    // not be connected twice.
    if (m_videoViews.contains(view))
        return;
    m_videoViews.append(view);
    // The lambda needs its own connection in order to end it, but that exists only after connect
    // returns. The shared holder is filled by then and lets each view add one entry.
    auto once = std::make_shared<QMetaObject::Connection>();
    *once = connect(static_cast<MpvVideoWidget *>(view), &MpvVideoWidget::frameShown, this, [this, once] {
        disconnect(*once);
        // The release time is read when the frame arrives, not when the view is shown. A release
        // at 1000000 and a frame at 1350000 mean 350 ms; before any noted release tapUs is 0.
        m_firstFrames.append(QJsonObject{{QStringLiteral("tapUs"), m_releaseUs},
                                         {QStringLiteral("frameUs"), monotonicUs()}});
    });
}

// Nothing clears these marks, so they cover the whole run, and a test picks out its own entries by
// location or by time.
QJsonObject TestHook::marks() const
{
    return {{QStringLiteral("pid"), QCoreApplication::applicationPid()},
            {QStringLiteral("firstPaintUs"), m_firstPaintUs},
            {QStringLiteral("firstFrames"), m_firstFrames}};
}

QJsonObject TestHook::input(const QString &path) const
{
    // resolve would turn an empty path into all top-level windows, so it is caught here and
    // "landed" stays false.
    const QList<QWidget *> found = path.isEmpty() ? QList<QWidget *>{} : resolve(path);
    const auto inside = [&](const QWidget *w) {
        return w && !found.isEmpty() && (w == found.first() || found.first()->isAncestorOf(w));
    };
    const auto name = [](const QWidget *w) {
        return w ? QString::fromLatin1(w->metaObject()->className()) + u'#' + w->objectName() : QString();
    };
    return {{QStringLiteral("releases"), m_releases},
            {QStringLiteral("landed"), m_pressedOn == m_releasedOn && inside(m_releasedOn)},
            {QStringLiteral("pressedOn"), name(m_pressedOn)},
            {QStringLiteral("releasedOn"), name(m_releasedOn)}};
}

QJsonObject TestHook::player(bool resetTrace)
{
    // Clearing comes before the reply is built, so a request with a reset does not return the old
    // positions.
    if (resetTrace)
        m_trace.clear();
    for (QWidget *top : QApplication::topLevelWidgets()) {
        for (PlayerPage *page : top->findChildren<PlayerPage *>()) {
            if (!page->isVisible())
                continue;
            PlayerController &controller = page->controller();
            // Recording starts with the first request that meets this controller, and that reply
            // has an empty trace. A test must therefore ask once before the action it wants
            // traced.
            if (m_traced != &controller) {
                // Without this the earlier controller, if still alive, would go on adding its
                // positions to the new one's trace.
                if (m_traced)
                    disconnect(m_traced, nullptr, this, nullptr);
                m_traced = &controller;
                m_trace.clear();
                connect(&controller, &PlayerController::changed, this, [this](const PlayerState &state) {
                    // The signal also comes for changes other than the position, so equal
                    // neighbours are merged: 100, 100, 250 is stored as 100, 250. A return to an
                    // earlier position is still kept.
                    if (m_trace.isEmpty() || m_trace.last() != state.position)
                        m_trace.append(state.position);
                    // Bounds the memory and the size of the reply by dropping the oldest position
                    // once the list passes 20000.
                    if (m_trace.size() > 20000)
                        m_trace.removeFirst();
                });
            }
            const PlayerState &state = controller.state();
            QJsonArray trace;
            for (qint64 position : m_trace)
                trace.append(position);
            QJsonObject o{{QStringLiteral("available"), true},
                          {QStringLiteral("found"), true},
                          {QStringLiteral("videoId"), state.video ? state.video->id : 0},
                          {QStringLiteral("playing"), state.isPlaying},
                          {QStringLiteral("position"), state.position},
                          {QStringLiteral("duration"), state.duration},
                          {QStringLiteral("speed"), state.speed},
                          {QStringLiteral("mirrored"), state.mirrored},
                          {QStringLiteral("trace"), trace}};
            // The keys a and b are left out when unset, so a mark at position 0 can be told from
            // no mark.
            if (state.abRange.a)
                o.insert(QStringLiteral("a"), *state.abRange.a);
            if (state.abRange.b)
                o.insert(QStringLiteral("b"), *state.abRange.b);
            return o;
        }
    }
    return {{QStringLiteral("available"), true}, {QStringLiteral("found"), false}};
}

// A press and its release at the widget's centre, each in its own turn of the
// event loop, as from a pointer; for widgets a real pointer cannot reach reliably
// (under another window's shadow, mid-animation).
QJsonObject TestHook::tap(const QString &path)
{
    const QList<QWidget *> found = resolve(path);
    // Visible matches come first, so a hidden first entry means none is visible. Menu entries are
    // not widgets and give false as well.
    if (found.isEmpty() || !found.first()->isVisible())
        return {{QStringLiteral("ok"), false}};
    // The press may delete the target before the release is sent; the guarded pointer then turns
    // null and the release is skipped.
    QPointer<QWidget> target = found.first();
    const QPoint local = target->rect().center();
    const auto send = [target, local](QEvent::Type type) {
        if (!target)
            return;
        // sendEvent does no hit test of its own, so the child under the centre is looked up here.
        // It is looked up for each event, as the press may have changed the children.
        QWidget *receiver = target->childAt(local) ? target->childAt(local) : target.data();
        const QPoint at = receiver->mapFrom(target, local);
        // The buttons argument is the state after the event: left held after a press, none after a
        // release.
        QMouseEvent event(type, at, receiver->mapToGlobal(at), Qt::LeftButton,
                          type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(receiver, &event);
    };
    QTimer::singleShot(0, this, [send] { send(QEvent::MouseButtonPress); });
    QTimer::singleShot(0, this, [send] { send(QEvent::MouseButtonRelease); });
    // Returned before either event is sent, so it says the tap is queued, not that the control
    // reacted.
    return {{QStringLiteral("ok"), true}};
}
