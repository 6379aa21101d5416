#pragma once

#include "features/sync/view/sync_status_panel.h"

#include <QWidget>

class QLabel;
class QProgressBar;

// The strip above a page's content while transfers run; its close button
// hides it for the rest of this run of transfers. A tap opens the status panel.
class SyncStatusBar : public QWidget
{
    Q_OBJECT
public:
    explicit SyncStatusBar(const SyncViewServices &services, QWidget *parent = nullptr);

    bool isDismissed() const { return m_dismissed; }
    QString labelText() const;
    void dismiss();

protected:
    void mouseReleaseEvent(QMouseEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void refresh();

    SyncViewServices m_services;
    bool m_dismissed = false;
    QLabel *m_label;
    QProgressBar *m_progress;
};
