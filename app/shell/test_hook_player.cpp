// The hook's looks into the shown player page: its state and trace, its
// queue, its voice help, and the controls a test may work directly.
#include "test_hook.h"

#include "features/library/view/video_row.h"
#include "features/player/model/player_controller.h"
#include "features/player/view/ab_guide_overlay.h"
#include "features/player/view/picture_area.h"
#include "features/player/view/player_page.h"
#include "features/player/view/queue_panel.h"
#include "features/voice/model/voice_recognizer.h"
#include "features/voice/view/voice_help_dialog.h"

#include <QApplication>
#include <QJsonArray>
#include <QScrollArea>
#include <QScrollBar>

namespace {

// Searches below each top-level widget and returns the first visible page, or null when none is
// shown. findChildren never returns the widget it is called on, so a page without a parent would
// not be found. The page still belongs to its widget tree, so callers use the pointer at once and
// do not keep it.
PlayerPage *shownPlayerPage()
{
    for (QWidget *top : QApplication::topLevelWidgets())
        for (PlayerPage *page : top->findChildren<PlayerPage *>())
            if (page->isVisible())
                return page;
    return nullptr;
}

} // namespace

// Answers for the first visible help dialog below a top-level widget, and with found set to false
// when there is none. The fields are read at the moment of the call; only the change count carries
// over from earlier calls.
QJsonObject TestHook::voice()
{
    for (QWidget *top : QApplication::topLevelWidgets()) {
        for (VoiceHelpDialog *dialog : top->findChildren<VoiceHelpDialog *>()) {
            if (!dialog->isVisible())
                continue;
            VoiceRecognizer *recognizer = dialog->recognizer();
            // The count begins at the first look at a recognizer, so that answer reports 0
            // changes. Later looks at the same one must not connect again: with two connections
            // each change would count twice.
            if (m_voiceWatched != recognizer) {
                m_voiceWatched = recognizer;
                m_voiceChanges = 0;
                connect(recognizer, &VoiceRecognizer::changed, this, [this] { ++m_voiceChanges; });
            }
            const VoiceState &state = recognizer->state();
            return {{QStringLiteral("found"), true},
                    {QStringLiteral("enabled"), state.enabled},
                    {QStringLiteral("available"), state.available},
                    {QStringLiteral("listening"), state.listening},
                    {QStringLiteral("receivingAudio"), state.receivingAudio},
                    {QStringLiteral("soundLevel"), state.soundLevel},
                    {QStringLiteral("changes"), m_voiceChanges},
                    {QStringLiteral("testMode"), dialog->testMode()},
                    {QStringLiteral("scroll"), dialog->body()->verticalScrollBar()->value()},
                    {QStringLiteral("scrollMax"), dialog->body()->verticalScrollBar()->maximum()},
                    {QStringLiteral("initLog"), recognizer->getInitLog()}};
        }
    }
    return {{QStringLiteral("found"), false}};
}

