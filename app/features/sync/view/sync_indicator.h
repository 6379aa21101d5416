#pragma once

#include "core/icons/palvo_icon.h"
#include "features/sync/view/sync_status_panel.h"

#include <QColor>
#include <QWidget>

#include <optional>

class ProgressSpinner;

// The header's sync mark: a progress ring while a tick runs, else an icon for
// what waits; a tap opens the status panel.
class SyncIndicator : public QWidget
{
    Q_OBJECT
public:
    explicit SyncIndicator(const SyncViewServices &services, QWidget *parent = nullptr);

    // None while the ring shows.
    std::optional<PalvoIcon> icon() const;
    QColor ringColor() const;
    QSize sizeHint() const override { return {28, 28}; }

protected:
    void paintEvent(QPaintEvent *) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void refresh();

    SyncViewServices m_services;
    ProgressSpinner *m_turning; // the ring while the ratio is unknown
};
