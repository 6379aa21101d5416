/*
 * Provides the card frame, edit mark and icon view that settings rows are built from, and two
 * cards that let the user change a value. Those two ask a describe callback for their texts at
 * each render, so a language change needs no help from the owner. A tap is reported by signal and
 * leaves the stored value alone. The owner confirms it with setValue(); until then the next render
 * puts the old value back.
 */
#include "settings_cards.h"

#include "core/i18n/l10n.h"
#include "core/icons/icon_views.h"
#include "core/widgets/toggles.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QEvent>
#include <QHBoxLayout>
#include <QImage>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QRadioButton>
#include <QVBoxLayout>

void styleSettingsCard(QFrame *card)
{
    // By property, so that the card's object name stays free for its owner.
    card->setProperty("settingsCard", true);
    card->setFrameShape(QFrame::StyledPanel);
    // The property selector matters because QLabel is a QFrame too: a plain QFrame rule would draw
    // a border and a white box around each label inside the card.
    card->setStyleSheet(QStringLiteral(
        "QFrame[settingsCard=\"true\"] { background: white; border: 1px solid #E2E2E2; border-radius: 12px; }"));
}

QFrame *settingsCardAround(const QList<QWidget *> &rows, QWidget *parent)
{
    auto *card = new QFrame(parent);
    styleSettingsCard(card);
    auto *column = new QVBoxLayout(card);
    column->setContentsMargins(4, 4, 4, 4);
    column->setSpacing(0);
    for (QWidget *row : rows) {
        // Rows may come with another parent. From here the card owns them and deletes them with
        // itself.
        row->setParent(card);
        column->addWidget(row);
    }
    return card;
}

EditMark::EditMark(QWidget *parent) : QWidget(parent), m_label(new QLabel(this))
{
    setObjectName(QStringLiteral("editMark"));
    setAttribute(Qt::WA_TransparentForMouseEvents); // the row takes the tap
    auto *line = new QHBoxLayout(this);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(4);
    auto *icon = new PalvoIconView(PalvoIcon::edit, 18, std::nullopt, false, this);
    icon->setObjectName(QStringLiteral("editIcon"));
    line->addWidget(icon);
    m_label->setTextFormat(Qt::PlainText);
    m_label->setStyleSheet(QStringLiteral("color: #6B6B6B;"));
    line->addWidget(m_label);
    render();
}

QString EditMark::text() const
{
    return m_label->text();
}

void EditMark::changeEvent(QEvent *event)
{
    // ParentChange counts as well, because the translation is looked up through this widget and a
    // new parent can change what is found.
    if (event->type() == QEvent::LanguageChange || event->type() == QEvent::ParentChange)
        render();
    QWidget::changeEvent(event);
}

void EditMark::render()
{
    m_label->setText(l10n(this).plan29());
}

// Puts a layout on the row, so the row must not have one already. The stretch pushes the mark to
// the far end, and the top alignment keeps it beside the first line when the row grows.
void addEditMark(QWidget *row)
{
    auto *line = new QHBoxLayout(row);
    line->setContentsMargins(10, 8, 10, 0);
    line->addStretch();
    line->addWidget(new EditMark(row), 0, Qt::AlignTop);
}

QString joinLabelValue(const QWidget *context, const QString &label, const QString &value)
{
    // Japanese takes the full-width colon and no space, so label A and value 5 give "A：5";
    // elsewhere it is "A: 5".
    if (viewLocale(context).canonical().language == QLatin1String("ja"))
        return label + QChar(0xFF1A) + value;
    return label + QStringLiteral(": ") + value;
}

CardIconView::CardIconView(double size, QWidget *parent) : QWidget(parent), m_size(size)
{
    setFixedSize(sizeHint());
}

QSize CardIconView::sizeHint() const
{
    return QSize(qRound(m_size), qRound(m_size));
}

void CardIconView::setIcon(std::optional<CardIcon> icon)
{
    if (m_icon == icon)
        return;
    m_icon = std::move(icon);
    setVisible(m_icon.has_value());
    update();
}

void CardIconView::paintEvent(QPaintEvent *)
{
    if (!m_icon)
        return;
    QPainter p(this);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    paintShape(p, rect());
}

