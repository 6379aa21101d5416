/*
 * Builds two settings sections, one for the metronome's look and one for its sound, and paints the
 * small marks beside the looks. Both sections work alike: a click on a radio button starts a
 * write, the shared state object changes only once the write has succeeded, and render() redraws
 * the rows from that object. The row maps must be filled before the first render(), which looks up
 * each entry without testing it.
 */
#include "metronome_sections.h"

#include "core/widgets/message_bar.h"
#include "core/async/while_alive.h"
#include "features/settings/view/settings_cards.h"

#include "features/settings/model/settings_repository.h"
#include "features/settings/model/settings_state.h"

#include "core/i18n/l10n.h"
#include "core/icons/icon_theme.h"
#include "core/icons/icon_views.h"
#include "core/icons/icon_well.h"
#include "features/metronome/model/metronome_audio.h"
#include "features/metronome/model/metronome_sound.h"

#include <QButtonGroup>
#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QRadioButton>
#include <QVBoxLayout>

TintedMark::TintedMark(Shape shape, QWidget *parent) : QWidget(parent), m_shape(shape)
{
    setFixedSize(sizeHint());
}

void TintedMark::setColors(const QColor &onLight, const QColor &onDark)
{
    // render() sets both colours on each pass, so unchanged ones stop here without a repaint.
    if (onLight == m_light && onDark == m_dark)
        return;
    m_light = onLight;
    m_dark = onDark;
    update();
}

QColor TintedMark::color() const { return PalvoIconTheme::of(this) ? m_dark : m_light; }

void TintedMark::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The 24-pixel square loses 3 on each side, which leaves 18 by 18 for the shapes and keeps the
    // 2-pixel pen with its round caps inside the widget.
    const QRectF r = QRectF(rect()).adjusted(3, 3, -3, -3);
    const QColor ink = color();
    QPen pen(ink, 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    switch (m_shape) {
    case Shape::opposedArrows: {
        p.setPen(pen);
        // Two shafts at 32 and 68 percent of the height, with heads reaching back by a: in the
        // 18-pixel square y1 is 8.76, y2 is 15.24 and a is 3.96. The upper arrow points right, the
        // lower one left.
        const double y1 = r.top() + r.height() * 0.32, y2 = r.top() + r.height() * 0.68, a = r.width() * 0.22;
        p.drawLine(QPointF(r.left(), y1), QPointF(r.right(), y1));
        p.drawPolyline(QPolygonF{{r.right() - a, y1 - a}, {r.right(), y1}, {r.right() - a, y1 + a}});
        p.drawLine(QPointF(r.left(), y2), QPointF(r.right(), y2));
        p.drawPolyline(QPolygonF{{r.left() + a, y2 - a}, {r.left(), y2}, {r.left() + a, y2 + a}});
        break;
    }
    case Shape::filledCircle:
        p.setPen(Qt::NoPen);
        p.setBrush(ink);
        p.drawEllipse(r.center(), r.width() * 0.38, r.width() * 0.38);
        break;
    case Shape::speaker: {
        p.setPen(Qt::NoPen);
        p.setBrush(ink);
        const double w = r.width();
        p.drawPolygon(QPolygonF{{r.left(), r.top() + w * 0.35},
                                {r.left() + w * 0.22, r.top() + w * 0.35},
                                {r.left() + w * 0.5, r.top() + w * 0.1},
                                {r.left() + w * 0.5, r.top() + w * 0.9},
                                {r.left() + w * 0.22, r.top() + w * 0.65},
                                {r.left(), r.top() + w * 0.65}});
        p.setPen(pen);
        p.setBrush(Qt::NoBrush);
        // Qt counts arc angles in sixteenths of a degree, anticlockwise from three o'clock, so
        // each wave runs from 50 degrees below to 50 above. Both are centred on the horn's middle
        // height, and the outer one ends at the right edge of r (0.3 + 0.7 of w).
        p.drawArc(QRectF(r.left() + w * 0.35, r.top() + w * 0.25, w * 0.4, w * 0.5), -50 * 16, 100 * 16);
        p.drawArc(QRectF(r.left() + w * 0.3, r.top() + w * 0.05, w * 0.7, w * 0.9), -50 * 16, 100 * 16);
        break;
    }
    }
}

