#pragma once

#include <QObject>
#include <QPoint>
#include <QPointer>
#include <QStringList>
#include <QWidget>



// Files dragged onto a widget from the desktop. Installs itself as an event
// filter on the widget and reports local file paths.
class FileDropTarget : public QObject
{
    Q_OBJECT
public:
    explicit FileDropTarget(QWidget *widget);

    bool isDragging() const { return m_dragging; }

Q_SIGNALS:
    void dragEntered();
    void dragExited();
    void dropped(const QStringList &paths, QPoint position);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void setDragging(bool on);

    QPointer<QWidget> m_widget;
    bool m_dragging = false;
};
