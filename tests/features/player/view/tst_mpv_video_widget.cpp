#include "core/platform/mpv/mpv_media_player.h"
#include "features/player/view/mpv_sw_renderer.h"
#include "features/player/view/mpv_video_widget.h"
#include "features/player/view/picture_renderer.h"
#include "test_clips.h"

#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <clocale>

using Renderer = MpvVideoWidget::Renderer;
Q_DECLARE_METATYPE(MpvVideoWidget::Renderer)

namespace {

// One letter per corner colour: Red, Green, Blue, White, black (k), ? unknown.
char colourName(QRgb c)
{
    const int r = qRed(c), g = qGreen(c), b = qBlue(c);
    if (r > 180 && g > 180 && b > 180)
        return 'W';
    if (r > 170 && g < 90 && b < 90)
        return 'R';
    if (g > 170 && r < 90 && b < 90)
        return 'G';
    if (b > 170 && r < 90 && g < 90)
        return 'B';
    if (r < 30 && g < 30 && b < 30)
        return 'k';
    return '?';
}

// Corners of the shown picture, read top left, top right, bottom left, bottom right.
QString corners(const QImage &image, const QRectF &shown, qreal dpr)
{
    QString out;
    for (const QPointF f : {QPointF(0.25, 0.25), QPointF(0.75, 0.25), QPointF(0.25, 0.75), QPointF(0.75, 0.75)}) {
        const QPointF p = shown.topLeft() + QPointF(shown.width() * f.x(), shown.height() * f.y());
        out += QLatin1Char(colourName(image.pixel((p * dpr).toPoint())));
    }
    return out;
}

// A libmpv player that draws through a render context, and its view.
struct Picture
{
    MpvMediaPlayer player{{QStringLiteral("vo=libmpv"), QStringLiteral("ao=null")}};
    QWidget window;
    MpvVideoWidget *view = nullptr;

    explicit Picture(Renderer renderer)
    {
        view = new MpvVideoWidget(&player, &window, renderer);
        window.resize(640, 360);
        view->resize(640, 360);
        window.show();
    }
    ~Picture() { delete view; } // before the player

    bool openQuadrants() { return open(TestClips::quadrants(), QSize(320, 180)); }

    // Opens `clip`, paused on its first frame, once the view knows its upright size.
    bool open(const QString &clip, QSize upright)
    {
        if (!QTest::qWaitForWindowExposed(&window))
            return false;
        QSignalSpy shown(view, &MpvVideoWidget::frameShown);
        bool opened = false;
        player.open(clip, 0, [&](const QString &error) {
            opened = error.isEmpty();
            player.pause();
        });
        return QTest::qWaitFor([&] { return opened && view->videoSize() == upright && shown.count() > 0; }, 15000);
    }
};

} // namespace

class TstMpvVideoWidget : public QObject
{
    Q_OBJECT

    QTemporaryDir m_clips;

    // The quadrants clip with a display matrix, as a phone writes one; ffmpeg's
    // rotate tag counts counterclockwise.
    QString turnedQuadrants(int tag) const { return m_clips.filePath(QStringLiteral("rotate-%1.mp4").arg(tag)); }

private Q_SLOTS:
    void initTestCase()
    {
        std::setlocale(LC_NUMERIC, "C");
        MpvMediaPlayer probe{{QStringLiteral("vo=null"), QStringLiteral("ao=null")}};
        QVERIFY2(probe.isValid(), qPrintable(probe.error()));
        QVERIFY(m_clips.isValid());
        for (const int tag : {90, 180, 270}) {
            QProcess ffmpeg;
            ffmpeg.start(QStringLiteral("ffmpeg"),
                         {QStringLiteral("-nostdin"), QStringLiteral("-loglevel"), QStringLiteral("error"),
                          QStringLiteral("-y"), QStringLiteral("-i"), TestClips::quadrants(), QStringLiteral("-c"),
                          QStringLiteral("copy"), QStringLiteral("-metadata:s:v"),
                          QStringLiteral("rotate=%1").arg(tag), turnedQuadrants(tag)});
            QVERIFY(ffmpeg.waitForFinished(60000));
            QVERIFY2(ffmpeg.exitCode() == 0, ffmpeg.readAllStandardError().constData());
        }
    }

