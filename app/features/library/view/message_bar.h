#pragma once

#include <QLabel>

class QTimer;

// A short message along the bottom of a page; a new one replaces the last.
class MessageBar : public QLabel
{
    Q_OBJECT
public:
    static constexpr int kDefaultMs = 4000;
    explicit MessageBar(QWidget *page);
    void showMessage(const QString &text, int durationMs = kDefaultMs);
    int durationMs() const { return m_duration; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void place();
    QTimer *m_timer;
    int m_duration = 0;
};
