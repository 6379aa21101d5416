#include "elided_label.h"

#include <QEvent>
#include <QFontMetricsF>
#include <QRegularExpression>
#include <QTextLayout>
#include <QtMath>

#include <algorithm>

namespace {

// Measured as a size hint is: a text given its hint shows whole, where the
// rounded advance alone would cut its last letters.
bool fits(const QString &text, const QFont &font, int width)
{
    return qCeil(QFontMetricsF(font).horizontalAdvance(text)) <= width;
}

// Qt's elision measures glyph boxes; with fallback fonts (Japanese, emoji) the
// advance drawn can run past the width, so it is asked again with less room.
QString elided(const QString &text, const QFont &font, int width)
{
    const QFontMetrics metrics(font);
    QString out = metrics.elidedText(text, Qt::ElideRight, width);
    for (int room = width; room > 0 && !fits(out, font, width);) {
        room -= std::max(1, qCeil(QFontMetricsF(font).horizontalAdvance(out)) - width);
        out = metrics.elidedText(text, Qt::ElideRight, std::max(0, room));
    }
    return out;
}

// Where each line of one paragraph starts at `width`: broken at word
// boundaries or, inside a word wider than that, anywhere.
QList<int> lineStarts(const QString &text, const QFont &font, int width)
{
    QList<int> starts;
    QTextLayout layout(text, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(width);
        starts << line.textStart();
    }
    layout.endLayout();
    return starts;
}

QStringList paragraphLines(const QString &text, const QFont &font, int width, int maxLines)
{
    if (text.isEmpty() || fits(text, font, width))
        return {text};
    const QList<int> starts = lineStarts(text, font, width);
    QStringList lines;
    for (qsizetype i = 0; i < starts.size(); ++i) {
        if (i + 1 == maxLines) { // the last line shown takes the rest
            lines << elided(text.mid(starts[i]).simplified(), font, width);
            break;
        }
        const qsizetype end = i + 1 < starts.size() ? starts[i + 1] : text.size();
        lines << text.mid(starts[i], end - starts[i]).trimmed();
    }
    return lines;
}

// Whether the label's own word wrap shows the text whole in its lines: no word
// wider than a line, no paragraph longer than `maxLines`.
bool wrapsWhole(const QString &text, const QFont &font, int width, int maxLines)
{
    for (const QString &paragraph : text.split(QLatin1Char('\n'))) {
        const QStringList words = paragraph.split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts);
        if (!std::all_of(words.begin(), words.end(), [&](const QString &w) { return fits(w, font, width); })
            || lineStarts(paragraph, font, width).size() > maxLines)
            return false;
    }
    return true;
}

} // namespace

QStringList elidedLines(const QString &text, const QFont &font, int width, int maxLines)
{
    width = std::max(0, width);
    if (maxLines <= 1)
        return {fits(text, font, width) ? text : elided(text, font, width)};
    QStringList lines;
    for (const QString &paragraph : text.split(QLatin1Char('\n')))
        lines << paragraphLines(paragraph, font, width, maxLines);
    return lines;
}

ElidedLabel::ElidedLabel(QWidget *parent, int maxLines) : QLabel(parent), m_maxLines(std::max(1, maxLines))
{
    setTextFormat(Qt::PlainText);
    setWordWrap(false);
    if (m_maxLines > 1) {
        QSizePolicy p = sizePolicy();
        p.setHeightForWidth(true);
        setSizePolicy(p);
    }
}

void ElidedLabel::setFullText(const QString &text)
{
    m_full = text;
    setToolTip(text);
    updateGeometry();
    elide();
}

QSize ElidedLabel::sizeHint() const
{
    const QMargins m = contentsMargins();
    const int sides = m.left() + m.right() + 2 * margin();
    if (m_maxLines <= 1)
        return {fullWidth() + sides, QLabel::sizeHint().height()};
    // As a wrapped label asks: no wider than a comfortable line, as high as its
    // lines are there. A window sized by its hint then has the height it needs.
    const int width = std::min(fullWidth(), kComfortableLineLetters * fontMetrics().averageCharWidth()) + sides;
    return {width, heightForWidth(width)};
}

// At the least its first letter and the ellipsis, never the ellipsis alone.
QSize ElidedLabel::minimumSizeHint() const
{
    const int first = !m_full.isEmpty() && m_full.front().isHighSurrogate() ? 2 : 1;
    const QString least = m_full.isEmpty() ? QString() : m_full.left(first) + QChar(0x2026);
    const QMargins m = contentsMargins();
    return {fontMetrics().horizontalAdvance(least) + 2 + m.left() + m.right() + 2 * margin(),
            m_maxLines > 1 ? textHeight({least}) : QLabel::minimumSizeHint().height()};
}

int ElidedLabel::heightForWidth(int width) const
{
    const QMargins m = contentsMargins();
    const int room = width - m.left() - m.right() - 2 * margin();
    return textHeight(elidedLines(m_full, font(), room, m_maxLines));
}

void ElidedLabel::resizeEvent(QResizeEvent *event)
{
    QLabel::resizeEvent(event);
    elide();
}

void ElidedLabel::changeEvent(QEvent *event)
{
    QLabel::changeEvent(event);
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange)
        elide();
}

void ElidedLabel::elide()
{
    const int room = std::max(0, contentsRect().width() - 2 * margin());
    // Uncut, the text stays as typed, wrapped by the label itself.
    const bool whole = m_maxLines > 1 && wrapsWhole(m_full, font(), room, m_maxLines);
    setWordWrap(whole);
    setText(whole ? m_full : elidedLines(m_full, font(), room, m_maxLines).join(QLatin1Char('\n')));
}

int ElidedLabel::fullWidth() const
{
    int widest = 0;
    for (const QString &paragraph : m_maxLines > 1 ? m_full.split(QLatin1Char('\n')) : QStringList{m_full})
        widest = std::max(widest, qCeil(QFontMetricsF(font()).horizontalAdvance(paragraph)));
    return widest;
}

// As the label draws them.
int ElidedLabel::textHeight(const QStringList &lines) const
{
    const QMargins m = contentsMargins();
    const QRect drawn = fontMetrics().boundingRect(QRect(0, 0, 1 << 20, 1 << 20), Qt::AlignLeft | Qt::AlignTop,
                                                   lines.join(QLatin1Char('\n')));
    return drawn.height() + m.top() + m.bottom() + 2 * margin();
}
