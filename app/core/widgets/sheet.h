#pragma once

#include "core/widgets/modal_barrier.h"

#include <QVariantAnimation>

#include <memory>

// A sheet over the window: it slides up from the window's bottom edge while its
// barrier darkens, 250 ms with an ease-out curve (at once when animations are
// off). A bottom sheet sits at the bottom edge, centred, no wider than its
// maximum and no taller than 90 % of the window; a full-screen sheet covers the
// window. A dismissible sheet closes with a press on the barrier or Escape and
// finishes without a result. UI thread.
class SheetBarrier : public ModalBarrier
{
    Q_OBJECT
public:
    static constexpr int kSlideMs = 250;
    enum class Placement { bottom, fullScreen };
    struct Options
    {
        Placement placement = Placement::bottom;
        bool dismissible = true;
        int maxWidth = 640; // bottom sheets only
    };

    static SheetBarrier *show(QWidget *context, QWidget *content, Options options);

    Placement placement() const { return m_placement; }
    // 0 below the window's edge, 1 in place.
    double progress() const { return *m_progress; }
    QVariantAnimation *slide() { return &m_slide; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    SheetBarrier(QWidget *window, QWidget *content, Options options, std::shared_ptr<double> progress);

    Placement m_placement;
    std::shared_ptr<double> m_progress;
    QVariantAnimation m_slide;
};
