/*
 * Checks the geometry of the picture area as pure functions, with no widget involved. An Input
 * describes the area, the video, the camera panel and any bar on top, and compute() returns frames
 * for the picture and the camera along with offsets for the badge, the metronome button and the
 * caption. Some tables pin exact numbers, worked out from the area's size. Others assert only what
 * must hold at any size, such as the caption staying off the camera panel.
 */
#include "features/player/view/picture_layout.h"

#include <QTest>

using namespace PictureLayout;

// Lets the test tables carry these two types as columns and QFETCH read them back.
Q_DECLARE_METATYPE(PictureLayout::Input)
Q_DECLARE_METATYPE(PictureLayout::YtBand)

namespace {

// The offsets expected in these tables are all positive, so -1 can't be mistaken for a real one.
constexpr double kNone = -1; // the overlay is not placed

// A site video with no camera panel; everything else keeps the defaults of Input.
Input site(double w, double h)
{
    Input in;
    in.width = w;
    in.height = h;
    in.siteVideo = true;
    return in;
}

// An overlay is held by its top or its bottom edge, and the unset edge turns into kNone so that
// one number column can cover both cases.
double orNone(const std::optional<double> &v) { return v ? *v : kNone; }

// A W x H area with the camera panel open.
Input cameraOpen(double w, double h, bool pip, bool audio, bool site, int videoWidth, int videoHeight)
{
    Input in;
    in.width = w;
    in.height = h;
    in.cameraOpen = true;
    in.pipOverlay = pip;
    in.audioRecording = audio;
    in.siteVideo = site;
    in.videoWidth = videoWidth;
    in.videoHeight = videoHeight;
    return in;
}

} // namespace

