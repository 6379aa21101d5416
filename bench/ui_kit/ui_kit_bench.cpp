// Paint costs of the kit's busiest views, each next to a plain baseline in the
// same run: wells vs filled circles with the same icons, a confetti frame vs the
// same number of rounded rectangles, popping items vs the bare items.
// Targets: each ratio within 3x; the confetti frame allocates nothing.
#include "core/icons/icon_views.h"
#include "core/icons/icon_well.h"
#include "core/motion/confetti.h"
#include "core/motion/entrance.h"

#include <QApplication>
#include <QGridLayout>
#include <QImage>
#include <QLabel>
#include <QPainter>

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <memory>
#include <new>
#include <vector>

namespace {

// Times three pairs of paint loops on off-screen images and, for confetti frames, counts calls to
// operator new. The replaced operator new adds to g_allocations for the whole program, and
// BM_ConfettiFrame reads the counter before and after its loop to report the difference per frame.
// The first pair shares cellOf and one cycle of icons and tones, the second the output of
// makePieces, and the third the paintGrid routine, so each ratio compares like with like. main
// picks the Qt platform before it builds the application that the widgets need.
std::atomic<long> g_allocations{0};

constexpr int kWells = 200;

std::vector<std::unique_ptr<IconWell>> makeWells()
{
    // Icons start over when the list runs out and tones go round every five wells, so well 7 gets
    // tone 2. BM_FilledCircles repeats this pattern by hand; change both together.
    std::vector<std::unique_ptr<IconWell>> wells;
    const auto &icons = allPalvoIcons();
    for (int i = 0; i < kWells; ++i)
        wells.push_back(std::make_unique<IconWell>(icons[i % icons.size()], 38, WellTone(i % 5)));
    return wells;
}

// Twenty cells of 60 px to a row: item 47 lands at (420, 120). The 200 wells make ten rows, which
// exactly fill the 1200x600 target.
QPointF cellOf(int i) { return QPointF((i % 20) * 60.0, (i / 20) * 60.0); }

} // namespace

// Replaces the global operator new, so libstdc++ containers and make_unique calls here count too.
// The matching deletes must use free because the memory comes from malloc.
void *operator new(std::size_t n)
{
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    // malloc(0) may return null without having failed, so a zero size asks for one byte and null
    // can only mean out of memory.
    if (void *p = std::malloc(n ? n : 1))
        return p;
    throw std::bad_alloc();
}
void operator delete(void *p) noexcept { std::free(p); }
void operator delete(void *p, std::size_t) noexcept { std::free(p); }

static void BM_FilledCircles(benchmark::State &state)
{
    QImage target(1200, 600, QImage::Format_ARGB32_Premultiplied);
    const auto &icons = allPalvoIcons();
    for (auto _ : state) {
        target.fill(Qt::transparent);
        QPainter p(&target);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        for (int i = 0; i < kWells; ++i) {
            const QRectF circle(cellOf(i) + QPointF(6, 6), QSizeF(38, 38));
            p.setBrush(wellToneFill(WellTone(i % 5), false));
            p.drawEllipse(circle);
            // The icon square is 22.04 px wide and shares the circle's centre: in cell 0 that
            // centre is (25, 25), so the icon starts at 13.98.
            const double s = 38 * 0.58;
            paintPalvoIcon(p, QRectF(circle.center() - QPointF(s / 2, s / 2), QSizeF(s, s)),
                           icons[i % icons.size()], false, false);
        }
    }
}
BENCHMARK(BM_FilledCircles)->Unit(benchmark::kMicrosecond);

static void BM_IconWells(benchmark::State &state)
{
    QImage target(1200, 600, QImage::Format_ARGB32_Premultiplied);
    auto wells = makeWells();
    { // warm the blur cache
        // The block ends this painter before the loop opens its own, as an image takes only one
        // active painter at a time.
        QPainter p(&target);
        for (int i = 0; i < kWells; ++i)
            wells[i]->paintAt(p, cellOf(i));
    }
    for (auto _ : state) {
        target.fill(Qt::transparent);
        QPainter p(&target);
        for (int i = 0; i < kWells; ++i)
            wells[i]->paintAt(p, cellOf(i));
    }
}
BENCHMARK(BM_IconWells)->Unit(benchmark::kMicrosecond);

