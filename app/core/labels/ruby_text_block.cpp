/*
 * Lays out, measures and paints a label, with small readings above the kanji where the mode asks
 * for them. refresh resolves the language and text into m_layout; measure turns that layout into
 * rectangles, which both the size hints and paintAt use, so size and drawing agree. A change of
 * mode, language, font or parent leads back to refresh. RubyLabel adds the link to the shared mode
 * states of its view tree and feeds their combined mode into setMode.
 */
#include "core/labels/ruby_text_block.h"

#include "core/i18n/l10n.h"
#include "core/i18n/locale_controller.h"
#include "core/labels/label_modes.h"
#include "core/labels/label_text.h"

#include <QEvent>
#include <QFontMetricsF>
#include <QPainter>

#include <cmath>

// otherText is used only when japanese is false, and is then shown whatever the mode. Each
// resulting line pairs a reading, possibly empty, with its text.
RubyLayout layoutLabel(const Label &label, RubyMode mode, bool japanese, const QString &otherText,
                       std::optional<qreal> fontSize)
{
    RubyLayout out;
    out.textSize = fontSize.value_or(RubyLayout::kDefaultSize);
    auto plain = [&out](const QString &text) {
        if (!text.contains(u'\n'))
            out.lines.append({QString(), text});
        else
            for (const QString &line : text.split(u'\n'))
                out.lines.append({QString(), line});
        return out;
    };
    if (!japanese)
        return plain(otherText);
    // A label whose reading equals its kanji, such as lblRest, would only print the same text
    // twice, so it is laid out plain.
    if (mode != RubyMode::kanjiWithRuby || label.kanji == label.reading)
        return plain(label.resolve(mode));

    out.ruby = true;
    out.readingSize = out.textSize * RubyLayout::kReadingScale;
    const QStringList kanji = label.kanji.toString().split(u'\n');
    const QStringList reading = label.reading.toString().split(u'\n');
    for (qsizetype i = 0; i < kanji.size(); ++i) {
        // A missing reading line leaves its kanji bare; extra ones are ignored.
        const QString r = i < reading.size() ? reading[i] : QString();
        out.lines.append({r == kanji[i] ? QString() : r, kanji[i]});
    }
    return out;
}

// The member is looked up once, since the key does not change, and is reused by each refresh.
RubyTextBlock::RubyTextBlock(const Label &label, RubyMode mode, std::optional<LabelTextStyle> style,
                             QWidget *parent)
    : QWidget(parent), m_label(label), m_member(labelMember(label.key)), m_mode(mode), m_style(std::move(style))
{
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    refresh();
}

void RubyTextBlock::setMode(RubyMode mode)
{
    if (mode == m_mode)
        return;
    m_mode = mode;
    refresh();
}

void RubyTextBlock::refresh()
{
    // The controller is kept after the first successful lookup; while none is found, each refresh
    // tries again.
    if (!m_localizations)
        m_localizations = localizationsOf(this);
    const LocaleController *c = m_localizations;
    const AppLocaleTag fallback = c ? AppLocaleTag() : viewLocale(this);
    const AppLocaleTag &locale = c ? c->state().resolved.locale : fallback;
    const bool japanese = locale.language.compare(u"ja", Qt::CaseInsensitive) == 0;
    const QString other =
        japanese ? QString() : resolveLabelText(c ? &c->catalogue() : nullptr, locale, m_label, m_member, m_mode);
    m_layout = layoutLabel(m_label, m_mode, japanese, other, m_style ? m_style->fontSize : std::nullopt);
    // The new text may need another size, so the parent layout is told as well as the painter.
    updateGeometry();
    update();
}

// Family and other traits come from the widget's font, but its size is always replaced by the
// layout's; the weight only if the style sets one.
QFont RubyTextBlock::textFont() const
{
    QFont f = font();
    f.setPointSizeF(m_layout.textSize);
    if (m_style && m_style->weight)
        f.setWeight(*m_style->weight);
    return f;
}

QFont RubyTextBlock::readingFont() const
{
    QFont f = textFont();
    if (m_layout.ruby)
        f.setPointSizeF(m_layout.readingSize);
    return f;
}

RubyTextBlock::Metrics RubyTextBlock::measure() const
{
    const QFontMetricsF textMetrics(textFont(), this);
    const QFontMetricsF readingMetrics(readingFont(), this);
    // Font sizes are in points and the line boxes in pixels: at 96 dpi, 12 pt becomes 16 px before
    // the line height factor.
    const qreal toPixels = logicalDpiY() / 72.0;
    // Ruby pairs use fixed line boxes so the reading sits close to its kanji.
    const qreal textLine = m_layout.ruby ? m_layout.textSize * toPixels * RubyLayout::kTextLineHeight
                                         : textMetrics.height();
    const qreal readingLine = m_layout.readingSize * toPixels * RubyLayout::kReadingLineHeight;

    Metrics m;
    qreal width = 0;
    // The widest text or reading must be known first, because every rectangle spans the full block
    // width so that centring lines up.
    for (const RubyLayout::Line &line : m_layout.lines) {
        width = std::max(width, textMetrics.horizontalAdvance(line.text));
        if (!line.reading.isEmpty())
            width = std::max(width, readingMetrics.horizontalAdvance(line.reading));
    }
    qreal y = 0;
    // Adds exactly one placement per line, in order; paintAt relies on the shared index.
    for (const RubyLayout::Line &line : m_layout.lines) {
        Placement p;
        if (!line.reading.isEmpty()) {
            p.reading = QRectF(0, y, width, readingLine);
            y += readingLine;
        }
        p.text = QRectF(0, y, width, textLine);
        y += textLine;
        m.placements.append(p);
    }
    m.size = QSizeF(width, y);
    return m;
}

