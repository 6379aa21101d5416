#pragma once

#include <QColor>

#include <functional>

enum class HelpTopic;
class ElidedLabel;
class LabeledIconButtonRow;
class PalvoHeaderSurface;
class QHBoxLayout;
class QVBoxLayout;
class QWidget;
struct LibraryPageServices;

// The parts of a library page's header the page keeps.
struct LibraryHeader
{
    PalvoHeaderSurface *surface = nullptr;
    ElidedLabel *title = nullptr;
    QWidget *narrowActions = nullptr; // help and the edit lock
    QWidget *wideActions = nullptr;   // the page's own, then help, the locks and the account chip

    // The surface in `tint`, the title on it in the ink that reads there.
    void show(const QColor &tint, const QString &titleText) const;
    // The narrow actions alone, or the wide ones alone.
    void setNarrow(bool narrow) const;
};

// Fills `row` of `bar` after the page's leading controls: the title with the sync
// mark, then the narrow and the wide actions. `wideLead` puts the page's own wide
// actions first and returns the button that gives up its label before the title
// does. The bar goes on a tinted header surface at the end of `column`, the sync
// strip below it.
LibraryHeader addLibraryHeader(const LibraryPageServices &services, HelpTopic help, QWidget *bar, QHBoxLayout *row,
                               const std::function<LabeledIconButtonRow *(QHBoxLayout *wide, QWidget *actions)> &wideLead,
                               const QColor &tint, QVBoxLayout *column, QWidget *page);
