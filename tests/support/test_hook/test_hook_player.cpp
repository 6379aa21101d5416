// The test hook's look into the shown player and its controls.
#include "test_hook.h"

#include "features/player/model/player_controller.h"
#include "features/player/view/ab_guide_overlay.h"
#include "features/player/view/mpv_video_widget.h"
#include "features/player/view/overlays.h"
#include "features/player/view/picture_area.h"
#include "features/player/view/player_page.h"
#include "features/player/view/queue_panel.h"
#include "features/library/view/video_row.h"

#include "core/i18n/l10n.h"
#include "core/media/mpv_library.h"
#include "shell/look_description.h"
#include "core/platform/mpv/mpv_media_player.h"

#include <QApplication>
#include <QFontMetrics>
#include <QJsonArray>

#include <chrono>

// Drives the controller of the first visible player page. The answer's ok says that a page was
// shown and the op was known, not that the player has already done it; an unknown op and a missing
// page both give false.
QJsonObject TestHook::playerDo(const QJsonObject &request)
{
    for (QWidget *top : QApplication::topLevelWidgets())
        for (PlayerPage *page : top->findChildren<PlayerPage *>()) {
            if (!page->isVisible())
                continue;
            PlayerController &controller = page->controller();
            const QString op = request.value(QStringLiteral("op")).toString();
            if (op == QLatin1String("pause")) {
                controller.pause();
            } else if (op == QLatin1String("seek")) {
                // A request without ms reads as 0, so it seeks to the start.
                controller.seekTo(request.value(QStringLiteral("ms")).toInteger());
            } else if (op == QLatin1String("markA")) {
                controller.markAbStart();
            } else if (op == QLatin1String("markB")) {
                controller.markAbEnd();
            } else if (op == QLatin1String("clearAb")) {
                controller.clearAb();
            } else if (op == QLatin1String("mirror")) {
                controller.toggleMirror();
            } else if (op == QLatin1String("next")) {
                noteNextAsked(controller);
                controller.next();
            } else if (op == QLatin1String("jump")) {
                // Counts as a tap: the frames after it are marked.
                m_releaseUs = std::chrono::duration_cast<std::chrono::microseconds>(
                                  std::chrono::steady_clock::now().time_since_epoch()).count();
                // The clock is read before this call, so the time spent inside the jump counts
                // towards the delay after the tap. A missing index reads as 0.
                controller.jumpTo(request.value(QStringLiteral("index")).toInt());
            } else if (op == QLatin1String("speed")) {
                controller.setSpeed(request.value(QStringLiteral("speed")).toDouble());
            } else if (op == QLatin1String("play")) {
                controller.play();
            } else {
                return {{QStringLiteral("ok"), false}};
            }
            return {{QStringLiteral("ok"), true}};
        }
    return {{QStringLiteral("ok"), false}};
}

namespace {

QString playbackErrorName(PlaybackError error)
{
    // There is no default label, so a compiler that warns about unhandled enum values can point
    // here when an error is added. The fetching case leaves the switch to reach the return below,
    // which also ends the function for any other value.
    switch (error) {
    case PlaybackError::openFailed: return QStringLiteral("openFailed");
    case PlaybackError::fileMissing: return QStringLiteral("fileMissing");
    case PlaybackError::notDownloadedYet: return QStringLiteral("notDownloadedYet");
    case PlaybackError::fetching: break;
    }
    return QStringLiteral("fetching");
}

} // namespace