    // A stream with a display matrix plays upright on both paths (the software
    // renderer used to abort on it), and the family's turn and mirror come on top.
    void streamTurnsComeFirst_data()
    {
        QTest::addColumn<Renderer>("renderer");
        QTest::addColumn<int>("tag");
        QTest::addColumn<int>("rotation");
        QTest::addColumn<bool>("mirrored");
        QTest::addColumn<QString>("expected"); // top left, top right, bottom left, bottom right
        // Upright as the mpv player shows these files: tag 90 puts green top left.
        const struct { int tag; int rotation; bool mirrored; const char *corners; } rows[] = {
            {90, 0, false, "GWRB"},  {90, 1, false, "RGBW"},  {90, 1, true, "GRWB"},
            {180, 0, false, "WBGR"}, {180, 1, false, "GWRB"}, {180, 1, true, "WGBR"},
            {270, 0, false, "BRWG"}, {270, 1, false, "WBGR"}, {270, 1, true, "BWRG"},
        };
        for (const Renderer renderer : {Renderer::openGL, Renderer::software}) {
            for (const auto &row : rows) {
                QTest::addRow("%s tag %d rotation %d%s", renderer == Renderer::openGL ? "gl" : "sw", row.tag,
                              row.rotation, row.mirrored ? " mirrored" : "")
                    << renderer << row.tag << row.rotation << row.mirrored << QString::fromLatin1(row.corners);
            }
        }
    }
    void streamTurnsComeFirst()
    {
        QFETCH(Renderer, renderer);
        QFETCH(int, tag);
        QFETCH(int, rotation);
        QFETCH(bool, mirrored);
        QFETCH(QString, expected);

        Picture picture(renderer);
        QCOMPARE(picture.view->usesOpenGL(), renderer == Renderer::openGL);
        const bool sideways = tag != 180;
        // The player tells the upright size.
        QVERIFY(picture.open(turnedQuadrants(tag), sideways ? QSize(180, 320) : QSize(320, 180)));
        picture.view->setRotation(rotation);
        picture.view->setMirrored(mirrored);

        const PictureTransform t = picture.view->transform();
        const bool upright = sideways == (rotation % 2 == 1);
        QCOMPARE(t.shown, upright ? QRectF(0, 0, 640, 360) : QRectF(218.75, 0, 202.5, 360));
        QImage frame = picture.view->grabFrame();
        QCOMPARE(corners(frame, t.shown, frame.devicePixelRatio()), expected);
        // Playing on, the picture keeps its turn.
        QSignalSpy shown(picture.view, &MpvVideoWidget::frameShown);
        picture.player.play();
        QVERIFY(QTest::qWaitFor([&] { return shown.count() > 3; }, 15000));
        frame = picture.view->grabFrame();
        QCOMPARE(corners(frame, t.shown, frame.devicePixelRatio()), expected);
    }

    void turnsAndMirror_data()
    {
        QTest::addColumn<Renderer>("renderer");
        QTest::addColumn<int>("rotation");
        QTest::addColumn<bool>("mirrored");
        QTest::addColumn<QString>("expected"); // top left, top right, bottom left, bottom right
        const struct { int rotation; bool mirrored; const char *corners; } rows[] = {
            {0, false, "RGBW"}, {1, false, "BRWG"}, {2, false, "WBGR"}, {3, false, "GWRB"},
            {0, true, "GRWB"},  {1, true, "RBGW"},  {2, true, "BWRG"},  {3, true, "WGBR"},
        };
        for (const Renderer renderer : {Renderer::openGL, Renderer::software}) {
            for (const auto &row : rows) {
                QTest::addRow("%s rotation %d%s", renderer == Renderer::openGL ? "gl" : "sw", row.rotation,
                              row.mirrored ? " mirrored" : "")
                    << renderer << row.rotation << row.mirrored << QString::fromLatin1(row.corners);
            }
        }
    }
    void turnsAndMirror()
    {
        QFETCH(Renderer, renderer);
        QFETCH(int, rotation);
        QFETCH(bool, mirrored);
        QFETCH(QString, expected);

        Picture picture(renderer);
        QCOMPARE(picture.view->usesOpenGL(), renderer == Renderer::openGL);
        QVERIFY(picture.openQuadrants());
        picture.view->setRotation(rotation);
        picture.view->setMirrored(mirrored);

        const PictureTransform t = picture.view->transform();
        // A quarter turn refits the picture: 9:16 in 640x360, centred.
        const QRectF expectedShown = rotation % 2 ? QRectF(218.75, 0, 202.5, 360) : QRectF(0, 0, 640, 360);
        QCOMPARE(t.shown, expectedShown);

        const QImage frame = picture.view->grabFrame();
        const qreal dpr = frame.devicePixelRatio();
        QCOMPARE(corners(frame, t.shown, dpr), expected);
        if (rotation % 2) {
            // Black fill beside the turned picture.
            QCOMPARE(colourName(frame.pixel((QPointF(100, 180) * dpr).toPoint())), 'k');
            QCOMPARE(colourName(frame.pixel((QPointF(540, 180) * dpr).toPoint())), 'k');
        }
    }

