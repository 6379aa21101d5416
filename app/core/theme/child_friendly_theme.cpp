/*
 * Derives the application's look from one seed colour and a set of fixed sizes. build() fills a
 * PalvoTheme in order: the colour scheme first, since the palette and the style sheet both read
 * it, then the sizes that the style sheet prints. It only returns a value; install() is what puts
 * the palette, base font and style sheet on the application.
 */
#include "child_friendly_theme.h"

#include "core/icons/shadow.h"

#include <QApplication>

namespace {

QFont font(int px, int weight)
{
    QFont f; // no family chosen: the platform default
    f.setPixelSize(px);
    f.setWeight(QFont::Weight(weight));
    return f;
}

} // namespace

ColorScheme ChildFriendlyTheme::schemeFromSeed(const QColor &seed)
{
    ColorScheme s;
    s.primary = withLightness(seed, 0.40);
    s.onPrimary = Qt::white;
    s.primaryContainer = withLightness(seed, 0.88);
    s.onPrimaryContainer = withLightness(seed, 0.12);
    s.surface = Qt::white;
    // The three neutral tones take only the hue from the seed; its saturation is replaced by 0.12,
    // 0.10 or 0.08, so they stay faintly tinted greys however vivid the seed is.
    s.onSurface = withLightness(QColor::fromHslF(seed.toHsl().hslHueF(), 0.12, 0.5), 0.11);
    s.onSurfaceVariant = withLightness(QColor::fromHslF(seed.toHsl().hslHueF(), 0.10, 0.5), 0.30);
    s.outline = withLightness(QColor::fromHslF(seed.toHsl().hslHueF(), 0.08, 0.5), 0.50);
    return s;
}

PalvoTheme ChildFriendlyTheme::build()
{
    PalvoTheme t;
    t.scheme = schemeFromSeed(PalvoColors::brandOrange);
    t.pageBackground = PalvoColors::page;
    t.appBarForeground = PalvoColors::ink;
    // These braces are filled by position, so they depend on the member order in the header: 24,
    // 20, 18, 16 and 18 px go to titleLarge, titleMedium, bodyLarge, bodyMedium and labelLarge.
    t.text = {font(24, 700), font(20, 600), font(18, 400), font(16, 400), font(18, 600), PalvoColors::ink};
    t.raisedButton = {QSize(80, 64), 20, font(18, 700)};
    t.iconButton = {QSize(56, 56), 32, 16};
    t.card = {2, 20};
    // Track height 12, thumb radius 16, elevations 1 and 6 when pressed, overlay radius 28.
    t.slider = {12, 16, 1, 6, 28};

    QPalette &p = t.palette;
    p.setColor(QPalette::Window, t.pageBackground);
    p.setColor(QPalette::WindowText, PalvoColors::ink);
    p.setColor(QPalette::Base, t.scheme.surface);
    p.setColor(QPalette::AlternateBase, t.scheme.primaryContainer);
    p.setColor(QPalette::Text, PalvoColors::ink);
    p.setColor(QPalette::Button, t.scheme.surface);
    p.setColor(QPalette::ButtonText, PalvoColors::ink);
    p.setColor(QPalette::Highlight, PalvoColors::brandOrange);
    p.setColor(QPalette::HighlightedText, Qt::white);
    p.setColor(QPalette::ToolTipBase, PalvoColors::ink);
    p.setColor(QPalette::ToolTipText, Qt::white);
    p.setColor(QPalette::PlaceholderText, t.scheme.onSurfaceVariant);

    // Fills a second template with its own %1, appended after the numbered one below.
    const QString ink = PalvoColors::ink.name();
    // Each arg() call replaces the lowest marker left, in all its places, so the calls must stay
    // in marker order; %4, %8 and %11 are used more than once. With a 12 px track and a thumb
    // radius of 16, the handle is 32 px wide, and its margin of -(16 - 6) = -10 px lets it stand
    // out 10 px above and below the groove. The slider is at least 2 * 28 = 56 px high.
    t.styleSheet = QStringLiteral(
                       "QPushButton { min-width: %1px; min-height: %2px; border-radius: %3px; font-size: 18px;"
                       " font-weight: 700; padding: 0 20px; background: %4; color: white; border: none; }"
                       "QPushButton:disabled { background: #E0D6C8; color: #9A8C7C; }"
                       "QPushButton[flat=\"true\"] { background: transparent; color: %4; min-width: 0; min-height: 40px; }"
                       "QToolButton { min-width: %5px; min-height: %6px; border-radius: %7px; border: none; }"
                       "QSlider:horizontal { min-height: %15px; }"
                       "QSlider::groove:horizontal { height: %8px; border-radius: %9px; background: %10; }"
                       "QSlider::sub-page:horizontal { height: %8px; border-radius: %9px; background: %11; }"
                       "QSlider::handle:horizontal { width: %12px; height: %12px; margin: -%13px 0; border-radius: %14px;"
                       " background: %11; }")
                       .arg(t.raisedButton.minimumSize.width())
                       .arg(t.raisedButton.minimumSize.height())
                       .arg(t.raisedButton.cornerRadius)
                       .arg(t.scheme.primary.name())
                       .arg(t.iconButton.minimumSize.width())
                       .arg(t.iconButton.minimumSize.height())
                       .arg(t.iconButton.cornerRadius)
                       .arg(t.slider.trackHeight)
                       .arg(t.slider.trackHeight / 2)
                       .arg(t.scheme.primaryContainer.name())
                       .arg(PalvoColors::brandOrange.name())
                       .arg(2 * t.slider.thumbRadius)
                       .arg(t.slider.thumbRadius - t.slider.trackHeight / 2)
                       .arg(t.slider.thumbRadius)
                       .arg(2 * t.slider.overlayRadius)
                   + QStringLiteral(" QLabel { color: %1; }").arg(ink);
    return t;
}

void ChildFriendlyTheme::install(QApplication &app, const PalvoTheme &theme)
{
    app.setPalette(theme.palette);
    // Starts from the application's current font, so its family and weight stay and only the size
    // changes.
    QFont base = app.font();
    base.setPixelSize(theme.text.bodyMedium.pixelSize());
    app.setFont(base);
    app.setStyleSheet(theme.styleSheet);
}
