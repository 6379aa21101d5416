/*
 * Lets the user pick the interface language: a chip and a settings card each open a sheet of radio
 * rows at the bottom of the window. A click on a row passes its tag to the controller's apply, and
 * once that completes the sheet emits done, which finishes its barrier. Chip, card and sheet are
 * tied together only by the LocaleController, whose changed signal makes each of them read the new
 * state. They hold it by reference, so it must outlive them.
 */
#include "language_views.h"

#include "core/async/while_alive.h"
#include "core/i18n/app_locale_info.h"
#include "core/i18n/l10n.h"
#include "core/i18n/locale_controller.h"
#include "core/icons/icon_views.h"
#include "core/motion/curves.h"
#include "core/motion/motion_enabled.h"
#include "core/widgets/modal_barrier.h"

#include <QButtonGroup>
#include <QEvent>
#include <QFrame>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QRadioButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace {

// The choice that follows the device; resolveAppLocale compares with the same text.
const QString kSystem = QStringLiteral("system");

} // namespace

QString languageLabelText(const QWidget *context)
{
    const AppLocalizations &t = l10n(context);
    return t.languageLabel();
}

QString systemLanguageText(const QWidget *context)
{
    const AppLocalizations &t = l10n(context);
    return t.systemLanguage();
}

LanguageSheet::LanguageSheet(LocaleController &controller, QWidget *parent)
    : QFrame(parent), m_controller(controller), m_title(new QLabel(this)), m_group(new QButtonGroup(this))
{
    setObjectName(QStringLiteral("languageSheet"));
    setAttribute(Qt::WA_StyledBackground);
    // The selector names this one object, so the labels and rows inside do not take on the white
    // fill and round corners.
    setStyleSheet(QStringLiteral("#languageSheet { background: white; border-top-left-radius: 20px; border-top-right-radius: 20px; }"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 16, 20, 16);
    m_title->setStyleSheet(QStringLiteral("font-weight: bold; font-size: 18px;"));
    layout->addWidget(m_title);

    auto *rows = new QWidget;
    auto *rowLayout = new QVBoxLayout(rows);
    // A row's button id is its index in m_tags, with the system row at 0. select, choose and
    // checkedTag rely on this.
    m_tags << kSystem;
    m_group->addButton(new QRadioButton(rows), 0);
    rowLayout->addWidget(m_group->button(0));
    auto *divider = new QFrame(rows);
    divider->setFrameShape(QFrame::HLine);
    rowLayout->addWidget(divider);
    for (const AppLocaleInfo &info : appLocales()) {
        auto *row = new QRadioButton(info.nativeName, rows);
        row->setObjectName(QStringLiteral("language-") + info.tag);
        // The id is taken before the tag is appended, so ja gets 1 and en gets 2. Appending first
        // would shift the ids away from their tags.
        m_group->addButton(row, int(m_tags.size()));
        m_tags << info.tag;
        rowLayout->addWidget(row);
    }
    auto *scroll = new QScrollArea(this);
    scroll->setWidget(rows);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    layout->addWidget(scroll, 1);

    // Needs button 0, so it runs after the rows are built.
    retranslate();
    select(m_controller.state().choice);
    connect(&m_controller, &LocaleController::changed, this,
            [this](const LocaleController::State &s) { select(s.choice); });
    // idClicked comes from user clicks, not from setChecked, so select cannot trigger another
    // apply. It also comes for the row already checked, so clicking the current language closes
    // the sheet too.
    connect(m_group, &QButtonGroup::idClicked, this, [this](int id) { choose(m_tags.value(id)); });
}

void LanguageSheet::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::LanguageChange)
        retranslate();
    QFrame::changeEvent(event);
}

void LanguageSheet::retranslate()
{
    // Only these two texts depend on the interface language; the other rows show each language's
    // own name.
    m_title->setText(languageLabelText(this));
    m_group->button(0)->setText(systemLanguageText(this));
}

void LanguageSheet::select(const QString &choice)
{
    // A choice without a row checks the system row, in line with resolveAppLocale, which then goes
    // by the device.
    const qsizetype at = m_tags.indexOf(choice);
    if (QAbstractButton *row = m_group->button(int(at < 0 ? 0 : at)))
        row->setChecked(true);
}

QStringList LanguageSheet::rowTexts() const
{
    QStringList out;
    for (int i = 0; i < m_tags.size(); ++i) {
        out << m_group->button(i)->text();
        // Stands for the divider, which is not in the button group and has no id.
        if (i == 0)
            out << QStringLiteral("---");
    }
    return out;
}

QString LanguageSheet::checkedTag() const
{
    // With nothing checked the id is -1, and value() then gives an empty string where indexing
    // would be out of range.
    return m_tags.value(m_group->checkedId());
}

void LanguageSheet::choose(const QString &tag)
{
    // The sheet may be destroyed before apply completes; the pointer is null then and done is not
    // emitted.
    QPointer<LanguageSheet> self(this);
    thenWhileAlive(m_controller.apply(tag), this, [self] {
        if (self)
            Q_EMIT self->done();
    });
}

