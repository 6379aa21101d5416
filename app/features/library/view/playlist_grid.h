#pragma once

#include "core/widgets/reorderable.h"

#include <optional>
#include <utility>

// The library's grid: tiles at most 220 px wide in as many columns as fit,
// 16 px apart and 16 px in from every side, each of the given aspect
// (width over height).
class PlaylistGridView : public ReorderableView
{
    Q_OBJECT
public:
    static constexpr int kMaxTileWidth = 220;
    static constexpr int kGap = 16;
    static constexpr double kEditableAspect = 0.76;
    static constexpr double kLockedAspect = 0.873015873015873;

    explicit PlaylistGridView(double aspect, QWidget *parent = nullptr);
    double aspect() const { return m_aspect; }
    QSize tileSize(int width) const;
    int columnsFor(int width) const;

    QRect slotRect(int index, int count) const override;
    int slotAt(QPoint point, int count) const override;
    QSize sizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

private:
    double m_aspect;
};

// The repository's (old, new) playlist indexes for a grid move from item
// `from` to the preview place `to`, with `fixed` tiles in front that never
// move; none when the move touches them. A forward move is passed one further,
// since the repository counts a later index before the entry is taken out.
std::optional<std::pair<int, int>> playlistReorderIndexes(int fixed, int from, int to);
