#pragma once

#include <QColor>
#include <QFont>
#include <QLabel>

#include <optional>

// How a label from makeLabel looks. The defaults give plain, wrapped text (titles
// and names come from users); a field left at its default leaves the label's own.
struct LabelLook
{
    const char *name = nullptr; // object name, for style sheets and tests
    QString style{};            // style sheet
    bool wrap = true;
    Qt::TextFormat format = Qt::PlainText;
    Qt::Alignment align = {};
    double points = 0; // font size; 0 keeps the inherited size
    std::optional<QFont::Weight> weight{};
    QColor color{};                       // text colour through the palette
    Qt::TextInteractionFlags select = {}; // e.g. Qt::TextSelectableByMouse
};

// The one way views make a styled text label: makeLabel(card, text, {.name = "title"}).
QLabel *makeLabel(QWidget *parent, const QString &text = {}, const LabelLook &look = {});
