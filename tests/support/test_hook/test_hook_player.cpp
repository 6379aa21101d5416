// The test hook's look into the shown player and its controls.
#include "test_hook.h"

#include "features/player/model/player_controller.h"
#include "features/player/view/ab_guide_overlay.h"
#include "features/player/view/mpv_video_widget.h"
#include "features/player/view/picture_area.h"
#include "features/player/view/player_page.h"
#include "features/player/view/queue_panel.h"
#include "features/library/view/video_row.h"

#include "core/media/mpv_library.h"
#include "core/platform/mpv/mpv_media_player.h"

#include <QApplication>
#include <QJsonArray>

#include <chrono>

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
                controller.seekTo(request.value(QStringLiteral("ms")).toInteger());
            } else if (op == QLatin1String("markA")) {
                controller.markAbStart();
            } else if (op == QLatin1String("markB")) {
                controller.markAbEnd();
            } else if (op == QLatin1String("mirror")) {
                controller.toggleMirror();
            } else if (op == QLatin1String("next")) {
                noteNextAsked(controller);
                controller.next();
            } else if (op == QLatin1String("jump")) {
                // Counts as a tap: the frames after it are marked.
                m_releaseUs = std::chrono::duration_cast<std::chrono::microseconds>(
                                  std::chrono::steady_clock::now().time_since_epoch()).count();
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
    switch (error) {
    case PlaybackError::openFailed: return QStringLiteral("openFailed");
    case PlaybackError::fileMissing: return QStringLiteral("fileMissing");
    case PlaybackError::notDownloadedYet: return QStringLiteral("notDownloadedYet");
    case PlaybackError::fetching: break;
    }
    return QStringLiteral("fetching");
}

} // namespace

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
            if (m_traced != &controller) {
                if (m_traced)
                    disconnect(m_traced, nullptr, this, nullptr);
                m_traced = &controller;
                m_trace.clear();
                m_events = QJsonArray();
                auto countdown = std::make_shared<std::optional<int>>(controller.state().abCountdown);
                connect(&controller, &PlayerController::changed, this, [this, countdown](const PlayerState &state) {
                    if (m_trace.isEmpty() || m_trace.last() != state.position) {
                        m_trace.append(state.position);
                        m_events.append(QStringLiteral("p%1").arg(state.position));
                    }
                    if (state.abCountdown != *countdown) {
                        *countdown = state.abCountdown;
                        m_events.append(state.abCountdown ? QStringLiteral("c%1").arg(*state.abCountdown)
                                                          : QStringLiteral("c-"));
                    }
                    if (m_trace.size() > 20000)
                        m_trace.removeFirst();
                    if (m_events.size() > 20000)
                        m_events.removeFirst();
                });
            }
            AbGuideOverlay *guide = page->pictureArea() ? page->pictureArea()->abGuide() : nullptr;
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
                    if (r.isEmpty())
                        return QJsonValue();
                    // Edges rounded each on its own, so a box keeps its distances to the sides.
                    const QPoint at = guide->mapToGlobal(QPoint(qRound(r.left()), qRound(r.top())));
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
                if (const MpvApi *api = MpvLibrary::api();
                    api && api->get_property(mpv->handle(), "speed", MPV_FORMAT_DOUBLE, &speed) >= 0)
                    o.insert(QStringLiteral("engineSpeed"), speed);
            }
            // Where the picture is drawn on the screen, and by which path.
            if (auto *view = page->pictureArea() ? qobject_cast<MpvVideoWidget *>(page->pictureArea()->picture()) : nullptr) {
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
            auto *panel = page->findChild<PlaylistSidePanel *>();
            o.insert(QStringLiteral("panelShown"), panel && panel->isVisible());
            QJsonArray highlighted;
            QJsonArray shown;
            if (panel) {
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
    return {{QStringLiteral("found"), false}};
}
