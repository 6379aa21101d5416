#pragma once

#include <QWidget>

#include <functional>

// The small round edit badge on a profile's avatar; a tap runs the action.
class ProfileEditBadge : public QWidget
{
    Q_OBJECT
public:
    ProfileEditBadge(std::function<void()> onTap, int size, QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *) override;
    void mouseReleaseEvent(QMouseEvent *) override;

private:
    std::function<void()> m_onTap;
};
