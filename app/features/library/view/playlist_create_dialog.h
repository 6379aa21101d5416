#pragma once

#include "core/widgets/surfaces.h"

#include <optional>

class QLineEdit;
class QPushButton;
class ColorSwatch;

// Its children left to right, wrapping onto further lines when the width runs out.
class SwatchFlow : public QWidget
{
public:
    explicit SwatchFlow(QWidget *parent = nullptr);
    void setSpacing(int spacing);
    int spacing() const { return m_spacing; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent *) override;
    bool event(QEvent *event) override;

private:
    // Places the children in `width` (when `apply`); answers the height used.
    int arrange(int width, bool apply) const;
    int m_spacing = 12;
};

struct PlaylistCreateResult
{
    QString name; // trimmed, never empty
    qint64 color = 0; // ARGB
    bool operator==(const PlaylistCreateResult &) const = default;
};

// Asks for a new playlist's name and colour. Closes accepted with a result,
// or rejected with none. UI thread.
class PlaylistCreateDialog : public AdaptiveFormDialog
{
    Q_OBJECT
public:
    explicit PlaylistCreateDialog(QWidget *parent = nullptr);

    static const QList<quint32> &swatchColors();
    const std::optional<PlaylistCreateResult> &result() const { return m_result; }
    QLineEdit *nameField() const { return m_name; }
    QPushButton *saveButton() const { return m_save; }
    QList<ColorSwatch *> swatches() const { return m_swatches; }
    SwatchFlow *swatchFlow() const { return m_swatchRow; }
    quint32 chosenColor() const { return m_color; }

protected:
    void showEvent(QShowEvent *event) override;

private:
    struct Parts
    {
        QWidget *title;
        QWidget *content;
        QPushButton *cancel;
        QPushButton *save;
    };
    static Parts makeParts(QWidget *parent);
    PlaylistCreateDialog(Parts parts, QWidget *parent);
    void choose(quint32 color);
    void save();
    void applySizes();

    QPushButton *m_save;
    QWidget *m_title;
    QLineEdit *m_name = nullptr;
    SwatchFlow *m_swatchRow = nullptr;
    QList<ColorSwatch *> m_swatches;
    quint32 m_color;
    std::optional<PlaylistCreateResult> m_result;
};

// One round colour choice; the chosen one carries a black ring.
class ColorSwatch : public QWidget
{
    Q_OBJECT
public:
    ColorSwatch(quint32 color, QWidget *parent = nullptr);
    quint32 color() const { return m_color; }
    void setChosen(bool chosen);
    bool isChosen() const { return m_chosen; }
    void setDiameter(int diameter);

Q_SIGNALS:
    void clicked(quint32 color);

protected:
    void paintEvent(QPaintEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    quint32 m_color;
    bool m_chosen = false;
};
