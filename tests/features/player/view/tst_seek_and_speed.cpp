/*
 * Checks the seek bar, the speed slider and the strip of recorded clips as single widgets, with no
 * player behind them. A test puts state in through setTimes(), setSpeed() or setClips(), sends
 * mouse events where needed, and reads back signals, geometry, texts or grabbed pixels. The
 * widgets report wishes by signal, and the test plays the controller's part by calling the setter
 * with the answer. Drawing of the seek bar is judged on a black host, so that unpainted areas read
 * as dark.
 */
#include "features/player/view/seek_bar.h"
#include "features/player/view/speed_slider.h"

#include <QFile>
#include <QImage>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

namespace {

// Blue segment, White played part, track background (k), ? anything else.
char seekPixel(QRgb c)
{
    // White is tested first because it is high in blue too. For example (40, 120, 240) is B and
    // (60, 60, 60) is k, while a mid grey of 128 gives ?, which no expected string contains, so a
    // blended edge fails the comparison.
    const int r = qRed(c), g = qGreen(c), b = qBlue(c);
    if (r > 200 && g > 200 && b > 200)
        return 'W';
    if (b > 200 && r < 120)
        return 'B';
    if (r < 80 && g < 80 && b < 80)
        return 'k';
    return '?';
}

// The caller owns the host, and the child is deleted with it, so the child has to come from new.
// The host's palette colour is painted only because autoFillBackground is on.
QWidget *blackHost(QWidget *child, QSize size)
{
    auto *host = new QWidget;
    host->setAutoFillBackground(true);
    QPalette pal = host->palette();
    pal.setColor(QPalette::Window, Qt::black);
    host->setPalette(pal);
    child->setParent(host);
    host->resize(size);
    child->setGeometry(QRect(QPoint(), size));
    return host;
}

} // namespace