    // A frame is a plain copy: the picture's box lands on whole device pixels and
    // the frame is drawn at exactly that size, turned and mirrored before it is
    // painted. A box of fractional size or place (odd sizes, an offset in the
    // window, a 1.5x screen) made the painter scale every pixel of every frame.
    void framesAreCopiedOnWholePixels_data()
    {
        QTest::addColumn<QPoint>("at");
        QTest::addColumn<QSize>("size");
        QTest::addColumn<int>("rotation");
        QTest::addColumn<bool>("mirrored");
        QTest::addColumn<QString>("expected"); // top left, top right, bottom left, bottom right
        QTest::newRow("odd size") << QPoint(0, 0) << QSize(641, 361) << 0 << false << "RGBW";
        QTest::newRow("offset") << QPoint(1, 1) << QSize(641, 361) << 0 << false << "RGBW";
        QTest::newRow("turned") << QPoint(3, 2) << QSize(997, 563) << 1 << false << "BRWG";
        QTest::newRow("upside down, mirrored") << QPoint(1, 0) << QSize(640, 359) << 2 << true << "BWRG";
        QTest::newRow("turned back, mirrored") << QPoint(0, 1) << QSize(801, 451) << 3 << true << "WGBR";
    }
    void framesAreCopiedOnWholePixels()
    {
        QFETCH(QPoint, at);
        QFETCH(QSize, size);
        QFETCH(int, rotation);
        QFETCH(bool, mirrored);
        QFETCH(QString, expected);

        Picture picture(Renderer::software);
        picture.window.resize(size + QSize(2 * at.x(), 2 * at.y()));
        picture.view->setGeometry(QRect(at, size));
        QVERIFY(picture.openQuadrants());
        picture.view->setRotation(rotation);
        picture.view->setMirrored(mirrored);

        const qreal dpr = picture.view->devicePixelRatioF();
        const QRectF shown = picture.view->transform().shown;
        const QRectF exact(QPointF(shown.topLeft() + at) * dpr, shown.size() * dpr);
        const auto onWholePixels = [&](const MpvVideoWidget::Drawn &d) {
            return d.copied && d.image == d.pixels.size() && qAbs(d.pixels.left() - exact.left()) <= 0.5
                && qAbs(d.pixels.top() - exact.top()) <= 0.5 && qAbs(d.pixels.right() + 1 - exact.right()) <= 0.5
                && qAbs(d.pixels.bottom() + 1 - exact.bottom()) <= 0.5;
        };
        const bool copied = QTest::qWaitFor([&] { return onWholePixels(picture.view->lastDrawn()); }, 15000);
        const MpvVideoWidget::Drawn drawn = picture.view->lastDrawn();
        QVERIFY2(copied, qPrintable(QStringLiteral("drawn %1x%2 at %3,%4 (%5), image %6x%7; the box is %8x%9 at %10,%11")
                                        .arg(drawn.pixels.width()).arg(drawn.pixels.height())
                                        .arg(drawn.pixels.left()).arg(drawn.pixels.top())
                                        .arg(drawn.copied ? "copied" : "scaled")
                                        .arg(drawn.image.width()).arg(drawn.image.height())
                                        .arg(exact.width()).arg(exact.height()).arg(exact.left()).arg(exact.top())));
        const QImage frame = picture.view->grabFrame();
        QCOMPARE(corners(frame, shown, frame.devicePixelRatio()), expected);
    }

