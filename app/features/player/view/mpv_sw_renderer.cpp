#include "mpv_sw_renderer.h"

#include "core/log.h"
#include "core/media/mpv_library.h"

#include <QCoreApplication>
#include <QTransform>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <utility>

namespace {

// Render threads still running; the program's end waits for them, as libmpv must
// not be unloaded under them.
struct LiveThreads
{
    std::mutex mutex;
    std::condition_variable ended;
    int count = 0;
};

LiveThreads &liveThreads()
{
    static LiveThreads live;
    return live;
}

// The frame as it is shown: turned first, then mirrored, as the view's transform does.
QImage turned(const QImage &frame, const MpvSoftwareRenderer::Target &target)
{
    const int turns = ((target.turns % 4) + 4) % 4;
    if (turns == 0 && !target.mirrored)
        return frame;
    QImage out = turns ? frame.transformed(QTransform().rotate(90.0 * turns)) : frame;
    return target.mirrored ? std::move(out).mirrored(true, false) : out;
}

} // namespace

struct MpvSoftwareRenderer::Shared
{
    const MpvApi *api = nullptr;
    mpv_handle *handle = nullptr;
    std::shared_ptr<void> keepAlive; // only the render thread touches it

    std::mutex mutex;
    std::condition_variable wake;
    bool stop = false;
    bool update = false; // libmpv has something new
    bool redraw = false; // a new target
    Target target;
    Frame latest;
    MpvSoftwareRenderer *owner = nullptr; // null once the renderer is gone
    bool frameQueued = false;

    static void onUpdate(void *self)
    {
        // libmpv's thread: only wake the render thread.
        auto *shared = static_cast<Shared *>(self);
        {
            const std::lock_guard lock(shared->mutex);
            shared->update = true;
        }
        shared->wake.notify_one();
    }

    // Under `mutex`.
    void tellReady(bool drawing)
    {
        if (owner)
            QMetaObject::invokeMethod(owner, [o = owner, drawing] { Q_EMIT o->ready(drawing); }, Qt::QueuedConnection);
    }

    // Under `mutex`; one hand-over queued at a time.
    void tellFrame(const std::shared_ptr<Shared> &self)
    {
        if (!owner || frameQueued)
            return;
        frameQueued = true;
        QMetaObject::invokeMethod(owner, [o = owner, self] {
            {
                const std::lock_guard lock(self->mutex);
                self->frameQueued = false;
            }
            Q_EMIT o->frameDrawn();
        }, Qt::QueuedConnection);
    }

    static void run(std::shared_ptr<Shared> self);
};

void MpvSoftwareRenderer::Shared::run(std::shared_ptr<Shared> self)
{
    const MpvApi *api = self->api;
    mpv_render_context *context = nullptr;
    mpv_render_param create[] = {
        {MPV_RENDER_PARAM_API_TYPE, const_cast<char *>(MPV_RENDER_API_TYPE_SW)},
        {MPV_RENDER_PARAM_INVALID, nullptr},
    };
    if (const int rc = api->render_context_create(&context, self->handle, create); rc < 0) {
        palvoLog("MpvVideoWidget", QStringLiteral("software renderer unavailable: ") + QString::fromUtf8(api->error_string(rc)));
        context = nullptr;
    }
    if (context)
        api->render_context_set_update_callback(context, &Shared::onUpdate, self.get());
    {
        const std::lock_guard lock(self->mutex);
        self->tellReady(context != nullptr);
    }

    QImage buffers[2]; // drawn into in turn, so the one shown is never written
    int next = 0;
    bool drawn = false;
    for (;;) {
        std::unique_lock lock(self->mutex);
        self->wake.wait(lock, [&] { return self->stop || self->update || self->redraw; });
        if (self->stop)
            break;
        const bool updated = std::exchange(self->update, false);
        const bool resized = std::exchange(self->redraw, false);
        // Drawn before the view has a size: libmpv waits for a render before it
        // tells the video's size.
        const Target target = self->target.pixels.isEmpty() ? Target{QSize(64, 36)} : self->target;
        const QSize size = target.turns % 2 ? target.pixels.transposed() : target.pixels;
        lock.unlock();
        if (!context)
            continue;
        const bool newFrame = updated && (api->render_context_update(context) & MPV_RENDER_UPDATE_FRAME);
        if (!newFrame && !(resized && drawn))
            continue;
        QImage &image = buffers[next];
        next ^= 1;
        if (image.size() != size || !image.isDetached())
            image = QImage(size, QImage::Format_RGB32);
        int pixels[2] = {size.width(), size.height()};
        size_t stride = size_t(image.bytesPerLine());
        mpv_render_param params[] = {
            {MPV_RENDER_PARAM_SW_SIZE, pixels},
            {MPV_RENDER_PARAM_SW_FORMAT, const_cast<char *>("bgr0")},
            {MPV_RENDER_PARAM_SW_STRIDE, &stride},
            {MPV_RENDER_PARAM_SW_POINTER, image.bits()},
            {MPV_RENDER_PARAM_INVALID, nullptr},
        };
        if (api->render_context_render(context, params) < 0)
            continue;
        drawn = true;
        api->render_context_report_swap(context);
        QImage shown = turned(image, target);
        lock.lock();
        self->latest = Frame{std::move(shown), target};
        self->tellFrame(self);
    }

    if (context) {
        api->render_context_set_update_callback(context, nullptr, nullptr);
        api->render_context_free(context);
    }
    self->keepAlive.reset(); // may end the core here, off the UI thread
    {
        const std::lock_guard lock(self->mutex);
        self->latest = Frame{};
    }
    self.reset();
    LiveThreads &live = liveThreads();
    {
        const std::lock_guard lock(live.mutex);
        --live.count;
    }
    live.ended.notify_all();
}

MpvSoftwareRenderer::MpvSoftwareRenderer(mpv_handle *handle, std::shared_ptr<void> keepAlive, QObject *parent)
    : QObject(parent), m_shared(std::make_shared<Shared>())
{
    static std::once_flag atExit;
    std::call_once(atExit, [] { qAddPostRoutine([] { MpvSoftwareRenderer::waitForAllEnded(); }); });
    m_shared->api = MpvLibrary::api();
    m_shared->handle = handle;
    m_shared->keepAlive = std::move(keepAlive);
    m_shared->owner = this;
    {
        LiveThreads &live = liveThreads();
        const std::lock_guard lock(live.mutex);
        ++live.count;
    }
    std::thread(&Shared::run, m_shared).detach();
}

MpvSoftwareRenderer::~MpvSoftwareRenderer()
{
    // The thread frees its context and ends on its own; never waited for here.
    {
        const std::lock_guard lock(m_shared->mutex);
        m_shared->owner = nullptr;
        m_shared->stop = true;
    }
    m_shared->wake.notify_one();
}

void MpvSoftwareRenderer::setTarget(const Target &target)
{
    {
        const std::lock_guard lock(m_shared->mutex);
        if (target == m_shared->target)
            return;
        m_shared->target = target;
        m_shared->redraw = true;
    }
    m_shared->wake.notify_one();
}

MpvSoftwareRenderer::Frame MpvSoftwareRenderer::frame() const
{
    const std::lock_guard lock(m_shared->mutex);
    return m_shared->latest;
}

bool MpvSoftwareRenderer::waitForAllEnded()
{
    LiveThreads &live = liveThreads();
    std::unique_lock lock(live.mutex);
    // Bounded: a libmpv that never returns must not hold the program's end.
    return live.ended.wait_for(lock, std::chrono::seconds(10), [&] { return live.count == 0; });
}