ModalBarrier *showLanguageSheet(QWidget *context, LocaleController &controller)
{
    QWidget *window = context->window();
    auto *sheet = new LanguageSheet(controller, window);
    auto *barrier = new ModalBarrier(
        window, sheet,
        [sheet](QSize size) {
            // At most 80% of the window's height, with the rows scrolling inside. In a 1000 by 700
            // window, a hint of 380 by 600 gives a sheet of 420 by 560 at x 290, y 140.
            const int height = qMin(sheet->sizeHint().height(), int(size.height() * 0.8));
            const int width = qMin(size.width(), qMax(sheet->sizeHint().width(), 420));
            return QRect((size.width() - width) / 2, size.height() - height, width, height);
        },
        true);
    // The barrier is the connection's context, so the lambda cannot run after the barrier is
    // destroyed.
    QObject::connect(sheet, &LanguageSheet::done, barrier, [barrier] { barrier->finish(); });
    return barrier;
}

namespace {
constexpr int kChipHeight = 30;
constexpr int kChipGlobe = 16;
constexpr int kChipPadStart = 10;
constexpr int kChipGap = 6;
constexpr int kChipPadEnd = 12;

// Used for both measuring and painting, so the width in sizeHint fits the text drawn.
QFont chipFont(QFont f)
{
    f.setPixelSize(14);
    f.setWeight(QFont::DemiBold);
    return f;
}

// A globe: the outline, the equator and two meridians.
void paintGlobe(QPainter &p, const QRectF &box, const QColor &ink)
{
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(ink, 1.4));
    p.setBrush(Qt::NoBrush);
    // The 1.4 px stroke reaches 0.7 px outside its path; the inset of 1 keeps it within the box.
    const QRectF r = box.adjusted(1, 1, -1, -1);
    p.drawEllipse(r);
    p.drawEllipse(QRectF(r.center().x() - r.width() * 0.22, r.top(), r.width() * 0.44, r.height()));
    p.drawLine(QPointF(r.left(), r.center().y()), QPointF(r.right(), r.center().y()));
    p.restore();
}
} // namespace

namespace {
constexpr double kPressedScale = 0.9;
}

LanguageChip::LanguageChip(LocaleController &controller, QWidget *parent, QColor color)
    : QPushButton(parent), m_controller(controller), m_color(color), m_bounce(this)
{
    setObjectName(QStringLiteral("languageChip"));
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // The application's button rule gives every button a raised button's fill and least size.
    setStyleSheet(QStringLiteral(
        "QPushButton { min-width: 0px; min-height: 0px; padding: 0px; border: none; background: transparent; }"));
    refresh();
    connect(&m_controller, &LocaleController::changed, this, &LanguageChip::refresh);
    connect(this, &QPushButton::clicked, this, [this] { showLanguageSheet(this, m_controller); });
    connect(this, &QPushButton::pressed, this, [this] { bounce(true); });
    connect(this, &QPushButton::released, this, [this] { bounce(false); });
    connect(&m_bounce, &QVariantAnimation::valueChanged, this, [this](const QVariant &v) {
        m_bounceValue = v.toDouble();
        // bounce sets the end value to 1 for a press and 0 for a release, so the end value tells
        // the direction.
        const bool easingIn = m_bounce.endValue().toDouble() > 0;
        // The animation delivers linear progress and the curve is applied here. The two ends
        // bypass it, so the chip comes to rest at exactly 1 or 0.9.
        const double t = m_bounceValue <= 0 || m_bounceValue >= 1 ? m_bounceValue
                         : easingIn ? MotionCurves::easeOut().valueForProgress(m_bounceValue)
                                    : MotionCurves::elasticOut().valueForProgress(m_bounceValue);
        // Clamping cuts off the spring's overshoot, so the scale stays between 0.9 and 1; t = 0.5
        // gives 0.95.
        m_bounceScale = 1 - (1 - kPressedScale) * std::clamp(t, 0.0, 1.0);
        update();
    });
}

// The shared press bounce (in 90 ms, back with a spring over 260 ms), drawn by
// the chip itself: a wrapping view would change every place that holds the chip.
void LanguageChip::bounce(bool pressed)
{
    // A release at rest has nothing to undo. The running check matters for a very quick click: the
    // value may still be 0 while the press animation runs, and ignoring that release would leave
    // the chip small.
    if (!motionEnabled(this) || (!pressed && m_bounceValue <= 0 && m_bounce.state() != QAbstractAnimation::Running))
        return;
    const double target = pressed ? 1 : 0;
    m_bounce.stop();
    // Starting from the current value avoids a jump when a press or release interrupts the other.
    m_bounce.setStartValue(m_bounceValue);
    m_bounce.setEndValue(target);
    // The time shrinks with the distance left: a release at 0.5 takes 130 ms, not 260. The lower
    // bound of 1 covers a distance of 0.
    m_bounce.setDuration(std::max(1, int(std::lround((pressed ? 90 : 260) * std::abs(target - m_bounceValue)))));
    m_bounce.start();
}

void LanguageChip::refresh()
{
    setText(m_controller.state().resolved.nativeName);
    // The size policy is fixed and the hint depends on the name, so the layout has to ask for it
    // again.
    updateGeometry();
    update();
}