    // An OpenGL view makes its render context when first shown, a software view
    // off the UI thread; a file opened before that (a page that opens its video
    // while it is built) must still get a picture, and requests made in between
    // keep their order.
    void opensBeforeTheViewIsShown_data()
    {
        QTest::addColumn<Renderer>("renderer");
        QTest::newRow("gl") << Renderer::openGL;
        QTest::newRow("sw") << Renderer::software;
    }
    void opensBeforeTheViewIsShown()
    {
        QFETCH(Renderer, renderer);
        MpvMediaPlayer player{{QStringLiteral("vo=libmpv"), QStringLiteral("ao=null")}};
        QWidget window;
        window.resize(640, 360);
        auto *view = new MpvVideoWidget(&player, &window, renderer);
        view->resize(640, 360);
        QCOMPARE(view->usesOpenGL(), renderer == Renderer::openGL);
        QSignalSpy shown(view, &MpvVideoWidget::frameShown);
        QSignalSpy playing(&player, &MediaPlayer::playingChanged);
        bool opened = false;
        player.open(TestClips::quadrants(), 0, [&](const QString &error) { opened = error.isEmpty(); });
        player.pause();
        // Nothing reaches libmpv before the view has its context: under load the
        // file's video output used to come first, and the clip played black.

        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QVERIFY(QTest::qWaitFor([&] { return opened && view->videoSize() == QSize(320, 180) && shown.count() > 0; }, 15000));
        const QImage frame = view->grabFrame();
        QCOMPARE(corners(frame, view->transform().shown, frame.devicePixelRatio()), QStringLiteral("RGBW"));
        // The pause asked after the open still holds.
        QVERIFY(playing.isEmpty() || !playing.constLast().at(0).toBool());
        delete view; // before the player
    }

    // libmpv tells the video size only after the first frame is rendered, and waits
    // for that render: a view that waits for the size shows the first frame late.
    void drawsBeforeTheSizeIsKnown_data()
    {
        QTest::addColumn<Renderer>("renderer");
        QTest::newRow("gl") << Renderer::openGL;
        QTest::newRow("sw") << Renderer::software;
    }
    void drawsBeforeTheSizeIsKnown()
    {
        QFETCH(Renderer, renderer);
        Picture picture(renderer);
        QVERIFY(QTest::qWaitForWindowExposed(&picture.window));
        // The view never hears the size.
        QObject::disconnect(&picture.player, &MediaPlayer::widthChanged, picture.view, nullptr);
        QObject::disconnect(&picture.player, &MediaPlayer::heightChanged, picture.view, nullptr);
        QSignalSpy shown(picture.view, &MpvVideoWidget::frameShown);
        picture.player.open(TestClips::quadrants(), 0, [&](const QString &) { picture.player.pause(); });
        QVERIFY(shown.wait(15000));
        QVERIFY(picture.view->videoSize().isEmpty());
        const QImage frame = picture.view->grabFrame();
        QCOMPARE(corners(frame, picture.view->transform().shown, frame.devicePixelRatio()), QStringLiteral("RGBW"));
    }

    // A view gone before its render context was made leaves the player usable.
    void playerOutlivesAnUnfinishedView_data()
    {
        QTest::addColumn<Renderer>("renderer");
        QTest::newRow("gl") << Renderer::openGL;
        QTest::newRow("sw") << Renderer::software;
    }
    void playerOutlivesAnUnfinishedView()
    {
        QFETCH(Renderer, renderer);
        MpvMediaPlayer player{{QStringLiteral("vo=libmpv"), QStringLiteral("ao=null")}};
        delete new MpvVideoWidget(&player, nullptr, renderer);
        std::optional<QString> outcome;
        player.open(TestClips::quadrants(), 0, [&](const QString &error) { outcome = error; });
        QVERIFY(QTest::qWaitFor([&] { return outcome.has_value(); }, 15000));
    }

    // Leaving the player while its picture is drawn: the software view hands its
    // render context to its own thread to free, which holds libmpv's core until
    // then; at any moment that is safe, every such thread ends, and the next
    // picture draws.
    void aPlayingPictureGoesAtAnyMoment()
    {
        for (const int afterMs : {0, 5, 20, 60, 150, 400}) {
            auto player = std::make_unique<MpvMediaPlayer>(QStringList{QStringLiteral("vo=libmpv"), QStringLiteral("ao=null")});
            QWidget window;
            window.resize(640, 360);
            auto *view = new MpvVideoWidget(player.get(), &window, Renderer::software);
            view->resize(640, 360);
            window.show();
            player->open(TestClips::quadrants(), 0, {});
            QTest::qWait(afterMs);
            delete view;
            player.reset();
        }
        QVERIFY(MpvSoftwareRenderer::waitForAllEnded());
        Picture picture(Renderer::software);
        QVERIFY(picture.openQuadrants());
        const QImage frame = picture.view->grabFrame();
        QCOMPARE(corners(frame, picture.view->transform().shown, frame.devicePixelRatio()), QStringLiteral("RGBW"));
    }