class TstSeekAndSpeed : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Track positions during a drag ask for speeds on the 0.05 grid.
    void speedDrag_data()
    {
        // The scale has two straight parts: 0 to 0.7 of the track covers speeds 0.2 to 1.0, and
        // the rest covers 1.0 to 2.0. Track 0.1 gives 0.2 + 0.1 / 0.7 * 0.8 = 0.314, which snaps
        // to 0.3; track 0.85 is halfway through the second part, so 1.5.
        QTest::addColumn<double>("track");
        QTest::addColumn<double>("speed");
        QTest::newRow("far left") << 0.0 << 0.2;
        QTest::newRow("0.1 (0.314)") << 0.1 << 0.3;
        QTest::newRow("0.35") << 0.35 << 0.6;
        QTest::newRow("the mark") << 0.7 << 1.0;
        QTest::newRow("0.85") << 0.85 << 1.5;
        QTest::newRow("far right") << 1.0 << 2.0;
    }
    void speedDrag()
    {
        QFETCH(double, track);
        QFETCH(double, speed);
        SpeedSlider slider;
        slider.resize(322, 44);
        slider.setSpeed(1.0);
        QSignalSpy asked(&slider, &SpeedSlider::speedRequested);
        // The track is inset by 11 pixels at each end, which leaves 300 of the 322. Track 0.85 is
        // therefore x = 11 + 255 = 266.
        const double left = 11, width = 322 - 22;
        QTest::mousePress(&slider, Qt::LeftButton, {}, QPoint(int(left + 0.5 * width), 30));
        const QPoint to(qRound(left + track * width), 30);
        QTest::mouseMove(&slider, to);
        // The press asks once and the move once more.
        QCOMPARE(asked.size(), 2); // every move asks
        QVERIFY(qAbs(asked.last().first().toDouble() - speed) < 1e-9);
        // The thumb stays under the pointer, off the grid.
        QVERIFY(qAbs(slider.thumbTrack() - (to.x() - left) / width) < 1e-9);
        // The state answers with a snapped speed; at release the thumb goes there.
        slider.setSpeed(1.25);
        QTest::mouseRelease(&slider, Qt::LeftButton, {}, to);
        // 1.25 is a quarter of the way through the upper part of the scale: 0.7 + 0.25 * 0.3 =
        // 0.775.
        QCOMPARE(slider.thumbTrack(), SpeedSlider::speedToTrack(1.25));
    }

    // The reverse of the drag's scale: 0.6 gives 0.4 / 0.8 * 0.7 = 0.35. Speeds outside 0.2 to 2.0
    // are held at the ends of the track.
    void speedToTrack_data()
    {
        QTest::addColumn<double>("speed");
        QTest::addColumn<double>("track");
        QTest::newRow("0.2") << 0.2 << 0.0;
        QTest::newRow("0.6") << 0.6 << 0.35;
        QTest::newRow("1.0") << 1.0 << 0.7;
        QTest::newRow("1.5") << 1.5 << 0.85;
        QTest::newRow("2.5 at the end") << 2.5 << 1.0;
        QTest::newRow("0.1 at the start") << 0.1 << 0.0;
    }
    void speedToTrack()
    {
        QFETCH(double, speed);
        QFETCH(double, track);
        SpeedSlider slider;
        slider.setSpeed(speed);
        QVERIFY(qAbs(slider.thumbTrack() - track) < 1e-9);
    }

    void speedLabel_data()
    {
        // 200 pixels is the first width that gets the long label.
        QTest::addColumn<int>("width");
        QTest::addColumn<QString>("label");
        QTest::newRow("199") << 199 << QString::fromUtf8("1.0×");
        QTest::newRow("200") << 200 << QString::fromUtf8("Speed: 1.0×");
    }
    void speedLabel()
    {
        QFETCH(int, width);
        SpeedSlider slider;
        slider.resize(width, 44);
        QTEST(slider.labelText(), "label");
    }

    // Part seconds are cut off, not rounded: 3'599'999 ms stays 59:59, one millisecond before the
    // form with hours begins.
    void timeFormat_data()
    {
        QTest::addColumn<qint64>("ms");
        QTest::addColumn<QString>("text");
        QTest::newRow("65 s") << qint64(65'000) << "01:05";
        QTest::newRow("59:59") << qint64(3'599'999) << "59:59";
        QTest::newRow("an hour") << qint64(3'600'000) << "1:00:00";
        QTest::newRow("3725 s") << qint64(3'725'000) << "1:02:05";
        QTest::newRow("zero") << qint64(0) << "00:00";
    }
    void timeFormat()
    {
        QFETCH(qint64, ms);
        QTEST(formatPlayTime(ms), "text");
    }

    // What the track shows, sampled at fractions away from the thumb.
    void seekPixels_data()
    {
        // The clip is 10000 ms long, so the samples stand for 1500, 3000, 5500 and 7000 ms. With A
        // at 2000 and B at 6000 the middle two lie inside the segment. At 4500 the white reaches
        // the sample at 3000 but not the one at 5500, hence "kWBk"; at 9000 the white still ends
        // at B, so 7000 stays dark.
        QTest::addColumn<qint64>("position");
        QTest::addColumn<qint64>("a"); // -1: not set
        QTest::addColumn<qint64>("b");
        QTest::addColumn<QString>("at15_30_55_70"); // pixels at 0.15, 0.3, 0.55, 0.7 of the track
        QTest::newRow("no range") << qint64(6200) << qint64(-1) << qint64(-1) << "WWWk";
        QTest::newRow("only A: ordinary progress") << qint64(6200) << qint64(2000) << qint64(-1) << "WWWk";
        QTest::newRow("before A: blue only") << qint64(1000) << qint64(2000) << qint64(6000) << "kBBk";
        QTest::newRow("inside: white from A") << qint64(4500) << qint64(2000) << qint64(6000) << "kWBk";
        QTest::newRow("past B: all white, no further") << qint64(9000) << qint64(2000) << qint64(6000) << "kWWk";
        QTest::newRow("A after B: no segment") << qint64(1000) << qint64(6000) << qint64(2000) << "kkkk";
    }
    void seekPixels()
    {
        QFETCH(qint64, position);
        QFETCH(qint64, a);
        QFETCH(qint64, b);
        QFETCH(QString, at15_30_55_70);
        auto *bar = new AbRepeatSeekBar;
        std::unique_ptr<QWidget> host(blackHost(bar, QSize(400, 32)));
        bar->setTimes(position, 10000, a < 0 ? std::nullopt : std::optional<qint64>(a),
                      b < 0 ? std::nullopt : std::optional<qint64>(b));
        const QImage image = host->grab().toImage();
        QString got;
        const double left = bar->trackLeft(), length = bar->trackRight() - bar->trackLeft();
        // Positions are in widget units but the image is in device pixels, so both coordinates are
        // scaled. 16 is the middle of the bar's height of 32.
        for (double f : {0.15, 0.3, 0.55, 0.7})
            got += QLatin1Char(seekPixel(image.pixel(qRound((left + f * length) * image.devicePixelRatio()),
                                                     qRound(16 * image.devicePixelRatio()))));
        QCOMPARE(got, at15_30_55_70);
    }

    // At the clip's end the thumb stops short of the time: no pixel of the label's
    // box is the thumb's white (the label itself is white at 70 %).
    void theThumbAtTheEndLeavesTheTimeReadable()
    {
        auto *bar = new AbRepeatSeekBar;
        std::unique_ptr<QWidget> host(blackHost(bar, QSize(800, 32)));
        bar->setTimes(60'000, 60'000, std::nullopt, std::nullopt);
        const QImage image = host->grab().toImage();
        // The label's box is widened to whole pixels and then cut to the bar, which keeps the
        // reads below inside the image.
        const QRect label = bar->timeLabelRect().toAlignedRect() & QRect(QPoint(), bar->size());
        QVERIFY(!label.isEmpty());
        int thumbWhite = 0, text = 0;
        const double k = image.devicePixelRatio();
        for (int y = label.top(); y <= label.bottom(); ++y)
            for (int x = label.left(); x <= label.right(); ++x) {
                const QColor c = image.pixelColor(qRound(x * k), qRound(y * k));
                // White at 70 % on black comes to about 178, which lies between the two limits: it
                // counts as text (over 100) but not as the thumb (over 235).
                thumbWhite += c.red() > 235 && c.green() > 235 && c.blue() > 235 ? 1 : 0;
                text += c.lightness() > 100 ? 1 : 0;
            }
        QCOMPARE(thumbWhite, 0);
        // Without this a label that was not drawn at all would also pass the check for thumb
        // pixels.
        QVERIFY(text > 20); // the time is drawn there
    }

    void seekDragAndLabel()
    {
        AbRepeatSeekBar bar;
        bar.resize(400, 32);
        QCOMPARE(bar.height(), 32);
        QSignalSpy seeks(&bar, &AbRepeatSeekBar::seekRequested);
        // Nothing to seek in yet.
        bar.setTimes(0, 0, std::nullopt, std::nullopt);
        // With a duration of 0 no position can be worked out, so the press must not ask for a
        // seek.
        QTest::mousePress(&bar, Qt::LeftButton, {}, QPoint(200, 16));
        QTest::mouseRelease(&bar, Qt::LeftButton, {}, QPoint(200, 16));
        QVERIFY(seeks.isEmpty());
        QVERIFY(!bar.hasTrack());

        bar.setTimes(1000, 60'000, std::nullopt, std::nullopt);
        const double left = bar.trackLeft(), length = bar.trackRight() - left;
        QTest::mousePress(&bar, Qt::LeftButton, {}, QPoint(qRound(left + 0.25 * length), 16));
        QTest::mouseMove(&bar, QPoint(qRound(left + 0.5 * length), 16));
        // 50 pixels beyond the right edge: the position is held at the clip's end, so this seek is
        // exactly 60'000.
        QTest::mouseMove(&bar, QPoint(int(bar.width()) + 50, 16));
        QTest::mouseRelease(&bar, Qt::LeftButton, {}, QPoint(int(bar.width()) + 50, 16));
        QCOMPARE(seeks.size(), 3); // all along the drag
        // The bar is 400 wide, so one pixel of the track is at least 150 ms. Rounding to whole
        // pixels makes an exact comparison impossible here.
        QVERIFY(qAbs(seeks.at(0).first().toLongLong() - 15'000) < 200);
        QVERIFY(qAbs(seeks.at(1).first().toLongLong() - 30'000) < 200);
        QCOMPARE(seeks.at(2).first().toLongLong(), qint64(60'000));

        // A late tick past the end: the label tells the truth.
        bar.setTimes(61'500, 60'000, std::nullopt, std::nullopt);
        QCOMPARE(bar.timeLabel(), QStringLiteral("01:01 / 01:00"));
    }

    void clipBalloons_data()
    {
        // 400 pixels for 600'000 ms is 1500 ms a pixel, so a minute is 40 wide. 100 ms would be a
        // fraction of a pixel and gets the minimum of 8. A clip at the very end would start at 400
        // and is moved back to 392 to fit, and one longer than the video is cut to the full 400.
        QTest::addColumn<qint64>("start");
        QTest::addColumn<qint64>("duration");
        QTest::addColumn<QRectF>("rect"); // in a 400-wide strip for a 10-minute video
        QTest::newRow("100 ms is 8 wide") << qint64(60'000) << qint64(100) << QRectF(40, 0, 8, 20);
        QTest::newRow("at the very end, at the right end") << qint64(600'000) << qint64(1000) << QRectF(392, 0, 8, 20);
        QTest::newRow("longer than the video") << qint64(0) << qint64(900'000) << QRectF(0, 0, 400, 20);
        QTest::newRow("a minute") << qint64(300'000) << qint64(60'000) << QRectF(200, 0, 40, 20);
    }
    void clipBalloons()
    {
        QFETCH(qint64, start);
        QFETCH(qint64, duration);
        QFETCH(QRectF, rect);
        RecordingChunkBalloons strip;
        // 428 is the 400 of the table plus a margin of 14 on each side, which is why the expected
        // rectangle is moved by 14.
        strip.resize(428, 22);
        strip.setClips({ClipMark{start, duration, {}}}, 600'000);
        QVERIFY(!strip.isHidden());
        QCOMPARE(strip.balloonRect(0), rect.translated(14, 0));
        QSignalSpy play(&strip, &RecordingChunkBalloons::playFromRequested);
        QTest::mouseClick(&strip, Qt::LeftButton, {}, strip.balloonRect(0).center().toPoint());
        QCOMPARE(play.size(), 1);
        // A click plays from the clip's start, not from the point clicked: the middle of the
        // one-minute clip is at 330'000 ms, but 300'000 is asked for.
        QCOMPARE(play.first().first().toLongLong(), start);
    }

    void clipStripHidden()
    {
        RecordingChunkBalloons strip;
        strip.setClips({}, 600'000);
        QVERIFY(strip.isHidden());
        // A clip alone isn't enough: with a duration of 0 there is no scale to place it on.
        strip.setClips({ClipMark{0, 100, {}}}, 0);
        QVERIFY(strip.isHidden());
    }

    // A clip's picture is read when the clip arrives: painting draws what was
    // read then, even once the file has gone; one that is not there shows none.
    void clipPictureReadOnArrival()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath("rec_1.mp4.jpg");
        QImage blue(192, 108, QImage::Format_RGB32);
        blue.fill(Qt::blue);
        QVERIFY(blue.save(path, "JPEG"));
        RecordingChunkBalloons strip;
        strip.resize(428, 22);
        strip.setClips({ClipMark{0, 300'000, path}}, 600'000);
        // The clip covers half the video, so its balloon starts at x = 14 and is 200 wide. The
        // point is 15 right of and 10 below its corner, inside the area where the picture is
        // drawn.
        const QPoint inPicture = strip.balloonRect(0).topLeft().toPoint() + QPoint(15, 10);
        const auto shown = [&] { return strip.grab().toImage().pixelColor(inPicture); };
        // Limits instead of exact colours, because JPEG and scaling may shift the blue a little.
        QVERIFY(shown().blue() > 200 && shown().red() < 60);
        // The file is removed before the next painting, so a strip that read it while painting
        // would lose the blue.
        QVERIFY(QFile::remove(path));
        strip.update();
        QVERIFY(shown().blue() > 200 && shown().red() < 60);
        // Nothing was ever written under this name. The new clip must not keep showing the picture
        // of the one it replaces.
        strip.setClips({ClipMark{0, 300'000, dir.filePath("other.jpg")}}, 600'000);
        QVERIFY(shown().blue() < 200);
    }
};

QTEST_MAIN(TstSeekAndSpeed)
#include "tst_seek_and_speed.moc"
