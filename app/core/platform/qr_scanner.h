#pragma once

#include <QImage>
#include <QStringList>
#include <QWidget>

#include <functional>

// A camera view that looks for QR codes and reports what it reads, a few times a
// second while it is shown. `detected` carries the raw texts of the codes in one
// frame; a frame without any code is not reported.
class QrScannerView : public QWidget
{
    Q_OBJECT
public:
    using QWidget::QWidget;

Q_SIGNALS:
    void detected(const QStringList &rawTexts);
};

// Makes the scanner view for a page; null where no camera can be used.
using QrScannerFactory = std::function<QrScannerView *(QWidget *parent)>;

// The camera form: QCamera frames through a QVideoSink, decoded off the UI thread.
QrScannerView *makeCameraQrScanner(QWidget *parent);

// The texts of the QR codes in one picture, in the order found; empty for none.
QStringList decodeQrFrame(const QImage &frame);
