#pragma once

#include "core/icons/palvo_icon.h"
#include "core/labels/label.h"

#include <QColor>
#include <QDialog>
#include <QList>
#include <QPointer>
#include <QVariant>
#include <QVariantAnimation>
#include <QWidget>

#include <functional>
#include <optional>

class ModalBarrier;
class QScrollArea;

// A form dialog (profile or playlist creation) that tightens its spacing on short
// windows: compact when the height left above the on-screen keyboard is below 480.
class AdaptiveFormDialog : public QDialog
{
    Q_OBJECT
public:
    AdaptiveFormDialog(QWidget *title, QWidget *content, const QList<QWidget *> &actions, double maxWidth,
                       QWidget *parent = nullptr);

    static bool isCompact(double windowHeight, double bottomInset);
    QMargins outerInsets() const;
    bool compact() const;
    // The on-screen keyboard's height over the window (none on the desktop).
    void setBottomInset(double inset);
    double maxWidth() const { return m_maxWidth; }
    QScrollArea *body() const { return m_body; }

private:
    void relayout();
    double m_maxWidth;
    double m_bottomInset = 0;
    QScrollArea *m_body;
};

// Where an anchored panel goes in a W x H window.
struct AnchoredPanelPlacement
{
    bool centredDialog = false; // narrow window
    double left = 0;
    double width = 0;
    std::optional<double> top;    // opening downwards
    std::optional<double> bottom; // opening upwards: distance from the window's bottom
    double maxHeight = 0;
    QRect rectFor(QSize window, double contentHeight) const;
};
AnchoredPanelPlacement placeAnchoredPanel(const QRectF &anchor, QSizeF window, double desiredWidth);

// Opens a panel next to the button that asked for it (a centred dialog on narrow
// windows) over a 26 % black barrier; done gets the panel's result, or a null
// value when dismissed. With no measurable anchor done runs at once with null.
using PanelBuilder = std::function<QWidget *(std::function<void(const QVariant &)> close, double maxHeight)>;
ModalBarrier *showAnchoredPanel(QWidget *anchor, const PanelBuilder &builder,
                                std::function<void(const QVariant &)> done, double desiredWidth = 330);

// The white, rounded, raised surface of an anchored panel; scrolls past maxHeight.
// Its box follows the content's height and eases to a new one over 200 ms
// (at once while motion is off), so a panel that grows or shrinks does not jump.
class AnchoredPanelSurface : public QWidget
{
    Q_OBJECT
public:
    static constexpr int kShapeMs = 200;

    AnchoredPanelSurface(QWidget *child, double maxHeight, QWidget *parent = nullptr);
    QScrollArea *scrollArea() const { return m_scroll; }
    // The content's own height within maxHeight: where the box settles.
    int naturalHeight() const;
    QVariantAnimation *shapeAnimation() { return &m_shape; }
    QSize sizeHint() const override;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void showEvent(QShowEvent *) override;
    void paintEvent(QPaintEvent *) override;

private:
    void follow();

    QScrollArea *m_scroll;
    double m_maxHeight;
    std::optional<double> m_height; // the box's height while shown
    QVariantAnimation m_shape;
};

// The page-header background: light, dark or tinted with a colour.
class PalvoHeaderSurface : public QWidget
{
    Q_OBJECT
public:
    enum class StatusBarStyle { dark, light }; // dark: dark icons on a light header

    PalvoHeaderSurface(bool dark, std::optional<QColor> tint = std::nullopt, QWidget *child = nullptr,
                       QWidget *parent = nullptr);

    static StatusBarStyle overlayFor(const QColor &color);
    static QColor inkOn(const QColor &color);
    static QColor lift(const QColor &color);
    static QColor sink(const QColor &color);

    struct Look
    {
        QColor gradientTop, gradientBottom, border;
        int borderWidth;
        bool dropShadow, glow;
        QColor highlight;
    };
    Look look() const;
    void setTint(std::optional<QColor> tint);

protected:
    void paintEvent(QPaintEvent *) override;

private:
    bool m_dark;
    std::optional<QColor> m_tint;
};

// The pill naming the current place (the settings page's app bar).
class PalvoPlaceChip : public QWidget
{
    Q_OBJECT
public:
    PalvoPlaceChip(const QColor &color, PalvoIcon icon, const Label &label, QWidget *parent = nullptr);
    QColor labelColor() const;

protected:
    void paintEvent(QPaintEvent *) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    QColor m_color;
    PalvoIcon m_icon;
};

// A painted white mark in a size x size square.
class SquareMark : public QWidget
{
    Q_OBJECT
public:
    using Painter = void (*)(QPainter &, const QRectF &);
    SquareMark(double size, Painter paint, QWidget *parent);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *) override;

private:
    double m_size;
    Painter m_paint;
};

// The white cross of profile cards.
class PalvoCloseMark : public SquareMark
{
    Q_OBJECT
public:
    explicit PalvoCloseMark(double size, QWidget *parent = nullptr) : SquareMark(size, &paint, parent) {}
    static void paint(QPainter &painter, const QRectF &box);
};

// The product's initial letter in white round strokes.
class PalvoPGlyph : public SquareMark
{
    Q_OBJECT
public:
    explicit PalvoPGlyph(double size, QWidget *parent = nullptr) : SquareMark(size, &paint, parent) {}
    static void paint(QPainter &painter, const QRectF &box);
};
