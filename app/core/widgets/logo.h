#pragma once

#include <QVariantAnimation>
#include <QWidget>

// The product logo: the gradient tile with the initial letter, then the rest of
// the name. Animated, the tile bobs in a 2.4 s loop; still, it leans -4 degrees.
class PalvoLogo : public QWidget
{
    Q_OBJECT
public:
    struct TilePose
    {
        double rotationDeg; // clockwise, about the tile's bottom centre
        double dy;          // logical pixels, negative is up
        double scale;       // about the tile's centre
    };
    static TilePose stillPose() { return {-4, 0, 1}; }
    static TilePose poseAt(double phase);
    static QString nameRest(); // the name without its initial letter

    PalvoLogo(double size, bool animate = false, bool onDark = false, QWidget *parent = nullptr);

    void setAnimate(bool animate);
    bool animates() const { return m_animate; }
    bool isRunning() const { return m_ctl.state() == QAbstractAnimation::Running; }
    TilePose currentPose() const;
    QVariantAnimation *controller() { return &m_ctl; }
    QColor nameColor() const;
    // Where the name is drawn; it never moves with the tile.
    QRectF nameRect() const;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *) override;

private:
    QFont nameFont() const;
    double m_size;
    bool m_animate;
    bool m_onDark;
    QVariantAnimation m_ctl;
};
