/*
 * Builds a form that asks for a playlist's name and colour. A click on a swatch reaches choose
 * through the clicked signal; choose stores the colour and moves the ring to it. Save and the
 * Return key both end in save, which fills the result before accepting, or leaves the dialog open
 * when the name is blank. Each show runs applySizes, whose new diameters and spacing make the
 * swatch row measure and place its children again.
 */
#include "playlist_create_dialog.h"

#include "core/i18n/l10n.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QTimer>

#include <algorithm>

SwatchFlow::SwatchFlow(QWidget *parent) : QWidget(parent)
{
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

// The height for a given width depends on the spacing, so the parent layout is told. The children
// are also placed at once, because no resize event comes if the row keeps its size.
void SwatchFlow::setSpacing(int spacing)
{
    m_spacing = spacing;
    updateGeometry();
    arrange(width(), true);
}

// One walk serves both measuring and placing, so the two can't disagree. With 44 px swatches,
// spacing 12 and a width of 300, five fit (the fifth ends at 224 + 44 = 268), the sixth would end
// at 324 and wraps, and eight swatches use 44 + 12 + 44 = 100 px.
int SwatchFlow::arrange(int width, bool apply) const
{
    int x = 0, y = 0, line = 0;
    for (QWidget *child : findChildren<QWidget *>(Qt::FindDirectChildrenOnly)) {
        const QSize size = child->sizeHint().expandedTo(child->minimumSize());
        // The x > 0 test keeps a child wider than the row on its line instead of leaving an empty
        // line above it.
        if (x > 0 && x + size.width() > width) {
            x = 0;
            y += line + m_spacing;
            line = 0;
        }
        if (apply)
            child->setGeometry(x, y, size.width(), size.height());
        x += size.width() + m_spacing;
        line = std::max(line, size.height());
    }
    return y + line;
}

int SwatchFlow::heightForWidth(int width) const { return arrange(width, false); }

QSize SwatchFlow::sizeHint() const
{
    // Starting one spacing below zero cancels the gap added after the last child: eight 44 px
    // swatches give 8 * 56 - 12 = 436. With no children the clamp below turns -12 into 0.
    int width = -m_spacing, height = 0;
    for (QWidget *child : findChildren<QWidget *>(Qt::FindDirectChildrenOnly)) {
        width += child->minimumSize().width() + m_spacing;
        height = std::max(height, child->minimumSize().height());
    }
    return {std::max(0, width), height};
}

QSize SwatchFlow::minimumSizeHint() const
{
    // One swatch wide at the narrowest; the height follows the width given
    // (heightForWidth), so a scroll area around it never takes the height of
    // one swatch a line as its least.
    int width = 0, height = 0;
    for (QWidget *child : findChildren<QWidget *>(Qt::FindDirectChildrenOnly)) {
        width = std::max(width, child->minimumSize().width());
        height = std::max(height, child->minimumSize().height());
    }
    return {width, height};
}

void SwatchFlow::resizeEvent(QResizeEvent *) { arrange(width(), true); }

bool SwatchFlow::event(QEvent *event)
{
    if (event->type() == QEvent::LayoutRequest) { // a swatch changed its size
        updateGeometry();
        arrange(width(), true);
    }
    return QWidget::event(event);
}

ColorSwatch::ColorSwatch(quint32 color, QWidget *parent) : QWidget(parent), m_color(color)
{
    setCursor(Qt::PointingHandCursor);
    setDiameter(44);
}

void ColorSwatch::setChosen(bool chosen)
{
    m_chosen = chosen;
    update();
}

void ColorSwatch::setDiameter(int diameter)
{
    setFixedSize(diameter, diameter);
}

void ColorSwatch::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(QColor::fromRgba(m_color));
    painter.setPen(m_chosen ? QPen(Qt::black, 3) : Qt::NoPen);
    // Half of the 3 px pen lies outside the path, so the circle is drawn 1.5 px in and the ring
    // isn't clipped at the widget's edge.
    painter.drawEllipse(QRectF(rect()).adjusted(1.5, 1.5, -1.5, -1.5));
}

void ColorSwatch::mouseReleaseEvent(QMouseEvent *event)
{
    if (rect().contains(event->position().toPoint()))
        Q_EMIT clicked(m_color);
}

