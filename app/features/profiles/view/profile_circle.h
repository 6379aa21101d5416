#pragma once

#include <QColor>
#include <QWidget>

// A round avatar: a glossy disc in the profile's colour with a white ring and
// its built-in icon or emoji.
class ProfileCircle : public QWidget
{
    Q_OBJECT
public:
    ProfileCircle(QRgb color, const QString &avatar, int size, bool selected = false, QWidget *parent = nullptr);

    void setProfile(QRgb color, const QString &avatar);
    void setSelected(bool selected);
    bool isSelected() const { return m_selected; }
    QString avatar() const { return m_avatar; }

    static QColor blend(QColor from, QColor to, double amount);

protected:
    void paintEvent(QPaintEvent *) override;

private:
    QColor m_color;
    QString m_avatar;
    int m_size;
    bool m_selected;
};