// Expected values are in the area's own coordinates, while right and bottom offsets are measured
// inwards from the area's right and bottom edges.
class TstPictureLayout : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // The fitted box keeps its shape, touches two sides and is centred between the others. For
    // 16:9 in 1000x400 the width is 400 * 16 / 9 = 711.111, which leaves (1000 - 711.111) / 2 =
    // 144.444 on each side. A side of zero or less gives an empty rectangle instead of a division
    // gone wrong.
    void fitRule_data()
    {
        QTest::addColumn<double>("aspect");
        QTest::addColumn<QSizeF>("box");
        QTest::addColumn<QRectF>("expected");
        QTest::newRow("wide into wider") << 16.0 / 9 << QSizeF(1000, 400) << QRectF(144.444, 0, 711.111, 400);
        QTest::newRow("wide into taller") << 16.0 / 9 << QSizeF(800, 600) << QRectF(0, 75, 800, 450);
        QTest::newRow("quarter turn of 16:9") << 9.0 / 16 << QSizeF(640, 360) << QRectF(218.75, 0, 202.5, 360);
        QTest::newRow("no width") << 16.0 / 9 << QSizeF(0, 400) << QRectF();
        QTest::newRow("negative height") << 16.0 / 9 << QSizeF(100, -1) << QRectF();
    }
    void fitRule()
    {
        QFETCH(double, aspect);
        QFETCH(QSizeF, box);
        QFETCH(QRectF, expected);
        const QRectF got = fit(aspect, box.width(), box.height());
        // The expected numbers are rounded to three decimals, so an exact comparison would fail.
        QVERIFY2(qAbs(got.left() - expected.left()) < 0.01 && qAbs(got.top() - expected.top()) < 0.01
                     && qAbs(got.width() - expected.width()) < 0.01
                     && qAbs(got.height() - expected.height()) < 0.01,
                 qPrintable(QStringLiteral("%1,%2 %3x%4").arg(got.left()).arg(got.top()).arg(got.width()).arg(got.height())));
    }

    // Bands and the overlays they carry around a site video.
    void siteBands_data()
    {
        // One row shows the sums. At 800x600 with 80 reserved, the page is 450 high and centred in
        // the remaining 520, so it ends at 35 + 450 = 485 and leaves 115 below. The badge top of
        // 506.5 centres a 72 high box there, 485 + (115 - 72) / 2, and the button's 25.5 is (115 -
        // 64) / 2. Both share that band, so the badge sits at 92 from the right, clear of the
        // button.
        QTest::addColumn<Input>("in");
        QTest::addColumn<double>("reserve");
        QTest::addColumn<YtBand>("badgeBand");
        QTest::addColumn<YtBand>("buttonBand");
        QTest::addColumn<double>("badgeTop");
        QTest::addColumn<double>("badgeRight");
        QTest::addColumn<bool>("badgeCompact");
        QTest::addColumn<double>("buttonTop");
        QTest::addColumn<double>("buttonBottom");
        QTest::addColumn<double>("buttonRight");
        QTest::addColumn<double>("captionRight");  // kNone: no caption
        QTest::addColumn<double>("captionBottom");

        // The page takes 711.111 of the width, so each side band is 144.444 wide. The offsets
        // centre a 76 wide badge, (144.444 - 76) / 2 = 34.222, and a 64 wide button, (144.444 -
        // 64) / 2 = 40.222. No caption is placed in this layout.
        QTest::newRow("1000x400 sides") << site(1000, 400) << 0.0 << YtBand::right << YtBand::right
                                        << 12.0 << 34.222 << true << kNone << 16.0 << 40.222 << kNone << kNone;
        QTest::newRow("800x600 reserve") << site(800, 600) << 80.0 << YtBand::bottom << YtBand::bottom
                                         << 506.5 << 92.0 << false << kNone << 25.5 << 16.0 << 308.0 << 37.5;
        // The page is 450 high in 650, which leaves 100 above and below. That is enough for the
        // badge to go on top, at (100 - 72) / 2 = 14, and the button below, at (100 - 64) / 2 =
        // 18, with nothing reserved.
        QTest::newRow("100 above and below") << site(800, 650) << 0.0 << YtBand::top << YtBand::bottom
                                             << 14.0 << 12.0 << false << kNone << 18.0 << 16.0 << 96.0 << 30.0;
        // The reserve itself is the free band when the page just fills the area.
        QTest::newRow("just under 16:9") << site(711, 400) << 80.0 << YtBand::bottom << YtBand::bottom
                                         << 324.0 << 92.0 << false << kNone << 8.0 << 16.0 << 308.0 << 20.0;
        // Taller than wide, so the open camera panel takes the upper half and the page is laid out
        // in the lower one. The badge's expected top still counts from the top of the whole area,
        // hence the 450 in it.
        Input stacked = site(400, 900);
        stacked.cameraOpen = true;
        // The page lies in the lower half (400x450 from top 450): 225 high, 112.5 free above and below.
        QTest::newRow("stacked, camera above") << stacked << 0.0 << YtBand::top << YtBand::bottom
                                               << 450 + (112.5 - 72) / 2 << 12.0 << false << kNone << 24.25
                                               << 16.0 << 96.0 << 36.25;
    }
    void siteBands()
    {
        // An absent overlay and an absent edge both read as kNone below, so a row can state that
        // something must not be placed.
        QFETCH(Input, in);
        const Result r = compute(in);
        QTEST(r.reserve, "reserve");
        QTEST(r.badgeBand, "badgeBand");
        QTEST(r.buttonBand, "buttonBand");
        const auto near = [](double a, double b) { return qAbs(a - b) < 0.01; };
        QFETCH(double, badgeTop);
        QFETCH(double, badgeRight);
        QVERIFY2(near(r.badge ? orNone(r.badge->top) : kNone, badgeTop), "badge top");
        QVERIFY2(near(r.badge ? r.badge->right : kNone, badgeRight), "badge right");
        // Compactness has a meaning only for a badge that exists; a wrongly missing badge has
        // already failed above.
        if (r.badge)
            QTEST(r.badge->compact, "badgeCompact");
        QFETCH(double, buttonTop);
        QFETCH(double, buttonBottom);
        QFETCH(double, buttonRight);
        QVERIFY2(near(r.metronomeButton ? orNone(r.metronomeButton->top) : kNone, buttonTop), "button top");
        QVERIFY2(near(r.metronomeButton ? orNone(r.metronomeButton->bottom) : kNone, buttonBottom), "button bottom");
        QVERIFY2(near(r.metronomeButton ? r.metronomeButton->right : kNone, buttonRight), "button right");
        QFETCH(double, captionRight);
        QFETCH(double, captionBottom);
        QVERIFY2(near(r.caption ? r.caption->right : kNone, captionRight), "caption right");
        QVERIFY2(near(r.caption ? r.caption->bottom : kNone, captionBottom), "caption bottom");
        // The page's frame stays inside the area.
        QVERIFY(QRectF(0, 0, in.width, in.height).adjusted(-0.01, -0.01, 0.01, 0.01).contains(r.siteFrame));
    }

    // Camera panel rectangle and what it does to a local picture.
    void camera_data()
    {
        // Over the picture, the panel takes a third of the width, 600 / 3 = 200, and 200 * 9 / 16
        // = 112.5 high, and the picture box moves right by 8 + 200 / 2 = 108 at full size. Beside
        // it, each gets half: 300 wide and 168.75 high, centred at (400 - 168.75) / 2 = 115.625.
        QTest::addColumn<Input>("in");
        QTest::addColumn<QRectF>("camera");
        QTest::addColumn<QRectF>("pictureBox");

        Input over;
        over.width = 600;
        over.height = 400;
        over.cameraOpen = true;
        over.pipOverlay = true;
        QTest::newRow("over a 16:9 local video") << over << QRectF(8, 8, 200, 112.5) << QRectF(108, 0, 600, 400);

        // A third of 240 is 80, so the minimum width of 100 applies. With the video's size unknown
        // the panel takes a 16:9 shape, 100 by 56.25, and the picture moves by 8 + 50 = 58.
        Input unknown = over;
        unknown.width = 240;
        unknown.height = 400;
        QTest::newRow("unknown size, at least 100 wide") << unknown << QRectF(8, 8, 100, 56.25)
                                                         << QRectF(58, 0, 240, 400);
        // The panel keeps the video's 1:10 shape, so at 160 high it is just 16 wide, and here the
        // minimum width of 100 gives way. The picture moves by 8 + 8 = 16.
        Input tall = over;
        tall.videoWidth = 100;
        tall.videoHeight = 1000;
        tall.height = 200;
        QTest::newRow("height limited") << tall << QRectF(8, 8, 16, 160) << QRectF(16, 0, 600, 200);

        // The strip lies at the bottom left with a margin of 12: 310 + 78 = 388, which is 12 short
        // of 400. The picture keeps the whole area.
        Input audio = over;
        audio.audioRecording = true;
        audio.pipOverlay = false;
        QTest::newRow("audio recording bar") << audio << QRectF(12, 310, 344, 78) << QRectF(0, 0, 600, 400);

        Input beside = over;
        beside.pipOverlay = false;
        QTest::newRow("beside") << beside << QRectF(0, 115.625, 300, 168.75) << QRectF(300, 0, 300, 400);

        // At 400x800 the halves are stacked, each 400 high. The panel is 400 * 9 / 16 = 225 high
        // and centred in the upper half, (400 - 225) / 2 = 87.5.
        Input stackedBeside = beside;
        stackedBeside.width = 400;
        stackedBeside.height = 800;
        QTest::newRow("beside, stacked") << stackedBeside << QRectF(0, 87.5, 400, 225) << QRectF(0, 400, 400, 400);

        Input siteOver = over;
        siteOver.siteVideo = true;
        // A site video never has the camera over it.
        QTest::newRow("site video puts it beside") << siteOver << QRectF(0, 115.625, 300, 168.75)
                                                   << QRectF(300, 0, 300, 400);
    }
    void camera()
    {
        QFETCH(Input, in);
        QFETCH(QRectF, camera);
        QFETCH(QRectF, pictureBox);
        const Result r = compute(in);
        QVERIFY(r.camera.has_value());
        const auto same = [](const QRectF &a, const QRectF &b) {
            return qAbs(a.left() - b.left()) < 0.01 && qAbs(a.top() - b.top()) < 0.01
                   && qAbs(a.width() - b.width()) < 0.01 && qAbs(a.height() - b.height()) < 0.01;
        };
        QVERIFY2(same(*r.camera, camera), qPrintable(QStringLiteral("camera %1,%2 %3x%4").arg(r.camera->left()).arg(r.camera->top()).arg(r.camera->width()).arg(r.camera->height())));
        // For a site video only the left edge of the box is compared, which is enough to show that
        // it starts where the camera's half ends.
        if (!in.siteVideo)
            QVERIFY2(same(r.pictureBox, pictureBox), qPrintable(QStringLiteral("picture %1,%2 %3x%4").arg(r.pictureBox.left()).arg(r.pictureBox.top()).arg(r.pictureBox.width()).arg(r.pictureBox.height())));
        else
            QCOMPARE(r.pictureBox.left(), pictureBox.left());
    }

    // Maximizing moves the badge down from 12 to 64; the button, checked in the same test, keeps
    // its place at the bottom.
    void localOverlays_data()
    {
        QTest::addColumn<bool>("maximized");
        QTest::addColumn<double>("badgeTop");
        QTest::newRow("window") << false << 12.0;
        QTest::newRow("maximized") << true << 64.0;
    }
    void localOverlays()
    {
        QFETCH(bool, maximized);
        Input in;
        in.width = 800;
        in.height = 600;
        in.maximized = maximized;
        const Result r = compute(in);
        QTEST(*r.badge->top, "badgeTop");
        QCOMPARE(r.badge->right, 12.0);
        QCOMPARE(*r.metronomeButton->bottom, 16.0);
        QCOMPARE(r.metronomeButton->right, 16.0);
        QVERIFY(r.caption && r.caption->right == 96 && r.caption->bottom == 24);
        QCOMPARE(r.camera.has_value(), false);
        // Bands exist around a site video only, so a local one reports none.
        QCOMPARE(r.badgeBand, YtBand::none);
    }

    // A note's caption never lies over the camera panel, whose record button a
    // family must reach while the caption shows.
    void captionKeepsClearOfTheCamera_data()
    {
        QTest::addColumn<Input>("in");
        // Unless a row names another size, the video is 1920x1080. The portrait rows swap the two
        // numbers, which gives the camera panel a different shape.
        const auto camera = [](double w, double h, bool pip, bool audio, bool site, int vw = 1920, int vh = 1080) {
            return cameraOpen(w, h, pip, audio, site, vw, vh);
        };
        QTest::newRow("beside, 1600x860") << camera(1600, 860, false, false, false);
        QTest::newRow("beside, 800x460") << camera(800, 460, false, false, false);
        QTest::newRow("beside, portrait video") << camera(1200, 700, false, false, false, 1080, 1920);
        QTest::newRow("over, tall video") << camera(800, 460, true, false, false, 1080, 1920);
        QTest::newRow("over, wide video") << camera(1600, 860, true, false, false);
        QTest::newRow("audio strip, wide") << camera(1600, 860, false, true, false);
        QTest::newRow("audio strip, narrow") << camera(560, 460, false, true, false);
        QTest::newRow("site video beside") << camera(1600, 860, false, false, true);
        QTest::newRow("stacked") << camera(500, 900, false, false, false);
    }
    // Asserts a rule instead of exact positions, so it should keep holding when sizes or margins
    // in the layout are tuned.
    void captionKeepsClearOfTheCamera()
    {
        QFETCH(Input, in);
        const Result r = compute(in);
        QVERIFY(r.camera);
        // Leaving the caption out is a valid answer when the camera takes the room, so such a row
        // passes here.
        if (!r.caption)
            return; // no room for one
        // The caption comes back as right and bottom offsets, so captionBox() turns it into a
        // rectangle in area coordinates before it can be compared with the camera's.
        const QRectF caption = captionBox(*r.caption, in.width, in.height);
        const auto text = [](const QRectF &b) { return QStringLiteral("%1,%2 %3x%4").arg(b.x()).arg(b.y()).arg(b.width()).arg(b.height()); };
        QVERIFY2(!caption.intersects(*r.camera), qPrintable(text(caption) + QStringLiteral(" over the camera at ") + text(*r.camera)));
        // Avoiding the camera must not squeeze the caption below 200 wide or push it out at the
        // top.
        QVERIFY2(caption.width() >= 200 && caption.top() >= 0, qPrintable(text(caption)));
    }

    // Under a top bar laid over the area (a maximized window) the camera panel
    // starts below it, so its buttons are not under the bar's.
    void cameraKeepsClearOfTheBar_data()
    {
        QTest::addColumn<Input>("in");
        // Each row is maximized under a bar 78 high, with a 1920x1080 video.
        const auto camera = [](double w, double h, bool pip, bool site) {
            Input in = cameraOpen(w, h, pip, false, site, 1920, 1080);
            in.maximized = true;
            in.topInset = 78;
            return in;
        };
        QTest::newRow("beside, wide area") << camera(1280, 560, false, false);
        QTest::newRow("beside, tall enough to centre") << camera(1280, 900, false, false);
        QTest::newRow("over the picture") << camera(1280, 560, true, false);
        QTest::newRow("stacked") << camera(500, 900, false, false);
        QTest::newRow("site video") << camera(1280, 560, false, true);
        // Centred in its 400x420 half, a 400 square would start at 10, under the bar. The toggle
        // ends lower than the bar, at 80 + 48 + 8 = 136, so that is the limit in this row. Since
        // 136 + 400 is more than 420, the panel has to shrink and can't just move down.
        Input square = camera(800, 420, false, false);
        square.videoWidth = square.videoHeight = 1080; // a square picture fills the half's height
        square.toggleBottom = 80 + 48 + 8;
        QTest::newRow("square picture, below the toggle") << square;
    }
    void cameraKeepsClearOfTheBar()
    {
        QFETCH(Input, in);
        const Result r = compute(in);
        QVERIFY(r.camera);
        // The lower of the two edges counts for a panel beside the picture. A panel over the
        // picture has to clear only the bar, so its toggle edge is taken as 0.
        QVERIFY2(r.camera->top() >= std::max(in.topInset, in.pipOverlay ? 0.0 : in.toggleBottom),
                 qPrintable(QString::number(r.camera->top())));
        // Guards the other end: a panel moved down to clear the bar must not run out of the area
        // at the bottom.
        QVERIFY(r.camera->bottom() <= in.height + 0.01);
    }
};

// No application object is needed, as the tests deal in numbers and rectangles only.
QTEST_APPLESS_MAIN(TstPictureLayout)
#include "tst_picture_layout.moc"
