#pragma once

#include "core/labels/label.h"
#include "l10n/locale_tag.h"

#include <QColor>
#include <QFont>
#include <QList>
#include <QPointer>
#include <QRectF>
#include <QWidget>

#include <optional>

class AppLocalizations;
class LocaleController;
class RubyModeState;
class AdultModeState;
class QPainter;

// The parts of a text style a label may set; what is absent comes from the
// widget's own font and palette, the size from a 14 pt default.
struct LabelTextStyle
{
    std::optional<qreal> fontSize; // points
    std::optional<QFont::Weight> weight;
    std::optional<QColor> color;
};

// What a label block draws: lines of text, each with the reading above it or none.
struct RubyLayout
{
    struct Line
    {
        QString reading; // empty: no reading above this line
        QString text;
    };
    QList<Line> lines;
    bool ruby = false;     // drawn as reading/kanji pairs
    qreal textSize = 14;   // points
    qreal readingSize = 0; // points; ruby only

    static constexpr qreal kDefaultSize = 14;
    static constexpr qreal kReadingScale = 0.55;
    static constexpr qreal kReadingLineHeight = 1.0;
    static constexpr qreal kTextLineHeight = 1.05;
};

// The lines of a label: for Japanese by the mode, else `otherText` (the label's
// text in the interface language) as one text.
RubyLayout layoutLabel(const Label &label, RubyMode mode, bool japanese, const QString &otherText,
                       std::optional<qreal> fontSize);

// Draws one label in the interface language of its view tree: in Japanese with
// the reading small above the kanji when the mode asks for it. UI thread.
class RubyTextBlock : public QWidget
{
    Q_OBJECT
public:
    RubyTextBlock(const Label &label, RubyMode mode, std::optional<LabelTextStyle> style = std::nullopt,
                  QWidget *parent = nullptr);

    const Label &label() const { return m_label; }
    RubyMode mode() const { return m_mode; }
    void setMode(RubyMode mode);

    const RubyLayout &rubyLayout() const { return m_layout; }
    // Where each line's reading (empty rect: none) and text are drawn.
    struct Placement
    {
        QRectF reading;
        QRectF text;
    };
    QList<Placement> placements() const;
    QFont textFont() const;
    QFont readingFont() const;

    // Reads the texts again (language or mode changed).
    void refresh();
    // Draws the block as paintEvent does, with box standing for the widget's rect.
    void paintAt(QPainter &painter, const QRectF &box) const;

    // Given less than its width, each line ends in an ellipsis instead of
    // asking for the whole width (the least width is then the ellipsis's).
    void setElided(bool elided);
    bool isElided() const { return m_elided; }
    // The lines' texts as drawn at the current width.
    QStringList shownTexts() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void changeEvent(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    struct Metrics
    {
        QList<Placement> placements;
        QSizeF size;
    };
    Metrics measure() const;

    Label m_label;
    QString (AppLocalizations::*m_member)() const; // the label's catalogue text, or null
    RubyMode m_mode;
    std::optional<LabelTextStyle> m_style;
    RubyLayout m_layout;
    bool m_elided = false;
    QPointer<const LocaleController> m_localizations; // of the view tree, found on first use
};

// The label that screens and shared buttons use: follows the view tree's ruby
// mode and adult mode (kanji only while adult mode is on) and redraws as soon as
// either changes.
class RubyLabel : public RubyTextBlock
{
    Q_OBJECT
public:
    explicit RubyLabel(const Label &label, std::optional<LabelTextStyle> style = std::nullopt,
                       QWidget *parent = nullptr);

protected:
    bool event(QEvent *event) override;

private:
    void bindModes();
    void modesChanged();

    QPointer<RubyModeState> m_rubyMode;
    QPointer<AdultModeState> m_adultMode;
};
