#pragma once

#include <QLabel>
#include <QStringList>

// The lines `text` takes at `width` in `font`: each paragraph (a line feed
// starts one) in at most `maxLines`, broken at word boundaries (inside a word
// longer than the width anywhere), its last line taking the rest cut with "…".
// With `maxLines` 1, the whole text on one line.
QStringList elidedLines(const QString &text, const QFont &font, int width, int maxLines);

// Plain text cut with an ellipsis at whatever width the layout gives it, in at
// most `maxLines` lines a paragraph (see elidedLines); the whole text is its tooltip. Titles
// and names come from users: one word may be longer than any row.
class ElidedLabel : public QLabel
{
    Q_OBJECT
public:
    explicit ElidedLabel(QWidget *parent = nullptr, int maxLines = 1);
    void setFullText(const QString &text);
    QString fullText() const { return m_full; }
    int maxLines() const { return m_maxLines; }
    static constexpr int kComfortableLineLetters = 40;
    // One line: wide enough for the whole text. More: at most a comfortable
    // line's width. At a pinch its first letter and "…".
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return m_maxLines > 1; }
    int heightForWidth(int width) const override;

protected:
    void resizeEvent(QResizeEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void elide();
    int fullWidth() const;
    int textHeight(const QStringList &lines) const; // with the margins
    QString m_full;
    int m_maxLines;
};