// Answers with a snapshot of the shown player plus what was recorded between calls. Recording
// starts with the first call that finds a page, so a test has to call this once before the action
// whose positions or events it wants to see. The reset comes first and happens even when no page
// is shown.
QJsonObject TestHook::player(bool resetTrace, bool engine)
{
    if (resetTrace) {
        m_trace.clear();
        m_events = QJsonArray();
    }
    for (QWidget *top : QApplication::topLevelWidgets()) {
        for (PlayerPage *page : top->findChildren<PlayerPage *>()) {
            if (!page->isVisible())
                continue;
            PlayerController &controller = page->controller();
            // One connection per controller: repeated calls for the same one must not connect
            // again, or each change would be handled several times. When another page's controller
            // is shown, the old one is disconnected and both records start empty, so positions of
            // two players never mix.
            if (m_traced != &controller) {
                if (m_traced)
                    disconnect(m_traced, nullptr, this, nullptr);
                m_traced = &controller;
                m_trace.clear();
                m_events = QJsonArray();
                // The last countdown seen lives on the heap because the slot's captures are const,
                // while the value they point to can still be changed. It starts at the present
                // countdown, so the first change signal logs a countdown only if it really moved.
                auto countdown = std::make_shared<std::optional<int>>(controller.state().abCountdown);
                connect(&controller, &PlayerController::changed, this, [this, countdown](const PlayerState &state) {
                    // Changed is also emitted for things other than the position, so only a new
                    // position is stored. Signals at 100, 100 and 140 leave 100 and 140 in the
                    // trace, and p100 and p140 in the events.
                    if (m_trace.isEmpty() || m_trace.last() != state.position) {
                        m_trace.append(state.position);
                        m_events.append(QStringLiteral("p%1").arg(state.position));
                    }
                    if (state.abCountdown != *countdown) {
                        *countdown = state.abCountdown;
                        // A countdown from 2 that then ends is logged as c2, c1, c-, in between
                        // the p entries, so a test can tell at which position each step came.
                        m_events.append(state.abCountdown ? QStringLiteral("c%1").arg(*state.abCountdown)
                                                          : QStringLiteral("c-"));
                    }
                    // Bounds the memory of a long run by dropping the oldest entry. The two
                    // records are cut separately, and the events also hold countdowns and stages,
                    // so after a long run their first entries can stem from different moments.
                    if (m_trace.size() > 20000)
                        m_trace.removeFirst();
                    if (m_events.size() > 20000)
                        m_events.removeFirst();
                });
            }
            AbGuideOverlay *guide = page->pictureArea() ? page->pictureArea()->abGuide() : nullptr;
            // The guide is tracked apart from the controller, since it can be missing at one call
            // and there at the next. Its stages go into the same event list as positions and
            // countdowns, which keeps the order in which they arrived. A new guide does not clear
            // that list.
            if (guide && m_tracedGuide != guide) {
                if (m_tracedGuide)
                    disconnect(m_tracedGuide, nullptr, this, nullptr);
                m_tracedGuide = guide;
                connect(guide, &AbGuideOverlay::stageChanged, this, [this](AbPickStage stage) {
                    m_events.append(QStringLiteral("s") + abPickStageName(stage));
                });
            }
            const PlayerState &state = controller.state();
            QJsonArray trace;
            for (qint64 position : m_trace)
                trace.append(position);
            // Without a video the id is 0 and the title further down is empty, so the keys exist
            // in every answer that found a page. Optional values such as abCountdown, a, b and
            // error are left out instead when they are not set.
            QJsonObject o{{QStringLiteral("available"), true},
                          {QStringLiteral("found"), true},
                          {QStringLiteral("videoId"), state.video ? state.video->id : 0},
                          {QStringLiteral("playing"), state.isPlaying},
                          {QStringLiteral("position"), state.position},
                          {QStringLiteral("duration"), state.duration},
                          {QStringLiteral("speed"), state.speed},
                          {QStringLiteral("mirrored"), state.mirrored},
                          {QStringLiteral("trace"), trace}};
            o.insert(QStringLiteral("events"), m_events);
            o.insert(QStringLiteral("site"), state.isYoutube());
            o.insert(QStringLiteral("resting"), state.isResting);
            o.insert(QStringLiteral("restSeconds"), state.restSeconds);
            o.insert(QStringLiteral("metronomeEnabled"), state.metronomeEnabled);
            o.insert(QStringLiteral("metronomeBpm"), state.metronomeBpm);
            o.insert(QStringLiteral("metronomeOffsetMs"), state.metronomeOffsetMs);
            if (state.abCountdown)
                o.insert(QStringLiteral("abCountdown"), *state.abCountdown);
            if (guide) {
                // Where the guide draws, on the screen, so a test can look at its pixels.
                const auto global = [guide](const QRectF &r) {
                    // An empty box becomes JSON null, which a test can tell from a box that is
                    // drawn at the screen's origin.
                    if (r.isEmpty())
                        return QJsonValue();
                    // Edges rounded each on its own, so a box keeps its distances to the sides.
                    const QPoint at = guide->mapToGlobal(QPoint(qRound(r.left()), qRound(r.top())));
                    // Given as x, y, width, height. A box from 10.4 to 20.6 goes from 10 to 21 and
                    // gets width 11, while rounding its width of 10.2 would give 10 and move the
                    // right edge.
                    return QJsonValue(QJsonArray{at.x(), at.y(), qRound(r.right()) - qRound(r.left()),
                                                 qRound(r.bottom()) - qRound(r.top())});
                };
                o.insert(QStringLiteral("abStage"), abPickStageName(guide->stage()));
                o.insert(QStringLiteral("guideVisible"), guide->isVisible());
                o.insert(QStringLiteral("guideBadge"), global(guide->badgeBox()));
                o.insert(QStringLiteral("guideChipA"), global(guide->chipBox(false)));
                o.insert(QStringLiteral("guideChipB"), global(guide->chipBox(true)));
                o.insert(QStringLiteral("guideBanner"), global(guide->bannerBox()));
            }
            o.insert(QStringLiteral("index"), state.currentIndex);
            o.insert(QStringLiteral("queueSize"), int(state.queue.size()));
            o.insert(QStringLiteral("title"), state.video ? state.video->title : QString());
            o.insert(QStringLiteral("audioOnly"), state.isAudioOnly);
            if (state.playbackError)
                o.insert(QStringLiteral("error"), playbackErrorName(*state.playbackError));
            // The rate the media engine plays at, as it reports it. Only when asked: the read
            // waits for the engine's core, which a file being opened holds for 100 ms and more.
            if (auto *mpv = qobject_cast<MpvMediaPlayer *>(controller.mediaPlayer()); engine && mpv && mpv->handle()) {
                double speed = 0;
                // A negative result is mpv's way to report an error. Then, as without a loaded
                // library, the key is left out, so a missing engineSpeed means unknown and not a
                // speed of 0.
                if (const MpvApi *api = MpvLibrary::api();
                    api && api->get_property(mpv->handle(), "speed", MPV_FORMAT_DOUBLE, &speed) >= 0)
                    o.insert(QStringLiteral("engineSpeed"), speed);
            }
            // Where the picture is drawn on the screen, and by which path.
            if (auto *view = page->pictureArea() ? qobject_cast<MpvVideoWidget *>(page->pictureArea()->picture()) : nullptr) {
                // The shown rectangle is in the widget's own coordinates and is rounded edge by
                // edge like the guide's boxes, so the two can be compared on the screen.
                const QRectF shown = view->transform().shown;
                const QPoint at = view->mapToGlobal(QPoint(qRound(shown.left()), qRound(shown.top())));
                o.insert(QStringLiteral("picture"), QJsonArray{at.x(), at.y(), qRound(shown.right()) - qRound(shown.left()),
                                                               qRound(shown.bottom()) - qRound(shown.top())});
                o.insert(QStringLiteral("openGL"), view->usesOpenGL());
                const MpvVideoWidget::Drawn drawn = view->lastDrawn();
                o.insert(QStringLiteral("drawn"), QJsonObject{{QStringLiteral("pixels"), QJsonArray{drawn.pixels.x(), drawn.pixels.y(), drawn.pixels.width(), drawn.pixels.height()}},
                                                              {QStringLiteral("image"), QJsonArray{drawn.image.width(), drawn.image.height()}},
                                                              {QStringLiteral("copied"), drawn.copied}});
                o.insert(QStringLiteral("videoSize"), QJsonArray{view->videoSize().width(), view->videoSize().height()});
            }
            // The ends are tested one by one, because A can be set while B is still open. A mark
            // at 0 ms is sent as 0; only an unset mark has no key.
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

// The shown queue panel: the controller's index, and the rows that exist as
// widgets and show the highlight (the list may build only the rows in view).
QJsonObject TestHook::queue()
{
    for (QWidget *top : QApplication::topLevelWidgets())
        for (PlayerPage *page : top->findChildren<PlayerPage *>()) {
            if (!page->isVisible())
                continue;
            const PlayerState &state = page->controller().state();
            QJsonObject o{{QStringLiteral("found"), true},
                          {QStringLiteral("currentIndex"), state.currentIndex},
                          {QStringLiteral("length"), int(state.queue.size())}};
            // Without a panel in the page this is null: panelShown is then false and both lists
            // are empty, but the index and length still come from the controller.
            auto *panel = page->findChild<PlaylistSidePanel *>();
            o.insert(QStringLiteral("panelShown"), panel && panel->isVisible());
            QJsonArray highlighted;
            QJsonArray shown;
            if (panel) {
                for (VideoRow *row : panel->findChildren<VideoRow *>()) {
                    // Visible here means not hidden. A row that is scrolled out of the viewport
                    // still passes, so rows may hold more videos than a person sees.
                    if (!row->isVisible())
                        continue;
                    shown.append(row->video().id);
                    // Read from the row's own options and not from the controller's index, so a
                    // test can compare the two. The highlighted ids are a subset of rows; more
                    // than one entry means that several rows show the highlight.
                    if (row->options().highlighted)
                        highlighted.append(row->video().id);
                }
            }
            o.insert(QStringLiteral("highlighted"), highlighted);
            o.insert(QStringLiteral("rows"), shown);
            return o;
        }
    return {{QStringLiteral("found"), false}};
}

namespace {

QJsonObject boxJson(const QRect &r)
{
    return {{QStringLiteral("x"), r.x()}, {QStringLiteral("y"), r.y()}, {QStringLiteral("w"), r.width()}, {QStringLiteral("h"), r.height()}};
}

// The child of `ancestor` that holds `w` (or `w` itself).
const QWidget *branchOf(const QWidget *w, const QWidget *ancestor)
{
    // Climbs until the parent is the ancestor. If w is not below it, the climb runs out and gives
    // null.
    while (w && w->parentWidget() != ancestor)
        w = w->parentWidget();
    return w;
}

// Whether `a` is drawn after (over) `b`: at their nearest common parent, a's
// branch comes later in the stacking order.
bool drawnOver(const QWidget *a, const QWidget *b)
{
    // Climbing from b, the first parent that also holds a is the nearest common one. Qt keeps
    // children in stacking order with the topmost last, so if a's branch is child 3 and b's is
    // child 1, a is over b. Widgets without a common parent give false.
    for (const QWidget *common = b->parentWidget(); common; common = common->parentWidget()) {
        if (!common->isAncestorOf(a))
            continue;
        const QObjectList order = common->children();
        return order.indexOf(const_cast<QWidget *>(branchOf(a, common))) > order.indexOf(const_cast<QWidget *>(branchOf(b, common)));
    }
    return false;
}

bool shownOnScreen(const QWidget *w)
{
    // The climb does not stop at the window: the parent of a dialog is the window that owns it, so
    // a dialog whose owner is hidden counts as not shown either.
    for (const QWidget *p = w; p; p = p->parentWidget())
        if (!p->isVisible())
            return false;
    return true;
}

// One painted text: `painter` draws `text` (cut from `full`) in `local`; it asks for `need`.
QJsonObject paintedEntry(const QWidget *painter, const QString &name, const QRect &local, const QString &text,
                         const QString &full, const QSize &need)
{
    // Only the corner is mapped; the size stays the same in global coordinates.
    const QRect onScreen(painter->mapToGlobal(local.topLeft()), local.size());
    // The entry has the shape of a widget's entry, so checks can treat painted text alike. Its
    // visible box is cut by the painter's own area only, not by the widgets around the painter. A
    // text that runs 5 pixels past the painter's right edge therefore gets a visible box 5 pixels
    // narrower than its box.
    QJsonObject o{{QStringLiteral("class"), QStringLiteral("Painted")},
                  {QStringLiteral("path"), lookPathOf(painter) + QStringLiteral("/Painted#") + name},
                  {QStringLiteral("box"), boxJson(onScreen)},
                  {QStringLiteral("textBox"), boxJson(onScreen)},
                  {QStringLiteral("visible"), boxJson(onScreen & QRect(painter->mapToGlobal(QPoint()), painter->size()))},
                  {QStringLiteral("enabled"), true},
                  {QStringLiteral("inScroll"), false},
                  {QStringLiteral("text"), text},
                  {QStringLiteral("fullText"), full},
                  {QStringLiteral("need"), boxJson(QRect(QPoint(), need))},
                  {QStringLiteral("align"), int(Qt::AlignCenter)}};
    // What lies over the painted text, and the controls it lies over.
    QWidget *window = painter->window();
    QJsonArray over, under;
    for (QWidget *other : window->findChildren<QWidget *>()) {
        // Ancestors of the painter enclose the text and its children belong to it, so neither
        // counts as a stranger lying over or under it.
        if (other == painter || other->isAncestorOf(painter) || painter->isAncestorOf(other) || !shownOnScreen(other))
            continue;
        const QRect its(other->mapToGlobal(QPoint()), other->size());
        if (!its.intersects(onScreen))
            continue;
        if (drawnOver(other, painter)) {
            // A see-through overlay of the picture draws only its own parts.
            if (!other->testAttribute(Qt::WA_TransparentForMouseEvents))
                over.append(lookPathOf(other));
        } else if (lookIsControl(other)) {
            // Below the text only controls matter, since plain backgrounds and the picture are
            // expected there. Anything opaque to the mouse counts above it, control or not.
            under.append(lookPathOf(other));
        }
    }
    o.insert(QStringLiteral("coveredBy"), over);
    o.insert(QStringLiteral("overControls"), under);
    return o;
}

} // namespace

// Adds to a finished look the texts that overlays paint themselves and that no label widget holds.
// It works on an object with a windows array whose entries have path and widgets, so the look has
// to be filled before this call.
void addPaintedTexts(QJsonObject &look)
{
    // JSON arrays and objects are values: window and widgets below are copies, and a change
    // reaches the look only through the inserts that write them back.
    QJsonArray windows = look.value(QStringLiteral("windows")).toArray();
    for (qsizetype i = 0; i < windows.size(); ++i) {
        QJsonObject window = windows.at(i).toObject();
        QJsonArray widgets = window.value(QStringLiteral("widgets")).toArray();
        const qsizetype before = widgets.size();
        for (QWidget *top : QApplication::topLevelWidgets()) {
            // The path ties a live window to its entry in the look, so texts are added to the
            // window they are painted in. Windows that the look does not list are passed over.
            if (!top->isVisible() || lookPathOf(top) != window.value(QStringLiteral("path")).toString())
                continue;
            for (MemoTelopOverlay *caption : top->findChildren<MemoTelopOverlay *>()) {
                const QStringList lines = caption->drawnLines();
                if (!shownOnScreen(caption) || lines.isEmpty() || caption->switchTimeMs() >= 0)
                    continue;
                const QRect box = caption->textBox();
                const QFontMetrics metrics(caption->captionFont());
                // The height limit of 1 << 20 pixels is far beyond any caption, so it cuts nothing
                // off. No wrap flag is given: the lines keep the breaks they were drawn with, and
                // a line wider than the box makes the needed width larger than the box.
                const QSize need = metrics.boundingRect(QRect(0, 0, box.width(), 1 << 20), Qt::AlignCenter, lines.join(u'\n')).size();
                // The drawn lines go in as the text and the caption's whole text as fullText, so a
                // caption that was cut short shows as a difference between the two.
                widgets.append(paintedEntry(caption, QStringLiteral("caption"), box, lines.join(u'\n'), caption->shownText(), need));
            }
            for (AbGuideOverlay *guide : top->findChildren<AbGuideOverlay *>()) {
                // Rounds outwards to whole pixels, so the box covers the badge completely: one
                // from 10.4 to 20.6 becomes 10 to 21.
                const QRect badge = guide->badgeBox().toAlignedRect();
                if (!shownOnScreen(guide) || badge.isEmpty())
                    continue;
                const QString word = l10n(guide).lblLoop();
                // The needed size is the badge's own size, so the badge is never reported as too
                // small for its word; its entry serves the checks of place and overlap.
                widgets.append(paintedEntry(guide, QStringLiteral("badge"), badge, word, word, badge.size()));
            }
        }
        // Entries are only appended, so an equal count means that nothing was added and the window
        // can stay as it is.
        if (widgets.size() != before) {
            window.insert(QStringLiteral("widgets"), widgets);
            windows[i] = window;
        }
    }
    look.insert(QStringLiteral("windows"), windows);
}