// The call both reads and records. The first call that meets a controller connects to it and
// answers with an empty trace; what the player does afterwards shows up in later answers. A test
// therefore calls once before the action it wants to follow.
QJsonObject TestHook::player(bool resetTrace)
{
    // Done before the page is looked for, so the lists empty even when no player is shown. The
    // connections stay, and recording goes on from here.
    if (resetTrace) {
        m_trace.clear();
        m_events = QJsonArray();
    }
    for (QWidget *top : QApplication::topLevelWidgets()) {
        for (PlayerPage *page : top->findChildren<PlayerPage *>()) {
            if (!page->isVisible())
                continue;
            PlayerController &controller = page->controller();
            // A different controller means a different player, so the old connections to this
            // object are cut and both lists start empty. Otherwise positions of two players would
            // mix in one trace.
            if (m_traced != &controller) {
                if (m_traced)
                    disconnect(m_traced, nullptr, this, nullptr);
                m_traced = &controller;
                m_trace.clear();
                m_events = QJsonArray();
                // The countdown last seen, shared with the handler so that it survives from one
                // change to the next. It starts at the present value, so a countdown already
                // running is logged only once it moves.
                auto countdown = std::make_shared<std::optional<int>>(controller.state().abCountdown);
                connect(&controller, &PlayerController::changed, this, [this, countdown](const PlayerState &state) {
                    // A change that leaves the position alone adds nothing: positions 0, 0, 40
                    // give the trace 0, 40 and the events p0, p40. After a reset the list is
                    // empty, so the next change is recorded whatever its position.
                    if (m_trace.isEmpty() || m_trace.last() != state.position) {
                        m_trace.append(state.position);
                        m_events.append(QStringLiteral("p%1").arg(state.position));
                    }
                    if (state.abCountdown != *countdown) {
                        *countdown = state.abCountdown;
                        // A countdown going 3, 2 and then away, first seen at 3, is logged as c2,
                        // c-.
                        m_events.append(state.abCountdown ? QStringLiteral("c%1").arg(*state.abCountdown)
                                                          : QStringLiteral("c-"));
                    }
                    // A change adds at most one position, so dropping the oldest one is enough to
                    // hold the trace at 20000.
                    if (m_trace.size() > 20000)
                        m_trace.removeFirst();
                    if (m_events.size() > 20000)
                        m_events.removeFirst();
                });
            }
            // The guide is followed apart from the controller, because it can be absent on one
            // call and there on a later one. Meeting a new guide does not empty the events.
            AbGuideOverlay *guide = page->pictureArea() ? page->pictureArea()->abGuide() : nullptr;
            if (guide && m_tracedGuide != guide) {
                if (m_tracedGuide)
                    disconnect(m_tracedGuide, nullptr, this, nullptr);
                m_tracedGuide = guide;
                // Stages go into the same list as positions and countdown steps, so a test can
                // read the order in which the three happened.
                connect(guide, &AbGuideOverlay::stageChanged, this, [this](AbPickStage stage) {
                    m_events.append(QStringLiteral("s") + abPickStageName(stage));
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
            o.insert(QStringLiteral("events"), m_events);
            o.insert(QStringLiteral("site"), state.isYoutube());
            o.insert(QStringLiteral("resting"), state.isResting);
            o.insert(QStringLiteral("restSeconds"), state.restSeconds);
            o.insert(QStringLiteral("metronomeEnabled"), state.metronomeEnabled);
            o.insert(QStringLiteral("metronomeBpm"), state.metronomeBpm);
            o.insert(QStringLiteral("metronomeOffsetMs"), state.metronomeOffsetMs);
            // The key is left out when no countdown runs, so a test has to check for its presence
            // and not for a number. The range ends a and b below work the same way.
            if (state.abCountdown)
                o.insert(QStringLiteral("abCountdown"), *state.abCountdown);
            if (guide) {
                // Where the guide draws, on the screen, so a test can look at its pixels.
                const auto global = [guide](const QRectF &r) {
                    // A box without area becomes JSON null, which tells a part that is not drawn
                    // from one at the origin.
                    if (r.isEmpty())
                        return QJsonValue();
                    // Edges rounded each on its own, so a box keeps its distances to the sides.
                    const QPoint at = guide->mapToGlobal(QPoint(qRound(r.left()), qRound(r.top())));
                    // The order is x, y, width, height. With left 10.4 and right 20.6 the edges
                    // round to 10 and 21, giving a width of 11; rounding the width 10.2 itself
                    // would give 10 and move the right edge to 20.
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
            if (state.abRange.a)
                o.insert(QStringLiteral("a"), *state.abRange.a);
            if (state.abRange.b)
                o.insert(QStringLiteral("b"), *state.abRange.b);
            return o;
        }
    }
    return {{QStringLiteral("available"), true}, {QStringLiteral("found"), false}};
}

// Runs one operation on the first visible page's controller. ok set to true says that the
// operation was known and its call was made, not that the player has already reached the new
// state; player() shows that. An unknown or missing op, or no shown page, gives false and changes
// nothing.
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
                // A missing ms, or one that is not a whole number, reads as 0 and so seeks to the
                // start.
                controller.seekTo(request.value(QStringLiteral("ms")).toInteger());
            } else if (op == QLatin1String("markA")) {
                controller.markAbStart();
            } else if (op == QLatin1String("markB")) {
                controller.markAbEnd();
            } else if (op == QLatin1String("mirror")) {
                controller.toggleMirror();
            } else if (op == QLatin1String("next")) {
                controller.next();
            } else {
                return {{QStringLiteral("ok"), false}};
            }
            return {{QStringLiteral("ok"), true}};
        }
    return {{QStringLiteral("ok"), false}};
}

// The shown queue panel: the controller's index, and the rows that exist as
// widgets and show the highlight (the list may build only the rows in view).
QJsonObject TestHook::queue()
{
    PlayerPage *page = shownPlayerPage();
    if (!page)
        return {{QStringLiteral("found"), false}};
    const PlayerState &state = page->controller().state();
    // The length counts the whole queue, while the rows below are only those that have widgets, so
    // 200 entries may come with a dozen rows.
    QJsonObject o{{QStringLiteral("found"), true},
                  {QStringLiteral("currentIndex"), state.currentIndex},
                  {QStringLiteral("length"), int(state.queue.size())}};
    auto *panel = page->findChild<PlaylistSidePanel *>();
    o.insert(QStringLiteral("panelShown"), panel && panel->isVisible());
    QJsonArray highlighted;
    QJsonArray shown;
    if (panel) {
        // Rows come in the order of the widget tree, which need not be the order of the queue. The
        // highlighted ids are picked from these same visible rows, so a current video whose row is
        // not built leaves that list empty.
        for (VideoRow *row : panel->findChildren<VideoRow *>()) {
            if (!row->isVisible())
                continue;
            shown.append(row->video().id);
            if (row->options().highlighted)
                highlighted.append(row->video().id);
        }
    }
    o.insert(QStringLiteral("highlighted"), highlighted);
    o.insert(QStringLiteral("rows"), shown);
    return o;
}