namespace {

TintedMark::Shape lookShape(MetronomeVisualMode mode)
{
    // digital leaves the switch and shares the last return with any value outside the enum. With
    // no default case, a compiler can warn when a look is added.
    switch (mode) {
    case MetronomeVisualMode::analog:
        return TintedMark::Shape::opposedArrows;
    case MetronomeVisualMode::hidden:
        return TintedMark::Shape::speaker;
    case MetronomeVisualMode::digital:
        break;
    }
    return TintedMark::Shape::filledCircle;
}

QString lookSubtitle(const AppLocalizations &t, MetronomeVisualMode mode)
{
    switch (mode) {
    case MetronomeVisualMode::analog:
        return t.st23();
    case MetronomeVisualMode::hidden:
        return t.st21();
    case MetronomeVisualMode::digital:
        break;
    }
    return t.st22();
}

// The order of the rows on screen. The constructor and render() both walk this list, so each look
// that is rendered has its row and mark.
const MetronomeVisualMode kLooks[] = {MetronomeVisualMode::analog, MetronomeVisualMode::digital,
                                      MetronomeVisualMode::hidden};

} // namespace

MetronomeLookSection::MetronomeLookSection(MetronomeVisualModeState &mode, SettingsRepository &settings,
                                           QWidget *parent)
    : QWidget(parent), m_mode(mode), m_settings(settings)
{
    auto *layout = new QVBoxLayout(this);
    auto *card = new QFrame(this);
    styleSettingsCard(card);
    layout->addWidget(card);
    auto *rows = new QVBoxLayout(card);
    auto *group = new QButtonGroup(this);
    for (MetronomeVisualMode look : kLooks) {
        auto *line = new QHBoxLayout;
        auto *mark = new TintedMark(lookShape(look), this);
        auto *row = new QRadioButton(this);
        line->addWidget(mark);
        line->addWidget(row, 1);
        rows->addLayout(line);
        // The look's own value is the button id, which lets the click handler cast it back.
        group->addButton(row, int(look));
        m_rows.insert(look, row);
        m_marks.insert(look, mark);
    }
    // idClicked comes from a click and not from setChecked(), so render() can't start another
    // write.
    connect(group, &QButtonGroup::idClicked, this, [this](int id) {
        const auto look = MetronomeVisualMode(id);
        // Stored first: every metronome on screen follows only a stored look.
        thenWhileAlive(m_settings.setMetronomeVisualMode(look), this, [this, look](const DbStatus &status) {
            if (writeStored(this, "Settings", SettingKeys::metronomeVisualMode.name(), status))
                m_mode.set(look);
            // Needed after a failed write: the clicked button has already checked itself, and this
            // returns the check to the look still held in m_mode.
            render();
        });
    });
    connect(&m_mode, &MetronomeVisualModeState::changed, this, &MetronomeLookSection::render);
    render();
}

void MetronomeLookSection::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::LanguageChange)
        render();
    QWidget::changeEvent(event);
}

void MetronomeLookSection::render()
{
    const AppLocalizations &t = l10n(this);
    for (MetronomeVisualMode look : kLooks) {
        const bool chosen = look == m_mode.value();
        m_rows[look]->setText(metronomeVisualLabel(t, look) + QLatin1Char('\n') + lookSubtitle(t, look));
        // The group is exclusive, so checking the chosen row unchecks the previous one; passing
        // false to the checked button would not clear it by itself.
        m_rows[look]->setChecked(chosen);
        m_marks[look]->setColors(QColor::fromRgba(chosen ? kChosen : kOther),
                                 QColor::fromRgba(chosen ? kChosenDark : kOtherDark));
    }
}