// Needs m_icon to be set, which paintEvent checks first. Line icons are drawn directly in the tint
// or a default colour; picture icons keep their own colours unless a tint is given.
void CardIconView::paintShape(QPainter &p, const QRectF &box)
{
    if (const auto *line = std::get_if<PalvoLineIcon>(&m_icon->icon)) {
        paintPalvoLineIcon(p, box, *line, m_icon->tint.value_or(defaultLineTint(this)));
        return;
    }
    const PalvoIcon image = std::get<PalvoIcon>(m_icon->icon);
    if (!m_icon->tint) {
        paintPalvoIcon(p, box, image, false, false);
        return;
    }
    // One colour: the icon's shape filled with the tint.
    const qreal dpr = devicePixelRatioF();
    // Sized in device pixels to stay sharp: a 28 by 28 box at ratio 2 makes a 56 by 56 image,
    // while the ratio set on it lets the painting below go on in 28-unit coordinates.
    QImage shape((box.size() * dpr).toSize(), QImage::Format_ARGB32_Premultiplied);
    shape.setDevicePixelRatio(dpr);
    shape.fill(Qt::transparent);
    {
        // The inner scope ends this painter before the image is drawn.
        QPainter s(&shape);
        s.setRenderHint(QPainter::SmoothPixmapTransform);
        const QRectF local(QPointF(0, 0), box.size());
        paintPalvoIcon(s, local, image, false, false);
        // SourceIn keeps the alpha already there and replaces the colour, so the tint lands just
        // where the icon has pixels. Done straight on the widget, it would colour the card behind
        // the icon as well, hence the separate image.
        s.setCompositionMode(QPainter::CompositionMode_SourceIn);
        s.fillRect(local, *m_icon->tint);
    }
    p.drawImage(box.topLeft(), shape);
}

SwitchCard::SwitchCard(Describe describe, bool value, QWidget *parent)
    : QFrame(parent), m_describe(std::move(describe)), m_value(value), m_switch(new PalvoSwitch(this)),
      m_subtitle(new QLabel(this)), m_icon(new CardIconView(28, this))
{
    styleSettingsCard(this);
    auto *row = new QHBoxLayout(this);
    row->addWidget(m_icon, 0, Qt::AlignTop);
    auto *texts = new QVBoxLayout;
    m_switch->setStyleSheet(QStringLiteral("font-weight: bold;"));
    texts->addWidget(m_switch);
    m_subtitle->setTextFormat(Qt::PlainText);
    m_subtitle->setWordWrap(true);
    texts->addWidget(m_subtitle);
    row->addLayout(texts, 1);
    // Bound to clicked and not toggled, so the setChecked in render() does not report a flip
    // nobody made.
    connect(m_switch, &QCheckBox::clicked, this, &SwitchCard::flipped);
    render();
}

void SwitchCard::setValue(bool on)
{
    m_value = on;
    render();
}

void SwitchCard::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::LanguageChange)
        render();
    QFrame::changeEvent(event);
}

void SwitchCard::mousePressEvent(QMouseEvent *event)
{
    // Accepting the press makes the card the receiver of the matching release; an ignored press
    // would go on to the parent.
    event->accept();
}

void SwitchCard::mouseReleaseEvent(QMouseEvent *event)
{
    // A finger or mouse that slides off the card before release cancels the tap. click() takes the
    // same path as a tap on the switch itself: it flips the box and emits flipped.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        m_switch->click();
}

void SwitchCard::render()
{
    if (!localizationsOf(this))
        return;
    const AppLocalizations &t = l10n(this);
    // The callback gets the value too, so title, subtitle, colour and icon can differ between on
    // and off.
    m_look = m_describe(t, m_value);
    m_switch->setText(m_look.title);
    m_switch->setChecked(m_value);
    m_subtitle->setText(m_look.subtitle);
    m_subtitle->setVisible(!m_look.subtitle.isEmpty());
    // Without a colour the style is cleared, or the one from the previous state would remain.
    m_subtitle->setStyleSheet(m_look.subtitleColor ? QStringLiteral("color: %1;").arg(m_look.subtitleColor->name())
                                                   : QString());
    m_icon->setIcon(m_look.icon);
}

