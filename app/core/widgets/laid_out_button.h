#pragma once

#include <QLayout>
#include <QPushButton>

// A push button whose look is a layout of child widgets (an icon and a wrapped or
// reading-aid text): it asks for the room its layout needs, which a plain push
// button, measuring only its own text, does not. Give it a layout after making it.
class LaidOutButton : public QPushButton
{
public:
    using QPushButton::QPushButton;

    QSize sizeHint() const override { return layout() ? layout()->sizeHint() : QPushButton::sizeHint(); }
    QSize minimumSizeHint() const override
    {
        return layout() ? layout()->minimumSize() : QPushButton::minimumSizeHint();
    }
    bool hasHeightForWidth() const override { return layout() ? layout()->hasHeightForWidth() : false; }
    int heightForWidth(int width) const override
    {
        return layout() && layout()->hasHeightForWidth() ? layout()->totalHeightForWidth(width)
                                                         : QPushButton::heightForWidth(width);
    }
};
