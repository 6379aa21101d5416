/*
 * Loads vector animations through rlottie and loops them inside a widget. load() reads the asset
 * and hands the bytes to fromData(), which returns either a usable animation or a reason.
 * LottieView maps its clock's value to a frame number and repaints only when that number changes;
 * painting renders the frame on demand and keeps the last image. Showing the widget runs the clock
 * and hiding it pauses it.
 */
#include "lottie_view.h"

#include "core/icons/palvo_icon.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPainter>

#include <rlottie.h>

#include <algorithm>
#include <cmath>

LottieAnimation::LottieAnimation(std::unique_ptr<rlottie::Animation> a) : m_anim(std::move(a)) {}
// Defined here, where rlottie::Animation is a complete type; the header only forward-declares it,
// and unique_ptr needs the full type to delete it.
LottieAnimation::~LottieAnimation() = default;

LottieAnimation::Loaded LottieAnimation::load(const QString &assetPath)
{
    QFile file(PalvoAssets::resolve(assetPath));
    if (!file.exists())
        return {nullptr, true, QStringLiteral("not found")};
    if (!file.open(QIODevice::ReadOnly))
        return {nullptr, false, file.errorString()};
    return fromData(file.readAll(), assetPath);
}

LottieAnimation::Loaded LottieAnimation::fromData(const QByteArray &json, const QString &name)
{
    // rlottie says only "failed"; the JSON parser says where and why.
    QJsonParseError parseError;
    const QJsonDocument doc = QJsonDocument::fromJson(json, &parseError);
    if (parseError.error != QJsonParseError::NoError)
        return {nullptr, false, QStringLiteral("%1 at offset %2").arg(parseError.errorString()).arg(parseError.offset)};
    const QJsonObject root = doc.object();
    if (!root.contains(QLatin1String("layers")) || !root.contains(QLatin1String("op")))
        return {nullptr, false, QStringLiteral("not a vector animation (no layers or out point)")};
    // The last argument turns off rlottie's model cache, so data under a name used before is
    // parsed afresh.
    auto anim = rlottie::Animation::loadFromData(json.toStdString(), name.toStdString(), std::string(), false);
    // Zero frames are refused because renderFrame() clamps to 0..totalFrames() - 1, which is no
    // valid range for an empty animation.
    if (!anim || anim->totalFrame() == 0)
        return {nullptr, false, QStringLiteral("the animation player could not read it")};
    return {std::shared_ptr<LottieAnimation>(new LottieAnimation(std::move(anim))), false, {}};
}

int LottieAnimation::totalFrames() const { return int(m_anim->totalFrame()); }
double LottieAnimation::durationMs() const { return m_anim->duration() * 1000.0; }

QImage LottieAnimation::renderFrame(int frame, QSize size) const
{
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    rlottie::Surface surface(reinterpret_cast<uint32_t *>(image.bits()), size_t(size.width()), size_t(size.height()),
                             size_t(image.bytesPerLine()));
    m_anim->renderSync(size_t(std::clamp(frame, 0, totalFrames() - 1)), surface);
    return image;
}

LottieView::LottieView(std::shared_ptr<LottieAnimation> animation, QSize box, QWidget *parent)
    : QWidget(parent), m_animation(std::move(animation)), m_box(box), m_clock(this)
{
    setFixedSize(box);
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    const int frames = m_animation ? m_animation->totalFrames() : 1;
    m_clock.setStartValue(0.0);
    // The end is the frame count, not the last index, so frames get equal shares: with 60 frames
    // over 2000 ms, 1000 ms gives frame 30, and the end value 60 is cut to 59.
    m_clock.setEndValue(double(frames));
    m_clock.setDuration(std::max(1, int(std::lround(m_animation ? m_animation->durationMs() : 1))));
    m_clock.setLoopCount(-1);
    connect(&m_clock, &QVariantAnimation::valueChanged, this, [this, frames](const QVariant &v) {
        const int f = std::min(frames - 1, int(v.toDouble()));
        if (f != m_frame) {
            m_frame = f;
            update();
        }
    });
}

QImage LottieView::currentImage() const
{
    if (!m_animation)
        return {};
    const qreal dpr = devicePixelRatioF();
    // A change of screen scale alters the pixel size and so drops the cache: a 48 x 48 box is
    // rendered at 72 x 72 for a ratio of 1.5.
    if (m_cachedFrame != m_frame || m_cache.size() != m_box * dpr) {
        m_cache = m_animation->renderFrame(m_frame, m_box * dpr);
        m_cache.setDevicePixelRatio(dpr);
        m_cachedFrame = m_frame;
    }
    return m_cache;
}

void LottieView::paintEvent(QPaintEvent *)
{
    if (!m_animation)
        return;
    QPainter p(this);
    p.drawImage(QPointF(0, 0), currentImage());
}

void LottieView::showEvent(QShowEvent *)
{
    // Hiding pauses the clock, so it goes on from the same frame; start() would begin again at 0.
    if (m_clock.state() == QAbstractAnimation::Paused)
        m_clock.resume();
    else if (m_clock.state() == QAbstractAnimation::Stopped)
        m_clock.start();
}

void LottieView::hideEvent(QHideEvent *) { m_clock.pause(); }
