#pragma once

#include <QColor>
#include <QFont>
#include <QPalette>
#include <QSize>
#include <QString>

class QApplication;

// The font at a size and weight, in its family and other traits.
inline QFont sizedFont(QFont font, double points, QFont::Weight weight)
{
    font.setPointSizeF(points);
    font.setWeight(weight);
    return font;
}

namespace PalvoColors {
inline const QColor brandOrange = QColor::fromRgba(0xFFFF9C2A);
inline const QColor page = QColor::fromRgba(0xFFFFF6E8);
inline const QColor pageDark = QColor::fromRgba(0xFF241C14);
inline const QColor ink = QColor::fromRgba(0xFF4A3A2A);
}

// Colours derived from the seed.
struct ColorScheme
{
    QColor primary, onPrimary, primaryContainer, onPrimaryContainer;
    QColor surface, onSurface, onSurfaceVariant, outline;
};

struct PalvoTheme
{
    ColorScheme scheme;
    QPalette palette;
    QColor pageBackground;
    QColor appBarForeground;
    struct TextRoles
    {
        QFont titleLarge, titleMedium, bodyLarge, bodyMedium, labelLarge;
        QColor color;
    } text;
    struct Button
    {
        QSize minimumSize;
        double cornerRadius;
        QFont label;
    } raisedButton;
    struct IconButton
    {
        QSize minimumSize;
        int iconSize;
        double cornerRadius;
    } iconButton;
    struct Card
    {
        int elevation;
        double cornerRadius;
    } card;
    struct Slider
    {
        int trackHeight, thumbRadius, thumbElevation, thumbPressedElevation, overlayRadius;
    } slider;
    QString styleSheet; // the widget rules that carry the sizes above
};

// The application's child-friendly look: large touch targets, warm colours.
class ChildFriendlyTheme
{
public:
    static PalvoTheme build();
    static ColorScheme schemeFromSeed(const QColor &seed);
    // Installs palette, fonts and style rules on the application.
    static void install(QApplication &app, const PalvoTheme &theme = build());
};
