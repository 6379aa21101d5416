#pragma once

#include <QObject>
#include <QPointer>

class QWidget;

// Reports raw pointer down/up on a widget and all its descendants without
// consuming the events, so the children still get their own clicks.
class PointerWatch : public QObject
{
    Q_OBJECT
public:
    explicit PointerWatch(QWidget *target);

Q_SIGNALS:
    void down();
    void up();       // release anywhere
    void canceled(); // the target was hidden or lost the grab while down

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void watch(QObject *object);
    QPointer<QWidget> m_target;
    bool m_down = false;
};
