#pragma once

#include <QWidget>

// A layer that covers its parent page, stays above the page's other children and
// lets every pointer event through to what lies below.
class PageOverlayLayer : public QWidget
{
    Q_OBJECT
public:
    explicit PageOverlayLayer(QWidget *page);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
};