QList<RubyTextBlock::Placement> RubyTextBlock::placements() const
{
    return measure().placements;
}

void RubyTextBlock::setElided(bool elided)
{
    m_elided = elided;
    updateGeometry();
    update();
}

QSize RubyTextBlock::minimumSizeHint() const
{
    const QSize hint = sizeHint();
    if (!m_elided)
        return hint;
    // An elided label may shrink to a lone ellipsis, but a text narrower than that keeps its own
    // width. The height never shrinks.
    const int ellipsis = int(std::ceil(QFontMetricsF(textFont(), this).horizontalAdvance(QStringLiteral("…"))));
    return {std::min(hint.width(), ellipsis), hint.height()};
}

// Leaves out the readings. It cuts to the widget's width, which is also the box that paintEvent
// passes on.
QStringList RubyTextBlock::shownTexts() const
{
    QStringList out;
    const QFontMetricsF metrics(textFont(), this);
    for (const RubyLayout::Line &line : m_layout.lines)
        out << (m_elided ? metrics.elidedText(line.text, Qt::ElideRight, width()) : line.text);
    return out;
}

QSize RubyTextBlock::sizeHint() const
{
    const QSizeF s = measure().size;
    // Rounded up, since a block of 40.2 px in a 40 px widget would already count as too wide and
    // be elided.
    return QSize(int(std::ceil(s.width())), int(std::ceil(s.height())));
}

void RubyTextBlock::changeEvent(QEvent *event)
{
    // The cached controller must be dropped before refresh, or the label would keep the language
    // of its former tree.
    if (event->type() == QEvent::ParentChange)
        m_localizations = nullptr; // another view tree
    if (event->type() == QEvent::LanguageChange || event->type() == QEvent::FontChange
        || event->type() == QEvent::ParentChange)
        refresh();
    QWidget::changeEvent(event);
}

void RubyTextBlock::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    paintAt(painter, QRectF(rect()));
}

void RubyTextBlock::paintAt(QPainter &painter, const QRectF &box) const
{
    painter.save();
    painter.setPen(m_style && m_style->color ? *m_style->color : palette().color(QPalette::WindowText));
    const Metrics m = measure();
    // Centre the block horizontally in whatever width the layout gives us.
    const bool cut = m_elided && box.width() < m.size.width();
    // A block of 60 in a box of 100 starts 20 in. Without eliding, a block wider than the box
    // spills over equally on both sides; a cut one starts at the left edge so its beginning stays
    // visible.
    const qreal dx = cut ? box.left() : box.left() + (box.width() - m.size.width()) / 2;
    // Applied line by line with that line's own font, so a short line may stay whole while a
    // longer one is cut.
    const auto fitted = [&](QRectF r, const QString &text, const QFont &font) {
        if (!cut)
            return std::pair{r, text};
        r.setWidth(box.width());
        return std::pair{r, QFontMetricsF(font, this).elidedText(text, Qt::ElideRight, box.width())};
    };
    for (qsizetype i = 0; i < m_layout.lines.size(); ++i) {
        const RubyLayout::Line &line = m_layout.lines[i];
        const Placement &p = m.placements[i];
        if (!line.reading.isEmpty()) {
            painter.setFont(readingFont());
            const auto [r, text] = fitted(p.reading.translated(dx, box.top()), line.reading, readingFont());
            painter.drawText(r, Qt::AlignCenter | Qt::TextDontClip, text);
        }
        painter.setFont(textFont());
        const auto [r, text] = fitted(p.text.translated(dx, box.top()), line.text, textFont());
        painter.drawText(r, (cut ? Qt::AlignLeft | Qt::AlignVCenter : Qt::AlignCenter) | Qt::TextDontClip, text);
    }
    painter.restore();
}

RubyLabel::RubyLabel(const Label &label, std::optional<LabelTextStyle> style, QWidget *parent)
    : RubyTextBlock(label, RubyMode::kanjiWithRuby, std::move(style), parent)
{
    bindModes();
}

bool RubyLabel::event(QEvent *event)
{
    // The states come from the view tree, which is known once the label is in it.
    if (event->type() == QEvent::ParentChange || event->type() == QEvent::Polish || event->type() == QEvent::Show)
        bindModes();
    return RubyTextBlock::event(event);
}

void RubyLabel::bindModes()
{
    RubyModeState *ruby = rubyModeOf(this);
    AdultModeState *adult = adultModeOf(this);
    if (ruby != m_rubyMode) {
        // Without this the former state would go on changing the label after a move to another
        // tree.
        if (m_rubyMode)
            disconnect(m_rubyMode, nullptr, this, nullptr);
        m_rubyMode = ruby;
        if (ruby)
            connect(ruby, &RubyModeState::changed, this, &RubyLabel::modesChanged);
    }
    if (adult != m_adultMode) {
        if (m_adultMode)
            disconnect(m_adultMode, nullptr, this, nullptr);
        m_adultMode = adult;
        if (adult)
            connect(adult, &AdultModeState::changed, this, &RubyLabel::modesChanged);
    }
    modesChanged();
    // Needed besides modesChanged, because setMode returns early when the mode is the same.
    refresh(); // built outside the tree, the label has not read its language yet
}

// Ignores the signal's value and reads both states, since either one alone does not decide the
// mode.
void RubyLabel::modesChanged() { setMode(shownRubyMode(m_rubyMode, m_adultMode)); }
