#include "modal_barrier.h"

#include <QEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

namespace {
constexpr char kOverlayOwnerProperty[] = "palvoOverlayOwner";
}

OverlayOwner::~OverlayOwner()
{
    for (const QPointer<QWidget> &window : std::as_const(m_windows))
        if (window && of(window) == this)
            window->setProperty(kOverlayOwnerProperty, QVariant());
    // Newest first, as they lie on the window.
    const QList<QPointer<QWidget>> overlays = std::exchange(m_overlays, {});
    for (auto it = overlays.rbegin(); it != overlays.rend(); ++it) {
        if (auto *barrier = qobject_cast<ModalBarrier *>(it->data()))
            barrier->finish();
        delete it->data();
    }
}

void OverlayOwner::claim(QWidget *window)
{
    if (of(window) == this)
        return;
    window->setProperty(kOverlayOwnerProperty, QVariant::fromValue(static_cast<QObject *>(this)));
    m_windows.removeAll(nullptr);
    m_windows.append(window);
}

void OverlayOwner::adopt(QWidget *overlay)
{
    m_overlays.removeAll(nullptr);
    m_overlays.append(overlay);
}

QList<QWidget *> OverlayOwner::overlays() const
{
    QList<QWidget *> out;
    for (const QPointer<QWidget> &overlay : m_overlays)
        if (overlay)
            out.append(overlay);
    return out;
}

OverlayOwner *OverlayOwner::of(const QWidget *window)
{
    // Cleared by the owner as it goes, so the pointer is never stale.
    return qobject_cast<OverlayOwner *>(window->property(kOverlayOwnerProperty).value<QObject *>());
}

ModalBarrier::ModalBarrier(QWidget *window, QWidget *content, Placer placer, bool dismissible, QColor barrier)
    : QWidget(window), m_window(window), m_content(content), m_placer(std::move(placer)), m_dismissible(dismissible),
      m_barrier(barrier)
{
    if (OverlayOwner *owner = OverlayOwner::of(window))
        owner->adopt(this);
    setAttribute(Qt::WA_DeleteOnClose);
    setObjectName(QStringLiteral("modalBarrier"));
    // The field a dialog focused while it was built (moving it in here forgets
    // that) keeps the focus, so typing goes there at once; else the content takes it.
    const QPointer<QWidget> field = content->focusWidget();
    content->setParent(this);
    window->installEventFilter(this);
    relayout();
    show();
    raise();
    if (field && content->isAncestorOf(field) && field->isVisibleTo(content))
        field->setFocus();
    else
        content->setFocus();
}

void ModalBarrier::finish(const QVariant &result)
{
    if (m_finished)
        return;
    m_finished = true;
    Q_EMIT finished(result);
    close();
}

void ModalBarrier::closeWith(QWidget *owner)
{
    m_owner = owner;
    owner->installEventFilter(this);
    connect(owner, &QObject::destroyed, this, [this] { finish(); });
}

bool ModalBarrier::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_window && event->type() == QEvent::Resize)
        relayout();
    // A minimised window hides its widgets spontaneously; the page is still there.
    if (watched == m_owner && event->type() == QEvent::Hide && !event->spontaneous())
        finish();
    return false;
}

bool ModalBarrier::event(QEvent *event)
{
    if (m_followsContent && event->type() == QEvent::LayoutRequest) // the content's size hint changed
        relayout();
    return QWidget::event(event);
}

void ModalBarrier::relayout()
{
    if (!m_window)
        return;
    setGeometry(QRect(QPoint(0, 0), m_window->size()));
    m_content->setGeometry(m_placer(m_window->size()));
}

void ModalBarrier::mousePressEvent(QMouseEvent *e)
{
    // Presses on the content never reach here; this is the barrier.
    if (m_dismissible && !m_content->geometry().contains(e->position().toPoint()))
        finish();
}

void ModalBarrier::keyPressEvent(QKeyEvent *e)
{
    if (e->key() == Qt::Key_Escape && m_dismissible)
        finish();
    else
        QWidget::keyPressEvent(e);
}

void ModalBarrier::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), m_barrier);
}
