/*
 * Draws a QR code, places it rotated on a grey frame with repeatable noise, and requires
 * decodeQrFrame to return exactly the encoded link. Frames that hold no code go through the same
 * decoder and must give an empty list. Both picture helpers are pure functions of their arguments,
 * so a failing row fails again with the same pixels.
 */
#include "core/platform/qr_scanner.h"

#include <qrencode.h>

#include <QPainter>
#include <QRandomGenerator>
#include <QTest>
#include <QTransform>

namespace {

// The code on white with a quiet zone, `scale` pixels a module.
QImage qrPicture(const QByteArray &text, int scale)
{
    // Version 0 lets the library pick the smallest symbol that fits, and the last argument keeps
    // letter case, which the link needs. On failure the null image returned below is caught by the
    // test's isNull check.
    QRcode *code = QRcode_encodeString(text.constData(), 0, QR_ECLEVEL_M, QR_MODE_8, 1);
    if (!code)
        return {};
    const int quiet = 4;
    // The quiet zone counts on both sides: a 29-module code at scale 4 gives (29 + 8) * 4 = 148
    // pixels.
    const int side = (code->width + 2 * quiet) * scale;
    QImage picture(side, side, QImage::Format_RGB32);
    picture.fill(Qt::white);
    QPainter p(&picture);
    // The symbol is stored row by row, one byte a module; only the lowest bit is the colour, hence
    // the mask.
    for (int y = 0; y < code->width; ++y)
        for (int x = 0; x < code->width; ++x)
            if (code->data[y * code->width + x] & 1)
                p.fillRect((x + quiet) * scale, (y + quiet) * scale, scale, scale, Qt::black);
    QRcode_free(code);
    return picture;
}

// A camera's view of it: turned, on a grey page, with sensor noise.
QImage asSeen(const QImage &code, double degrees, int noise)
{
    // Twice the side leaves room for any angle, since a square's diagonal is only about 1.41 times
    // its side.
    QImage frame(code.width() * 2, code.height() * 2, QImage::Format_RGB32);
    frame.fill(QColor(170, 170, 170));
    QPainter p(&frame);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    // Moving the origin to the centre before rotating makes the code turn about its own middle.
    p.translate(frame.width() / 2.0, frame.height() / 2.0);
    p.rotate(degrees);
    p.drawImage(QPointF(-code.width() / 2.0, -code.height() / 2.0), code);
    p.end();
    QRandomGenerator random(7);
    for (int y = 0; y < frame.height(); ++y) {
        auto *line = reinterpret_cast<QRgb *>(frame.scanLine(y));
        for (int x = 0; x < frame.width(); ++x) {
            // The upper bound of bounded is exclusive, so noise 40 gives offsets from -40 to 40.
            const int d = noise ? random.bounded(-noise, noise + 1) : 0;
            const int v = std::clamp(qGray(line[x]) + d, 0, 255);
            line[x] = qRgb(v, v, v);
        }
    }
    return frame;
}

} // namespace

class TestQrScanner : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void readsWhatTheCameraSees_data()
    {
        QTest::addColumn<int>("scale");
        QTest::addColumn<double>("degrees");
        QTest::addColumn<int>("noise");
        QTest::newRow("plain") << 4 << 0.0 << 0;
        QTest::newRow("small") << 2 << 0.0 << 0;
        QTest::newRow("large, turned") << 8 << 30.0 << 0;
        QTest::newRow("upside down") << 4 << 180.0 << 0;
        QTest::newRow("noisy, turned") << 5 << 12.0 << 40;
    }
    void readsWhatTheCameraSees()
    {
        QFETCH(int, scale);
        QFETCH(double, degrees);
        QFETCH(int, noise);
        const QByteArray link("https://example.test/s/Abc_-9?x=1");
        const QImage code = qrPicture(link, scale);
        QVERIFY(!code.isNull());
        QCOMPARE(decodeQrFrame(asSeen(code, degrees, noise)), QStringList{QString::fromLatin1(link)});
    }

    void aFrameWithoutACodeReadsNothing_data()
    {
        QTest::addColumn<QImage>("frame");
        QImage grey(320, 240, QImage::Format_RGB32);
        grey.fill(QColor(120, 120, 120));
        QTest::newRow("grey") << grey;
        QImage white(160, 120, QImage::Format_RGB32);
        white.fill(Qt::white);
        // A blank white sheet under strong noise: grey 170 spreads from 50 up to the clamp at 255,
        // giving plenty of edges but no code.
        QTest::newRow("noise") << asSeen(white, 0, 120);
        QTest::newRow("empty") << QImage();
    }
    void aFrameWithoutACodeReadsNothing()
    {
        QFETCH(QImage, frame);
        QVERIFY(decodeQrFrame(frame).isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestQrScanner)
#include "tst_qr_scanner.moc"
