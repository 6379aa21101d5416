/*
 * Declares a fixed-size ring widget whose animation is tied to visibility, so it asks for repaints
 * only while shown.
 */
#pragma once

#include <QColor>
#include <QVariantAnimation>
#include <QWidget>

// An indeterminate progress ring: a three-quarter arc turning once a second.
class ProgressSpinner : public QWidget
{
    Q_OBJECT
public:
    explicit ProgressSpinner(int diameter, QColor color = QColor(0x5b, 0x6b, 0xf0), QWidget *parent = nullptr);
    QSize sizeHint() const override { return {m_diameter, m_diameter}; }
    // Reads the animation's own state, so it turns true on show and false on hide without a
    // separate flag.
    bool isSpinning() const { return m_turn.state() == QAbstractAnimation::Running; }

protected:
    void paintEvent(QPaintEvent *) override;
    void showEvent(QShowEvent *) override { m_turn.start(); }
    void hideEvent(QHideEvent *) override { m_turn.stop(); }

private:
    int m_diameter;
    QColor m_color;
    QVariantAnimation m_turn;
};
