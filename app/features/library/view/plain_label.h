#pragma once

#include <QLabel>

// A label that shows its text as typed: titles and names come from users.
inline QLabel *plainLabel(const QString &text, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    return label;
}