const QList<quint32> &PlaylistCreateDialog::swatchColors()
{
    static const QList<quint32> colors{0xFFFF8FA3, 0xFFFF9C2A, 0xFFFFD43B, 0xFF94D82D,
                                       0xFF3BC9DB, 0xFF4DABF7, 0xFFC0A8F0, 0xFFF783AC};
    return colors;
}

PlaylistCreateDialog::Parts PlaylistCreateDialog::makeParts(QWidget *parent)
{
    auto *title = new QLabel(l10n(parent).lblNewPlaylist());
    title->setTextFormat(Qt::PlainText);
    QFont big = title->font();
    big.setPointSizeF(22);
    big.setBold(true);
    title->setFont(big);
    auto *cancel = new QPushButton(l10n(parent).lblCancel());
    auto *save = new QPushButton(l10n(parent).lblSave());
    return {title, new QWidget, cancel, save};
}

PlaylistCreateDialog::PlaylistCreateDialog(QWidget *parent) : PlaylistCreateDialog(makeParts(parent), parent) {}

// The base class takes finished widgets as constructor arguments, so makeParts has to run first,
// through the delegating constructor.
PlaylistCreateDialog::PlaylistCreateDialog(Parts parts, QWidget *parent)
    : AdaptiveFormDialog(parts.title, parts.content, {parts.cancel, parts.save}, 380, parent), m_save(parts.save),
      m_title(parts.title), m_color(swatchColors().first())
{
    auto *column = new QVBoxLayout(parts.content);
    m_name = new QLineEdit(parts.content);
    m_name->setPlaceholderText(l10n(parent).gx30());
    column->addWidget(m_name);
    auto *colorLabel = new QLabel(l10n(parent).lblColor(), parts.content);
    colorLabel->setTextFormat(Qt::PlainText);
    column->addWidget(colorLabel);
    m_swatchRow = new SwatchFlow(parts.content);
    m_swatchRow->setObjectName(QStringLiteral("swatches"));
    for (quint32 color : swatchColors()) {
        auto *swatch = new ColorSwatch(color, m_swatchRow);
        connect(swatch, &ColorSwatch::clicked, this, &PlaylistCreateDialog::choose);
        m_swatches << swatch;
    }
    column->addWidget(m_swatchRow);
    choose(m_color);

    // The theme's raised button, as high as Cancel beside it and white on a ground
    // dark enough to read; Cancel is the quiet one.
    parts.cancel->setFlat(true);
    connect(parts.cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(m_save, &QPushButton::clicked, this, &PlaylistCreateDialog::save);
    connect(m_name, &QLineEdit::returnPressed, this, &PlaylistCreateDialog::save);
    // Focus is asked for once the event loop runs again; with the field as context, the call is
    // dropped if the field is gone by then.
    QTimer::singleShot(0, m_name, qOverload<>(&QWidget::setFocus));
}

void PlaylistCreateDialog::choose(quint32 color)
{
    m_color = color;
    for (ColorSwatch *swatch : std::as_const(m_swatches))
        swatch->setChosen(swatch->color() == color);
}

void PlaylistCreateDialog::save()
{
    const QString name = m_name->text().trimmed();
    if (name.isEmpty())
        return;
    // The colour is widened from unsigned, so 0xFFFF8FA3 stays the positive 4294938531 rather than
    // turning negative.
    m_result = PlaylistCreateResult{name, qint64(m_color)};
    accept();
}

void PlaylistCreateDialog::applySizes()
{
    const bool small = compact();
    for (ColorSwatch *swatch : std::as_const(m_swatches))
        swatch->setDiameter(small ? 34 : 44);
    m_swatchRow->setSpacing(small ? 8 : 12);
    QFont title = m_title->font();
    title.setPointSizeF(small ? 18 : 22);
    m_title->setFont(title);
    QFont field = m_name->font();
    field.setPointSizeF(small ? 16 : 20);
    m_name->setFont(field);
}

void PlaylistCreateDialog::showEvent(QShowEvent *event)
{
    AdaptiveFormDialog::showEvent(event);
    applySizes();
}
