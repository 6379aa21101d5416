// The camera panel's standby picture against drawing the same frame in colour,
// both of a 1280x720 camera frame into a 480x270 panel as the live view draws it.
// Goal: greyscale plus veil within 3x of the colour draw.
#include "support/baseline_ratio.h"

#include "features/camera/view/camera_pip.h"

#include <QGuiApplication>
#include <QImage>
#include <QPainter>

#include <benchmark/benchmark.h>

namespace {

double s_baseline = 0;

QImage cameraFrame()
{
    QImage frame(1280, 720, QImage::Format_RGB32);
    for (int y = 0; y < frame.height(); ++y)
        for (int x = 0; x < frame.width(); ++x)
            frame.setPixel(x, y, qRgb(x % 256, y % 256, (x + y) % 256));
    return frame;
}

const QRectF kTarget(0, 0, 480, 270);

void draw(QImage &panel, const QImage &frame)
{
    QPainter p(&panel);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.drawImage(kTarget, frame);
}

void BM_ColourDraw(benchmark::State &state)
{
    const QImage frame = cameraFrame();
    QImage panel(480, 270, QImage::Format_ARGB32_Premultiplied);
    measureAgainstBaseline(state, s_baseline, true, [&] { draw(panel, frame); }, true);
}
BENCHMARK(BM_ColourDraw)->Unit(benchmark::kMillisecond);

void BM_StandbyDraw(benchmark::State &state)
{
    const QImage frame = cameraFrame();
    QImage panel(480, 270, QImage::Format_ARGB32_Premultiplied);
    measureAgainstBaseline(
        state, s_baseline, false,
        [&] {
            QPainter p(&panel);
            p.drawImage(0, 0, standbyPicture(scaledToPanel(frame, kTarget, panel.size())));
        },
        true);
}
BENCHMARK(BM_StandbyDraw)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