static void BM_FixedRoundedRects(benchmark::State &state)
{
    QImage target(1280, 720, QImage::Format_ARGB32_Premultiplied);
    const auto pieces = ConfettiBurst::makePieces();
    for (auto _ : state) {
        QPainter p(&target);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        for (int i = 0; i < ConfettiBurst::kPieces; ++i) {
            const auto &piece = pieces[i];
            p.setBrush(piece.brush);
            // Centres on a grid of 15 columns, 80 px by 100 px apart: piece 16 sits at (120, 150).
            // A piece of size 10 becomes a 10x5 rectangle with corner radius 2.
            const QPointF c((i % 15) * 80.0 + 40, (i / 15) * 100.0 + 50);
            p.drawRoundedRect(QRectF(c.x() - piece.size / 2, c.y() - piece.size / 4, piece.size, piece.size / 2),
                              0.2 * piece.size, 0.2 * piece.size);
        }
    }
}
BENCHMARK(BM_FixedRoundedRects)->Unit(benchmark::kMicrosecond);

static void BM_ConfettiFrame(benchmark::State &state)
{
    QImage target(1280, 720, QImage::Format_ARGB32_Premultiplied);
    const auto pieces = ConfettiBurst::makePieces();
    // One painter serves the whole run, so that what opening it allocates stays out of the count.
    QPainter p(&target);
    p.setRenderHint(QPainter::Antialiasing);
    // A first frame before the counter is read keeps one-time set-up in the painter from being
    // charged to the measured frames.
    ConfettiBurst::paintFrame(p, pieces, 0.4, QSizeF(1280, 720));
    long frames = 0;
    const long before = g_allocations.load();
    double progress = 0.4;
    for (auto _ : state) {
        ConfettiBurst::paintFrame(p, pieces, progress, QSizeF(1280, 720));
        // Sweeps from 0.4 to about 0.6 in some 2000 steps and starts over, so frames differ but
        // stay in the middle of the burst.
        progress = progress < 0.6 ? progress + 0.0001 : 0.4;
        ++frames;
    }
    // The lower bound of 1 avoids dividing by zero when no frame ran.
    state.counters["allocations_per_frame"] = double(g_allocations.load() - before) / std::max(1L, frames);
}
BENCHMARK(BM_ConfettiFrame)->Unit(benchmark::kMicrosecond);

namespace {

// 50 list items, bare or each in a PopIn caught mid-entrance.
std::unique_ptr<QWidget> itemGrid(bool wrapped)
{
    auto host = std::make_unique<QWidget>();
    auto *grid = new QGridLayout(host.get());
    for (int i = 0; i < 50; ++i) {
        auto *item = new QLabel(QStringLiteral("Video %1").arg(i));
        item->setFixedSize(120, 60);
        item->setStyleSheet(QStringLiteral("background: #FFEFD7; border-radius: 12px;"));
        QWidget *cell = item;
        if (wrapped)
            cell = new PopIn(item, i);
        // Ten items to a row: item 23 goes to row 2, column 3. The layout makes each cell a child
        // of the host, so deleting the host deletes them.
        grid->addWidget(cell, i / 10, i % 10);
    }
    host->resize(1400, 420);
    host->show();
    return host;
}

void paintGrid(benchmark::State &state, bool wrapped)
{
    auto host = itemGrid(wrapped);
    QCoreApplication::processEvents();
    // Every item caught half-way into its entrance.
    for (PopIn *pop : host->findChildren<PopIn *>()) {
        // A stagger timer left running could fire later and disturb the pose set below.
        pop->staggerTimer()->stop();
        pop->animation()->start();
        // Paused, the animation no longer advances by itself, so the 160 ms set next holds for
        // every frame, whatever the item's index.
        pop->animation()->pause();
        pop->animation()->setCurrentTime(160);
    }
    QImage target(host->size(), QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        target.fill(Qt::transparent);
        host->render(&target);
    }
}

} // namespace

static void BM_BareItems(benchmark::State &state) { paintGrid(state, false); }
BENCHMARK(BM_BareItems)->Unit(benchmark::kMicrosecond);

static void BM_PoppingItems(benchmark::State &state) { paintGrid(state, true); }
BENCHMARK(BM_PoppingItems)->Unit(benchmark::kMicrosecond);

int main(int argc, char **argv)
{
    // Must precede QApplication, whose constructor loads the platform plugin; offscreen needs no
    // display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
