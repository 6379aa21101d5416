/*
 * Shows timed messages at the bottom of a page, with one shared bar per window when reached
 * through ofWindow. Write failures are turned into text and end in showMessage, which places the
 * bar, shows it and starts the hide timer. An event filter on the page keeps the bar in position.
 */
#include "core/widgets/message_bar.h"

#include "core/i18n/write_failures.h"
#include "core/widgets/modal_barrier.h"

#include <QEvent>
#include <QTimer>

MessageBar::MessageBar(QWidget *page) : QLabel(page), m_timer(new QTimer(this))
{
    setObjectName(QStringLiteral("messageBar"));
    setTextFormat(Qt::PlainText);
    setWordWrap(true);
    setMargin(14);
    setStyleSheet(QStringLiteral("background:#323232;color:white;border-radius:6px;"));
    m_timer->setSingleShot(true);
    connect(m_timer, &QTimer::timeout, this, &QWidget::hide);
    page->installEventFilter(this);
    hide();
}

// Searches direct children only, which is enough because the constructor makes the bar a child of
// the window.
MessageBar *MessageBar::ofWindow(QWidget *context)
{
    QWidget *window = context->window();
    for (QObject *child : window->children())
        if (auto *bar = qobject_cast<MessageBar *>(child))
            return bar;
    auto *bar = new MessageBar(window);
    // Its message is the view's: it goes with the view.
    if (OverlayOwner *owner = OverlayOwner::of(window))
        owner->adopt(bar);
    return bar;
}

void MessageBar::showMessage(const QString &text, int durationMs)
{
    setText(text);
    m_duration = durationMs;
    place();
    show();
    raise();
    // Starting a running timer restarts it, so a replacing message gets its own full time.
    m_timer->start(durationMs);
}

void MessageBar::showWriteFailure(const char *tag, const QString &what, const DbError &error)
{
    showMessage(reportWriteFailure(this, tag, what, error), kFailureMs);
}

void MessageBar::showOwnWriteFailure(QWidget *context, const char *tag, const QString &what, const DbError &error)
{
    // Kept on the window, which lasts the whole session, not on a bar that goes with its view.
    static constexpr char kSaid[] = "palvoOwnWriteFailuresSaid";
    QWidget *window = context ? context->window() : nullptr;
    // Without a context the list already holds `what`, so the branch below logs and returns before
    // window is used.
    QStringList said = window ? window->property(kSaid).toStringList() : QStringList{what};
    if (said.contains(what)) {
        palvoLog(tag, QStringLiteral("%1 failed again (%2): %3").arg(what).arg(error.code).arg(error.message));
        return;
    }
    said << what;
    window->setProperty(kSaid, said);
    ofWindow(window)->showWriteFailure(tag, what, error);
}

bool MessageBar::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == parent() && event->type() == QEvent::Resize)
        place();
    // Returning false lets the page handle its own resize too.
    return false;
}

void MessageBar::place()
{
    const QWidget *page = parentWidget();
    const int w = std::min(560, page->width() - 24);
    // The height depends on the wrapped text at this width. A page 400 px wide gives a bar of 376
    // px, with 12 px on each side.
    const int h = heightForWidth(w);
    setGeometry((page->width() - w) / 2, page->height() - h - 12, w, h);
}