// m_noticeBox is declared before m_notice in the class, so the box exists when the label takes it
// as its parent.
MetronomeSoundSection::MetronomeSoundSection(MetronomeSoundHolder &sound, SettingsRepository &settings,
                                             MetronomeAudio &audio, QWidget *parent)
    : QWidget(parent), m_sound(sound), m_settings(settings), m_audio(audio), m_noticeBox(new QWidget(this)),
      m_notice(new QLabel(m_noticeBox))
{
    auto *layout = new QVBoxLayout(this);
    m_noticeBox->setObjectName(QStringLiteral("metronomeEngineNotice"));
    m_noticeBox->setAttribute(Qt::WA_StyledBackground);
    m_noticeBox->setStyleSheet(QStringLiteral("#metronomeEngineNotice { background: #FFF3E0; border-radius: 8px; }"));
    auto *notice = new QHBoxLayout(m_noticeBox);
    notice->addWidget(new PalvoIconView(PalvoIcon::mute, 22, false, false, m_noticeBox), 0, Qt::AlignTop);
    m_notice->setTextFormat(Qt::PlainText); // the reason comes from the engine library
    m_notice->setWordWrap(true);
    notice->addWidget(m_notice, 1);
    layout->addWidget(m_noticeBox);

    auto *card = new QFrame(this);
    styleSettingsCard(card);
    layout->addWidget(card);
    auto *rows = new QVBoxLayout(card);
    auto *group = new QButtonGroup(this);
    for (MetronomeSound s : MetronomeSounds::all()) {
        auto *line = new QHBoxLayout;
        auto *row = new QRadioButton(this);
        auto *well = new IconWell(PalvoIcon::play, 38, WellTone::normal, std::nullopt, this);
        // Trying a sound stores nothing and leaves the checked row alone. render() follows because
        // it reads the engine's state again, so the notice matches what the try left behind.
        well->setOnTap([this, s] {
            m_audio.preview(s);
            render();
        });
        line->addWidget(row, 1);
        line->addWidget(well);
        rows->addLayout(line);
        group->addButton(row, int(s));
        m_rows.insert(s, row);
        m_wells.insert(s, well);
    }
    connect(group, &QButtonGroup::idClicked, this, [this](int id) { choose(MetronomeSound(id)); });
    connect(&m_sound, &MetronomeSoundHolder::changed, this, &MetronomeSoundSection::render);
    render();
}

void MetronomeSoundSection::choose(MetronomeSound sound)
{
    // Stored first, then the mirror and the engine. Bound to the section: a page
    // left before the write lands skips the engine steps; the engine takes the
    // mirror's sound at its next start anyway.
    thenWhileAlive(m_settings.setMetronomeSound(sound), this, [this, sound](const DbStatus &status) {
        if (writeStored(this, "Settings", SettingKeys::metronomeSound.name(), status)) {
            // When the chosen row is clicked again, set() finds the same value and emits nothing,
            // but the sound is still played.
            m_sound.set(sound);
            m_audio.setMetronomeSound(sound);
            m_audio.preview(sound);
        }
        render();
    });
}

void MetronomeSoundSection::changeEvent(QEvent *event)
{
    // The row texts were copied from the catalogue, so they must be set again when the language
    // changes.
    if (event->type() == QEvent::LanguageChange)
        render();
    QWidget::changeEvent(event);
}

void MetronomeSoundSection::render()
{
    const bool playing = m_audio.isReady() && !m_audio.hasFailed();
    // The notice is shown or hidden before the catalogue is looked for, so it is right even while
    // the section has no localizations; the texts and checks then wait for a later render().
    m_noticeBox->setVisible(!playing);
    if (!localizationsOf(this))
        return;
    const AppLocalizations &t = l10n(this);
    if (!playing)
        m_notice->setText(t.se1(m_audio.lastError().value_or(t.se2())));
    for (MetronomeSound s : MetronomeSounds::all()) {
        m_rows[s]->setText(MetronomeSounds::label(s, t));
        m_rows[s]->setChecked(s == m_sound.value());
        m_wells[s]->setToolTip(t.st96());
    }
}