QColor LanguageChip::inkColor() const
{
    // The application's palette: the button rule of the style sheet puts white
    // text into this widget's own one.
    return m_color.isValid() ? m_color : QGuiApplication::palette().color(QPalette::PlaceholderText);
}

QSize LanguageChip::sizeHint() const
{
    // A name 50 px wide gives 10 + 16 + 6 + 50 + 12 = 94 px.
    const int textWidth = QFontMetrics(chipFont(font())).horizontalAdvance(text());
    return QSize(kChipPadStart + kChipGlobe + kChipGap + textWidth + kChipPadEnd, kChipHeight);
}

// Painted, not styled: the application's button style (a filled, raised button)
// would make the chip read as a disabled action.
void LanguageChip::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    if (m_bounceScale != 1) {
        // Moves the origin to the centre for the scaling; otherwise the chip would shrink towards
        // its top left corner.
        p.translate(width() / 2.0, height() / 2.0);
        p.scale(m_bounceScale, m_bounceScale);
        p.translate(-width() / 2.0, -height() / 2.0);
    }
    const QColor ink = inkColor();
    // Half a pixel inwards, so the 1 px border lies on whole pixels and is not cut off at the
    // widget's edge.
    const QRectF pill = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QColor fill = ink;
    fill.setAlphaF(isDown() ? 0.16f : underMouse() ? 0.08f : 0.0f);
    QColor border = ink;
    border.setAlphaF(0.45f);
    p.setPen(QPen(border, 1));
    p.setBrush(fill);
    p.drawRoundedRect(pill, pill.height() / 2, pill.height() / 2);
    if (hasFocus()) {
        p.setPen(QPen(palette().color(QPalette::Highlight), 2));
        p.setBrush(Qt::NoBrush);
        // The radius drops by the same 1 px as the inset, which keeps the ring parallel to the
        // border.
        p.drawRoundedRect(pill.adjusted(1, 1, -1, -1), pill.height() / 2 - 1, pill.height() / 2 - 1);
    }
    const double top = (height() - kChipGlobe) / 2.0;
    paintGlobe(p, QRectF(kChipPadStart, top, kChipGlobe, kChipGlobe), ink);
    p.setPen(ink);
    p.setFont(chipFont(font()));
    // One pixel wider than the space sizeHint reserves: at 94 px the box is 51 px for a 50 px
    // name.
    const QRect textBox(kChipPadStart + kChipGlobe + kChipGap, 0, width() - kChipPadStart - kChipGlobe - kChipGap - kChipPadEnd + 1,
                        height());
    p.drawText(textBox, Qt::AlignVCenter | Qt::AlignLeft, text());
}

LanguageSettingsCard::LanguageSettingsCard(LocaleController &controller, QWidget *parent)
    : QPushButton(parent), m_controller(controller), m_title(new QLabel(this)), m_subtitle(new QLabel(this))
{
    setObjectName(QStringLiteral("languageSettingsCard"));
    // A card like the page's others, not a main button's orange under dark texts.
    setStyleSheet(QStringLiteral("QPushButton#languageSettingsCard { background: white; border: 1px solid #E2E2E2;"
                                 " border-radius: 12px; padding: 0; }"
                                 "QPushButton#languageSettingsCard:pressed { background: #F3EDE4; }"));
    auto *layout = new QHBoxLayout(this);
    auto *texts = new QVBoxLayout;
    m_title->setStyleSheet(QStringLiteral("font-weight: bold;"));
    texts->addWidget(m_title);
    texts->addWidget(m_subtitle);
    layout->addWidget(new PalvoIconView(PalvoIcon::language, 28, false, false, this));
    layout->addLayout(texts, 1);
    layout->addWidget(new PalvoLineIconView(PalvoLineIcon::forward, 18, std::nullopt, this));
    layout->setSizeConstraint(QLayout::SetMinimumSize); // a button's own size hint knows nothing of its layout
    setMinimumHeight(64);
    refresh();
    connect(&m_controller, &LocaleController::changed, this, &LanguageSettingsCard::refresh);
    connect(this, &QPushButton::clicked, this, [this] { showLanguageSheet(this, m_controller); });
}

// The title and the bracketed system text come from the catalogue, so they are read again when the
// language changes.
void LanguageSettingsCard::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::LanguageChange)
        refresh();
    QPushButton::changeEvent(event);
}

void LanguageSettingsCard::refresh()
{
    const LocaleController::State &s = m_controller.state();
    m_title->setText(languageLabelText(this));
    QString subtitle = s.resolved.nativeName;
    // Following the device, the subtitle shows the language in use and then the system text in
    // brackets; for an explicit choice it is the name alone.
    if (s.choice == kSystem)
        subtitle += QStringLiteral("  (") + systemLanguageText(this) + QLatin1Char(')');
    m_subtitle->setText(subtitle);
}

QString LanguageSettingsCard::title() const
{
    return m_title->text();
}

QString LanguageSettingsCard::subtitle() const
{
    return m_subtitle->text();
}
