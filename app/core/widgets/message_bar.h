#pragma once

#include "core/db/db_result.h"
#include "core/log.h"

#include <QLabel>
#include <QPointer>

#include <functional>

class QTimer;

// A short message along the bottom of a page; a new one replaces the last.
class MessageBar : public QLabel
{
    Q_OBJECT
public:
    static constexpr int kDefaultMs = 4000;
    static constexpr int kFailureMs = 7000; // longer: it needs reading
    explicit MessageBar(QWidget *page);
    // The bar along the bottom of the context's window, made on first use.
    static MessageBar *ofWindow(QWidget *context);
    void showMessage(const QString &text, int durationMs = kDefaultMs);
    // A failed write in the family's words; the detail goes to the log under `tag`.
    void showWriteFailure(const char *tag, const QString &what, const DbError &error);
    // A failed write the program made on its own (an autosave, a seen mark): said
    // on the context's window the first time `what` fails while the window is
    // open, only logged after that.
    static void showOwnWriteFailure(QWidget *context, const char *tag, const QString &what, const DbError &error);
    // A result step that shows the write's failure here (nothing on success).
    template<typename T>
    std::function<void(const DbResult<T> &)> failureStep(const char *tag, const QString &what)
    {
        return [bar = QPointer<MessageBar>(this), tag, what](const DbResult<T> &result) {
            if (!result.ok() && bar)
                bar->showWriteFailure(tag, what, result.error());
        };
    }
    int durationMs() const { return m_duration; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void place();
    QTimer *m_timer;
    int m_duration = 0;
};

// A write's answer: true when it was stored; otherwise its failure shows on the
// bar of the context's window (the detail to the log under `tag`).
template<typename T>
bool writeStored(QWidget *context, const char *tag, const QString &what, const DbResult<T> &result)
{
    if (result.ok())
        return true;
    if (context)
        MessageBar::ofWindow(context)->showWriteFailure(tag, what, result.error());
    else
        palvoLog(tag, what + QStringLiteral(" failed: ") + result.error().message);
    return false;
}
