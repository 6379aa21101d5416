#pragma once

#include <QImage>
#include <QString>
#include <QVariantAnimation>
#include <QWidget>

#include <memory>

namespace rlottie {
class Animation;
}

// One vector animation file, parsed by rlottie.
class LottieAnimation
{
public:
    struct Loaded
    {
        std::shared_ptr<LottieAnimation> animation; // null on failure
        bool missing = false;                       // no such asset
        QString error;                              // why it could not be used
    };
    // assetPath is relative to the asset root ("assets/animations/x.json").
    static Loaded load(const QString &assetPath);
    static Loaded fromData(const QByteArray &json, const QString &name);

    ~LottieAnimation();
    int totalFrames() const;
    double durationMs() const;
    // A frame as ARGB32 premultiplied at the given pixel size.
    QImage renderFrame(int frame, QSize size) const;

private:
    explicit LottieAnimation(std::unique_ptr<rlottie::Animation> a);
    std::unique_ptr<rlottie::Animation> m_anim;
};

// Plays an animation looping inside a fixed box. The frame follows animation(),
// so tests set its current time instead of waiting.
class LottieView : public QWidget
{
    Q_OBJECT
public:
    LottieView(std::shared_ptr<LottieAnimation> animation, QSize box, QWidget *parent = nullptr);

    QVariantAnimation *animation() { return &m_clock; }
    int currentFrame() const { return m_frame; }
    QImage currentImage() const;
    QSize sizeHint() const override { return m_box; }

protected:
    void paintEvent(QPaintEvent *) override;
    void showEvent(QShowEvent *) override;
    void hideEvent(QHideEvent *) override;

private:
    std::shared_ptr<LottieAnimation> m_animation;
    QSize m_box;
    QVariantAnimation m_clock;
    int m_frame = 0;
    mutable int m_cachedFrame = -1;
    mutable QImage m_cache;
};
