#pragma once

#include <QLabel>

// One line of plain text cut with an ellipsis at whatever width the layout
// gives it; the whole text is its tooltip.
class ElidedLabel : public QLabel
{
    Q_OBJECT
public:
    explicit ElidedLabel(QWidget *parent = nullptr);
    void setFullText(const QString &text);
    QString fullText() const { return m_full; }
    // Wide enough for the whole text; at a pinch its first letter and "…".
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void elide();
    int fullWidth() const;
    QString m_full;
};
