#pragma once

#include <QWidget>

class QPainter;

// The bare avatar: the built-in icon's image filling the square, else the emoji
// as text at 0.86 of the size.
class ProfileGlyph : public QWidget
{
    Q_OBJECT
public:
    ProfileGlyph(const QString &avatar, int size, QWidget *parent = nullptr);
    void setAvatar(const QString &avatar);
    QString avatar() const { return m_avatar; }

    // Draws an avatar into `box`: the image, or emoji text of `emojiScale` of its height.
    static void paintAvatar(QPainter &p, const QRectF &box, const QString &avatar, double emojiScale,
                            bool emojiShadow = false);

protected:
    void paintEvent(QPaintEvent *) override;

private:
    QString m_avatar;
};
