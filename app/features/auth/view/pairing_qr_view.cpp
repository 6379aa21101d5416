/*
 * Encodes the pairing text once, in the view's constructor, and paints the stored modules on every
 * paint event.
 */
#include "pairing_qr_view.h"

#include <QPainter>

#include <qrencode.h>

#include <memory>

QrMatrix QrMatrix::encode(const QString &text)
{
    const QByteArray bytes = text.toUtf8();
    // Version 0 lets the library pick the smallest size that fits. It returns null on failure,
    // which leaves the matrix at size 0, and its result must be freed with QRcode_free.
    std::unique_ptr<QRcode, void (*)(QRcode *)> code(QRcode_encodeData(int(bytes.size()),
                                                                       reinterpret_cast<const unsigned char *>(bytes.constData()),
                                                                       0, QR_ECLEVEL_L),
                                                    QRcode_free);
    QrMatrix matrix;
    if (!code)
        return matrix;
    matrix.size = code->width;
    matrix.dark.resize(matrix.size * matrix.size);
    // Only the lowest bit of each byte tells dark from light; the others carry details of the
    // symbol's structure.
    for (int i = 0; i < matrix.size * matrix.size; ++i)
        matrix.dark[i] = code->data[i] & 1;
    return matrix;
}

PairingQrView::PairingQrView(const QString &code, QWidget *parent)
    : QWidget(parent), m_matrix(QrMatrix::encode(pairingText(code)))
{
    setFixedSize(kSide, kSide);
    setAttribute(Qt::WA_TranslucentBackground);
}

void PairingQrView::paintEvent(QPaintEvent *)
{
    if (m_matrix.size == 0)
        return;
    QPainter painter(this);
    // A fraction is fine: 25 modules give 220 / 25 = 8.8 per module.
    const qreal module = qreal(kSide - 2 * kQuietBorder) / m_matrix.size;
    for (int y = 0; y < m_matrix.size; ++y)
        for (int x = 0; x < m_matrix.size; ++x)
            if (m_matrix.at(x, y))
                painter.fillRect(QRectF(kQuietBorder + x * module, kQuietBorder + y * module, module, module),
                                 Qt::black);
}
