#pragma once

#include <QString>
#include <QVector>
#include <QWidget>

// The modules of a QR code: automatic version, error correction L.
struct QrMatrix
{
    int size = 0; // modules per side; 0 when the text could not be encoded
    QVector<bool> dark;
    bool at(int x, int y) const { return dark.at(y * size + x); }
    static QrMatrix encode(const QString &text);
};

// Draws the pairing code as a QR code: 240 square, black square modules on a
// transparent ground inside a quiet border of 10.
class PairingQrView : public QWidget
{
    Q_OBJECT
public:
    static constexpr int kSide = 240;
    static constexpr int kQuietBorder = 10;
    static QString pairingText(const QString &code) { return QStringLiteral("palvo-pair://") + code; }

    explicit PairingQrView(const QString &code, QWidget *parent = nullptr);
    const QrMatrix &matrix() const { return m_matrix; }
    QSize sizeHint() const override { return {kSide, kSide}; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QrMatrix m_matrix;
};
