/*
 * Slides a sheet in over a window and darkens the barrier behind it in step. show() creates one
 * progress value shared by the placement function and the barrier; the animation writes it, then
 * asks for a new layout and a repaint. Without animation the value starts at 1 and the first
 * layout is the final one.
 */
#include "sheet.h"

#include "core/motion/curves.h"
#include "core/motion/motion_enabled.h"

#include <QPainter>

namespace {

const QColor kSheetBarrierColour(0, 0, 0, 138);

// The base class receives this function before SheetBarrier's own members exist, so progress is
// captured as a shared pointer and not read through the sheet.
ModalBarrier::Placer sheetPlacer(QWidget *content, SheetBarrier::Options options, std::shared_ptr<double> progress)
{
    return [content, options, progress](QSize window) {
        if (options.placement == SheetBarrier::Placement::fullScreen)
            return QRect(QPoint(0, int(window.height() * (1 - *progress))), window);
        const int width = qMin(options.maxWidth, window.width());
        const int wanted = content->hasHeightForWidth() ? content->heightForWidth(width) : content->sizeHint().height();
        const int height = qMin(wanted, int(window.height() * 0.9));
        // In a 1000 x 800 window a 640 x 300 sheet has x 180; its top is at 800 for progress 0,
        // 650 for 0.5 and 500 for 1.
        return QRect((window.width() - width) / 2, window.height() - int(height * *progress), width, height);
    };
}

} // namespace

SheetBarrier::SheetBarrier(QWidget *window, QWidget *content, Options options, std::shared_ptr<double> progress)
    : ModalBarrier(window, content, sheetPlacer(content, options, progress), options.dismissible, kSheetBarrierColour),
      m_placement(options.placement), m_progress(std::move(progress)), m_slide(this)
{
    m_slide.setStartValue(0.0);
    m_slide.setEndValue(1.0);
    m_slide.setDuration(kSlideMs);
    m_slide.setEasingCurve(MotionCurves::easeOutCubic());
    connect(&m_slide, &QVariantAnimation::valueChanged, this, [this](const QVariant &v) {
        *m_progress = v.toDouble();
        relayout();
        update();
    });
}

SheetBarrier *SheetBarrier::show(QWidget *context, QWidget *content, Options options)
{
    QWidget *window = context->window();
    const bool animate = animationsEnabled(window);
    auto progress = std::make_shared<double>(animate ? 0.0 : 1.0);
    auto *sheet = new SheetBarrier(window, content, options, progress);
    if (animate)
        sheet->m_slide.start();
    return sheet;
}

void SheetBarrier::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    QColor c = barrierColor();
    c.setAlphaF(c.alphaF() * std::clamp(*m_progress, 0.0, 1.0));
    p.fillRect(rect(), c);
}