ChoiceCard::ChoiceCard(Describe describe, const QVariant &value, QWidget *parent)
    : QFrame(parent), m_describe(std::move(describe)), m_value(value), m_group(new QButtonGroup(this)),
      m_column(new QVBoxLayout(this))
{
    styleSettingsCard(this);
    // Button ids are row indexes given out in render(), so id 1 reports the value of m_rows[1] as
    // described last. Ids outside the rows are ignored.
    connect(m_group, &QButtonGroup::idClicked, this, [this](int id) {
        if (id >= 0 && id < m_rows.size())
            emit chosen(m_rows.at(id).value);
    });
    render();
}

void ChoiceCard::setValue(const QVariant &value)
{
    m_value = value;
    render();
}

// Rows, buttons and subtitles share one index. When two rows have equal values the first one is
// found; an unknown value gives null.
QRadioButton *ChoiceCard::row(const QVariant &value) const
{
    for (qsizetype i = 0; i < m_rows.size(); ++i)
        if (m_rows.at(i).value == value)
            return m_buttons.at(i);
    return nullptr;
}

QString ChoiceCard::subtitleOf(const QVariant &value) const
{
    for (qsizetype i = 0; i < m_rows.size(); ++i)
        if (m_rows.at(i).value == value)
            return m_rows.at(i).subtitle;
    return {};
}

QLabel *ChoiceCard::subtitleLabel(const QVariant &value) const
{
    for (qsizetype i = 0; i < m_rows.size(); ++i)
        if (m_rows.at(i).value == value)
            return m_subtitles.at(i);
    return nullptr;
}

bool ChoiceCard::eventFilter(QObject *watched, QEvent *event)
{
    // The cast pointer is merely compared here, so it does no harm when the watched object is no
    // label.
    const qsizetype i = m_subtitles.indexOf(static_cast<QLabel *>(watched));
    if (i < 0)
        return QFrame::eventFilter(watched, event);
    if (event->type() == QEvent::MouseButtonPress) {
        // Remembers which subtitle took a left press, or -1 for another button. Consuming the left
        // press keeps the card and its parents from handling it too.
        m_subtitlePressed = static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton ? i : -1;
        return m_subtitlePressed >= 0;
    }
    if (event->type() == QEvent::MouseButtonRelease) {
        const auto *mouse = static_cast<QMouseEvent *>(event);
        // A tap needs press and release on the same subtitle, with the release inside it. Pressing
        // subtitle 1 and letting go outside resets the index to -1 and chooses nothing.
        const bool tap = m_subtitlePressed == i && mouse->button() == Qt::LeftButton
                         && m_subtitles.at(i)->rect().contains(mouse->position().toPoint());
        m_subtitlePressed = -1;
        if (tap && m_buttons.at(i)->isEnabled())
            m_buttons.at(i)->click();
        return tap;
    }
    return QFrame::eventFilter(watched, event);
}

void ChoiceCard::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::LanguageChange)
        render();
    QFrame::changeEvent(event);
}

void ChoiceCard::render()
{
    if (!localizationsOf(this))
        return;
    const AppLocalizations &t = l10n(this);
    m_rows = m_describe(t);
    // Widgets are made just for rows that have none yet, so later renders reuse them and do not
    // install the event filter or add to the layout twice.
    while (m_buttons.size() < m_rows.size()) {
        auto *button = new QRadioButton(this);
        auto *subtitle = new QLabel(this);
        subtitle->setTextFormat(Qt::PlainText);
        subtitle->setWordWrap(true);
        subtitle->setContentsMargins(24, 0, 0, 6);
        subtitle->setStyleSheet(QStringLiteral("color: #6B6B6B;"));
        subtitle->setCursor(Qt::PointingHandCursor);
        subtitle->installEventFilter(this);
        // The id is the list's size before the button is appended: with two buttons present the
        // new one gets id 2, its own index.
        m_group->addButton(button, int(m_buttons.size()));
        m_column->addWidget(button);
        m_column->addWidget(subtitle);
        m_buttons << button;
        m_subtitles << subtitle;
    }
    for (qsizetype i = 0; i < m_rows.size(); ++i) {
        m_buttons.at(i)->setText(m_rows.at(i).title);
        m_buttons.at(i)->setChecked(m_rows.at(i).value == m_value);
        m_subtitles.at(i)->setText(m_rows.at(i).subtitle);
        // An empty subtitle is hidden, so it leaves no blank line under its choice.
        m_subtitles.at(i)->setVisible(!m_rows.at(i).subtitle.isEmpty());
    }
}
