/*
 * Shows the camera's picture in a rounded view and looks for QR codes in it. The cameras are
 * listed first, and capture starts when that answer arrives. Each frame then goes to take, which
 * keeps it for painting and, at a limited rate, gives a copy to a pool thread for decoding. The
 * texts return through a future watcher and leave as the detected signal. The picture, the timer
 * and the busy flag are touched on the widget's thread alone, so they need no lock.
 */
#include "qr_scanner.h"

#include "core/log.h"
#include "core/platform/camera.h"

#ifndef ZX_USE_UTF8
#define ZX_USE_UTF8 // text() as UTF-8
#endif
#include <ZXing/ReadBarcode.h>

#include <QCamera>
#include <QElapsedTimer>
#include <QFutureWatcher>
#include <QLabel>
#include <QMediaCaptureSession>
#include <QMediaDevices>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QVBoxLayout>
#include <QVideoFrame>
#include <QVideoSink>
#include <QtConcurrent>

QStringList decodeQrFrame(const QImage &frame)
{
    if (frame.isNull())
        return {};
    // One byte per pixel matches the Lum layout named below. QImage pads rows to four bytes, so
    // the row length is passed too: a width of 642 takes 644. The view only points at these
    // pixels, so the image must live until the read is over.
    const QImage grey = frame.convertToFormat(QImage::Format_Grayscale8);
    ZXing::DecodeHints hints;
    hints.setFormats(ZXing::BarcodeFormat::QRCode);
    hints.setTryHarder(true);
    hints.setTryRotate(true);
    const ZXing::Results found = ZXing::ReadBarcodes(
        ZXing::ImageView(grey.constBits(), grey.width(), grey.height(), ZXing::ImageFormat::Lum,
                         int(grey.bytesPerLine())),
        hints);
    QStringList texts;
    for (const ZXing::Result &r : found)
        if (r.isValid())
            texts << QString::fromStdString(r.text());
    return texts;
}

namespace {

constexpr const char *kQrScannerLogTag = "QrScanner";

// The camera's picture, scaled to cover the view; every frame that arrives while
// no decode runs and the last one began at least kQrDecodeGapMs ago is decoded
// on the pool.
class CameraQrScanner : public QrScannerView
{
public:
    static constexpr int kQrDecodeGapMs = 300;

    explicit CameraQrScanner(QWidget *parent) : QrScannerView(parent)
    {
        setObjectName(QStringLiteral("cameraQrScanner"));
        setMinimumHeight(240);
        // The process's first listing builds the media backend, for seconds on a
        // fresh machine: it runs off the UI thread, and the camera starts with
        // the answer.
        QtCamera().availableCameras().then(this, [this](const QList<CameraDescription> &cameras) {
            // With the widget as context this runs on its thread, and not at all if the widget is
            // gone before the listing ends.
            if (cameras.isEmpty()) {
                palvoLog(kQrScannerLogTag, QStringLiteral("no camera"));
                return;
            }
            startCamera();
        });
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath clip;
        clip.addRoundedRect(rect(), 12, 12);
        p.setClipPath(clip);
        p.fillRect(rect(), Qt::black);
        if (m_picture.isNull())
            return;
        // Scales by the larger of the two ratios and centres the result. A 640x480 picture in a
        // 300x240 view becomes 320x240 at x = -10, and the clip cuts 10 pixels from either side.
        const QSize cover = m_picture.size().scaled(size(), Qt::KeepAspectRatioByExpanding);
        const QRect target(QPoint((width() - cover.width()) / 2, (height() - cover.height()) / 2), cover);
        p.drawImage(target, m_picture);
    }

private:
    void startCamera()
    {
        // Camera and sink are children of the widget, so they outlive m_session, a member that
        // points at both.
        m_camera = new QCamera(QMediaDevices::defaultVideoInput(), this);
        m_sink = new QVideoSink(this);
        m_session.setCamera(m_camera);
        m_session.setVideoSink(m_sink);
        connect(m_sink, &QVideoSink::videoFrameChanged, this, [this](const QVideoFrame &frame) { take(frame); });
        connect(m_camera, &QCamera::errorOccurred, this, [](QCamera::Error, const QString &text) {
            palvoLog(kQrScannerLogTag, QStringLiteral("camera error: ") + text);
        });
        m_camera->start();
    }

    void take(const QVideoFrame &frame)
    {
        m_picture = frame.toImage();
        update();
        // Frames turned away here are still painted, but not queued for decoding. The gap counts
        // from the start of the last decode: after one of 100 ms another 200 ms must pass, after
        // one of 400 ms none. An invalid m_since means no decode has begun yet.
        if (m_decoding || (m_since.isValid() && m_since.elapsed() < kQrDecodeGapMs) || m_picture.isNull())
            return;
        m_decoding = true;
        m_since.start();
        auto *watcher = new QFutureWatcher<QStringList>(this);
        // Connected before setFuture, so that a decode which ends at once is not missed.
        connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher] {
            watcher->deleteLater();
            m_decoding = false;
            const QStringList texts = watcher->result();
            if (!texts.isEmpty())
                Q_EMIT detected(texts);
        });
        // The lambda holds its own implicitly shared copy of the picture and no pointer to the
        // widget, so the next frame or the widget's destruction cannot disturb a running decode.
        watcher->setFuture(QtConcurrent::run([picture = m_picture] { return decodeQrFrame(picture); }));
    }

    QCamera *m_camera = nullptr;
    QVideoSink *m_sink = nullptr;
    QMediaCaptureSession m_session;
    QImage m_picture;
    QElapsedTimer m_since;
    bool m_decoding = false;
};

} // namespace

QrScannerView *makeCameraQrScanner(QWidget *parent) { return new CameraQrScanner(parent); }
