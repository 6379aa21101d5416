/*
 * Lays out equal tiles row by row, with everything derived from the width: the column count gives
 * the tile size, which gives the slots and the total height. slotRect() and slotAt() must keep
 * using the same step of tile plus gap, or drops miss their slots.
 */
#include "playlist_grid.h"

#include <algorithm>
#include <cmath>

PlaylistGridView::PlaylistGridView(double aspect, QWidget *parent) : ReorderableView(parent), m_aspect(aspect)
{
    QSizePolicy p(QSizePolicy::Preferred, QSizePolicy::Preferred);
    p.setHeightForWidth(true);
    setSizePolicy(p);
}

int PlaylistGridView::columnsFor(int width) const
{
    const int inner = width - 2 * kGap;
    // Rounding up keeps tiles within the maximum: width 724 gives 708 / 236 = 3 columns of 220 px,
    // 725 gives 4 of 161 px.
    return std::max(1, int(std::ceil(double(inner + kGap) / (kMaxTileWidth + kGap))));
}

QSize PlaylistGridView::tileSize(int width) const
{
    const int c = columnsFor(width);
    const int w = std::max(1, (width - 2 * kGap - (c - 1) * kGap) / c);
    return QSize(w, int(std::lround(w / m_aspect)));
}

QRect PlaylistGridView::slotRect(int index, int) const
{
    const int c = columnsFor(width());
    const QSize tile = tileSize(width());
    return QRect(QPoint(kGap + (index % c) * (tile.width() + kGap), kGap + (index / c) * (tile.height() + kGap)),
                 tile);
}

int PlaylistGridView::slotAt(QPoint point, int count) const
{
    const int c = columnsFor(width());
    const QSize tile = tileSize(width());
    const int col = std::clamp((point.x() - kGap) / (tile.width() + kGap), 0, c - 1);
    const int row = std::max(0, (point.y() - kGap) / (tile.height() + kGap));
    // Points in gaps or outside go to a nearby slot; an empty grid yields 0.
    return std::clamp(row * c + col, 0, std::max(0, count - 1));
}

int PlaylistGridView::heightForWidth(int width) const
{
    const int n = int(items().size());
    const int c = columnsFor(width);
    const int rows = (n + c - 1) / c;
    return rows ? 2 * kGap + rows * tileSize(width).height() + (rows - 1) * kGap : 2 * kGap;
}

QSize PlaylistGridView::sizeHint() const
{
    const int w = 3 * kMaxTileWidth + 4 * kGap;
    return QSize(w, heightForWidth(w));
}

std::optional<std::pair<int, int>> playlistReorderIndexes(int fixed, int from, int to)
{
    if (from < fixed || to < fixed || from == to)
        return std::nullopt;
    const int oldIndex = from - fixed;
    const int newIndex = to - fixed;
    // With one fixed tile, 1 to 3 gives (0, 3) and 3 to 1 gives (2, 0).
    return std::pair{oldIndex, oldIndex < newIndex ? newIndex + 1 : newIndex};
}
