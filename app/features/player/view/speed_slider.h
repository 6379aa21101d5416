#pragma once

#include <QWidget>

#include <optional>

// Speed between 0.2x and 2.0x on a bent track: the left 70 % covers 0.2..1.0, the
// right 30 % covers 1.0..2.0. Keeps no speed of its own: it shows the speed it is
// given and asks for new ones with speedRequested on every move of a drag.
class SpeedSlider : public QWidget
{
    Q_OBJECT

public:
    explicit SpeedSlider(QWidget *parent = nullptr);

    static double speedToTrack(double speed);
    // The speed a track position asks for, on the 0.05 grid.
    static double trackToSpeed(double track);

    void setSpeed(double speed);
    double speed() const { return m_speed; }
    // Where the thumb is drawn, 0..1: under the pointer during a drag.
    double thumbTrack() const { return m_drag.value_or(speedToTrack(m_speed)); }
    QString labelText() const;

    QSize sizeHint() const override { return {200, 44}; }

Q_SIGNALS:
    void speedRequested(double speed);

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    QRectF trackRect() const;
    void dragTo(double x);

    double m_speed = 1.0;
    std::optional<double> m_drag;
};