    // Moving the view to another window gives it a new GL context (initializeGL
    // again); the picture must come back in the new one.
    void survivesNewContext()
    {
        Picture picture(Renderer::openGL);
        QVERIFY(picture.view->usesOpenGL());
        QVERIFY(picture.openQuadrants());
        picture.view->setRotation(1);
        picture.view->setMirrored(true);

        QWidget other;
        other.resize(640, 360);
        picture.view->setParent(&other);
        picture.view->move(0, 0);
        picture.view->show();
        other.show();
        QVERIFY(QTest::qWaitForWindowExposed(&other));
        picture.window.hide();
        const QImage frame = picture.view->grabFrame();
        QCOMPARE(corners(frame, picture.view->transform().shown, frame.devicePixelRatio()), QStringLiteral("RBGW"));
        picture.view->setParent(&picture.window); // destroyed with the fixture, before the player
    }

    // The default draws through OpenGL only where it can run on a GPU, and whichever
    // it takes, the first frame is drawn and signalled.
    void defaultRendererFollowsTheGpu()
    {
        Picture picture(Renderer::automatic);
        if (!PictureRenderer::gpuOpenGlPossible(PictureRenderer::here()))
            QVERIFY(!picture.view->usesOpenGL());
        QCOMPARE(picture.view->usesOpenGL(), PictureRenderer::openGlByDefault());
        QVERIFY(picture.openQuadrants());
        const QImage frame = picture.view->grabFrame();
        QCOMPARE(corners(frame, picture.view->transform().shown, frame.devicePixelRatio()), QStringLiteral("RGBW"));
    }

    void gpuOpenGlPossible_data()
    {
        QTest::addColumn<QString>("platform");
        QTest::addColumn<QByteArray>("alwaysSoftware");
        QTest::addColumn<bool>("softwareAsked");
        QTest::addColumn<bool>("gpuDevice");
        QTest::addColumn<bool>("possible");
        QTest::newRow("GPU") << "xcb" << QByteArray() << false << true << true;
        QTest::newRow("no GPU device") << "xcb" << QByteArray() << false << false << false;
        QTest::newRow("forced software") << "wayland" << QByteArray("1") << false << true << false;
        QTest::newRow("forced software, spelt true") << "xcb" << QByteArray(" True") << false << true << false;
        QTest::newRow("software turned off") << "xcb" << QByteArray("0") << false << true << true;
        QTest::newRow("software OpenGL asked of the toolkit") << "windows" << QByteArray() << true << true << false;
        QTest::newRow("offscreen") << "offscreen" << QByteArray() << false << true << false;
        QTest::newRow("minimal") << "minimal" << QByteArray() << false << true << false;
    }
    void gpuOpenGlPossible()
    {
        QFETCH(QString, platform);
        QFETCH(QByteArray, alwaysSoftware);
        QFETCH(bool, softwareAsked);
        QFETCH(bool, gpuDevice);
        QFETCH(bool, possible);
        QCOMPARE(PictureRenderer::gpuOpenGlPossible({platform, alwaysSoftware, softwareAsked, gpuDevice}), possible);
    }

    void softwareRasterizerNames_data()
    {
        QTest::addColumn<QByteArray>("renderer");
        QTest::addColumn<bool>("software");
        QTest::newRow("llvmpipe") << QByteArray("llvmpipe (LLVM 15.0.6, 256 bits)") << true;
        QTest::newRow("softpipe") << QByteArray("softpipe") << true;
        QTest::newRow("swrast") << QByteArray("Software Rasterizer (SWRAST)") << true;
        QTest::newRow("intel") << QByteArray("Mesa Intel(R) UHD Graphics 620 (KBL GT2)") << false;
        QTest::newRow("amd") << QByteArray("AMD Radeon RX 6600 (navi23, LLVM 15.0.6, DRM 3.49)") << false;
        QTest::newRow("unknown") << QByteArray() << false;
    }
    void softwareRasterizerNames()
    {
        QFETCH(QByteArray, renderer);
        QFETCH(bool, software);
        QCOMPARE(PictureRenderer::isSoftwareRasterizer(renderer), software);
    }

    // Without a player that can draw (a fake engine, or libmpv missing) the view is black.
    void blackWithoutPlayer_data()
    {
        QTest::addColumn<Renderer>("renderer");
        QTest::newRow("gl") << Renderer::openGL;
        QTest::newRow("sw") << Renderer::software;
    }
    void blackWithoutPlayer()
    {
        QFETCH(Renderer, renderer);
        QWidget window;
        auto *view = new MpvVideoWidget(nullptr, &window, renderer);
        view->resize(320, 180);
        window.resize(320, 180);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        const QImage frame = view->grabFrame();
        QCOMPARE(colourName(frame.pixel(frame.width() / 2, frame.height() / 2)), 'k');
    }
};

QTEST_MAIN(TstMpvVideoWidget)
#include "tst_mpv_video_widget.moc"
