/*
 * Builds a QLabel owned by its parent and applies the look field by field, skipping the setters
 * for unset optional fields so that Qt's or the parent's values remain.
 */
#include "core/widgets/make_label.h"

QLabel *makeLabel(QWidget *parent, const QString &text, const LabelLook &look)
{
    auto *label = new QLabel(text, parent);
    if (look.name)
        label->setObjectName(QLatin1String(look.name));
    label->setTextFormat(look.format);
    label->setWordWrap(look.wrap);
    if (look.align)
        label->setAlignment(look.align);
    if (look.points > 0 || look.weight) {
        // Edits a copy of the label's current font, so setting just the size keeps the weight, and
        // the reverse.
        QFont font = label->font();
        if (look.points > 0)
            font.setPointSizeF(look.points);
        if (look.weight)
            font.setWeight(*look.weight);
        label->setFont(font);
    }
    if (look.color.isValid()) {
        QPalette palette = label->palette();
        palette.setColor(QPalette::WindowText, look.color);
        label->setPalette(palette);
    }
    if (!look.style.isEmpty())
        label->setStyleSheet(look.style);
    if (look.select)
        label->setTextInteractionFlags(look.select);
    return label;
}
