/*
 * Keeps a dark flag as a dynamic property on a widget and finds it again by walking up the
 * parents, so the nearest flag decides.
 */
#include "icon_theme.h"

#include <QVariant>
#include <QWidget>

namespace {
constexpr char kDarkProperty[] = "palvoIconThemeDark";
}

void PalvoIconTheme::setDark(QWidget *subtreeRoot, bool dark)
{
    subtreeRoot->setProperty(kDarkProperty, dark);
    subtreeRoot->update();
}

void PalvoIconTheme::clear(QWidget *subtreeRoot)
{
    // An invalid QVariant removes the property, so of() walks on past this widget; storing false
    // would end the walk here.
    subtreeRoot->setProperty(kDarkProperty, QVariant());
    subtreeRoot->update();
}

bool PalvoIconTheme::of(const QWidget *widget)
{
    for (const QWidget *w = widget; w; w = w->parentWidget()) {
        const QVariant v = w->property(kDarkProperty);
        if (v.isValid())
            return v.toBool();
    }
    return false;
}
