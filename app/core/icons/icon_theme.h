#pragma once

class QWidget;

// Marks a subtree as dark so its icons use the dark variants. The flag sits on an
// ancestor widget and is read at paint time, so changing it only needs a repaint.
class PalvoIconTheme
{
public:
    static void setDark(QWidget *subtreeRoot, bool dark);
    static void clear(QWidget *subtreeRoot);
    // The flag of the nearest marked ancestor (the widget itself included); false when none.
    static bool of(const QWidget *widget);
};
