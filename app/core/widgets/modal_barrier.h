#pragma once

#include <QColor>
#include <QPointer>
#include <QVariant>
#include <QWidget>

#include <functional>

class ModalBarrier;

// Ties the dialogs and bars laid over a window to the view that opened them:
// while a view holds one claimed on its window, every barrier built there (and
// every overlay adopted) is its own, and each still there is finished and
// deleted, at once, when it goes (before the rest of the view and the services
// its dialogs read). The view says when; the dialogs know nothing of it.
class OverlayOwner : public QObject
{
    Q_OBJECT
public:
    explicit OverlayOwner(QObject *parent = nullptr) : QObject(parent) {}
    ~OverlayOwner() override;
    // Barriers built on `window` from now on are this owner's; a window has one owner.
    void claim(QWidget *window);
    // Another widget laid over the window, deleted with the rest.
    void adopt(QWidget *overlay);
    // The overlays of this owner still there, oldest first.
    QList<QWidget *> overlays() const;
    static OverlayOwner *of(const QWidget *window);

private:
    QList<QPointer<QWidget>> m_overlays;
    QList<QPointer<QWidget>> m_windows;
};

// A dialog route inside the window: covers the whole window with a barrier colour
// and holds one content widget placed by a callback. A press on the barrier
// outside the content dismisses it when dismissible. The content is placed again
// when the window resizes and, when asked to follow it, when the content's size
// hint changes. Deletes itself when closed.
class ModalBarrier : public QWidget
{
    Q_OBJECT
public:
    using Placer = std::function<QRect(QSize window)>;

    ModalBarrier(QWidget *window, QWidget *content, Placer placer, bool dismissible,
                 QColor barrier = QColor(0, 0, 0, 66));

    QWidget *content() const { return m_content; }
    bool isDismissible() const { return m_dismissible; }
    QColor barrierColor() const { return m_barrier; }
    void finish(const QVariant &result = {});
    void setFollowsContent(bool follows) { m_followsContent = follows; }
    // Places the content again, as after a resize of the window.
    void relayout();
    // Closes it when `owner` is deleted or hidden (a minimised window aside): a
    // dialog that belongs to a page does not stay over the page that follows.
    void closeWith(QWidget *owner);

Q_SIGNALS:
    void finished(const QVariant &result);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    bool event(QEvent *event) override;
    void mousePressEvent(QMouseEvent *) override;
    void keyPressEvent(QKeyEvent *) override;
    void paintEvent(QPaintEvent *) override;

private:
    QPointer<QWidget> m_window;
    QPointer<QWidget> m_owner;
    QWidget *m_content;
    Placer m_placer;
    bool m_dismissible;
    QColor m_barrier;
    bool m_finished = false;
    bool m_followsContent = false;
};
