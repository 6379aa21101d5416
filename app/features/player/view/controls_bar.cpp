#include "controls_bar.h"

#include "features/player/view/view_texts.h"

#include <QLabel>
#include <QResizeEvent>
#include <QSlider>

#include <algorithm>
#include <cmath>

namespace ControlsLayout {

PlaybackRow playbackRow(double width, bool dense)
{
    const double centre = dense ? 322 : 408;
    const double side = (width - centre) / 2 - 8;
    PlaybackRow row;
    row.oneRow = side >= 90;
    row.sideBox = std::clamp(side, 60.0, 230.0);
    return row;
}

bool practiceRowOneLine(double width) { return width >= 420; }

} // namespace ControlsLayout

bool showsPauseIcon(const PlayerState &state)
{
    return state.isPlaying || state.isResting || state.abCountdown.has_value();
}

AbButton AbButton::forStage(AbPickStage stage)
{
    switch (stage) {
    case AbPickStage::idle: return {Action::pickStart, false};
    case AbPickStage::pickingEnd: return {Action::pickEnd, false};
    case AbPickStage::settling: return {Action::cancel, false};
    case AbPickStage::active: return {Action::cancel, true};
    }
    return {};
}

QList<int> restChoices() { return {0, 3, 5, 10, 15, 30, 60}; }

int restChoiceShown(int storedSeconds) { return restChoices().contains(storedSeconds) ? storedSeconds : 0; }

PlayerVolumeControl::PlayerVolumeControl(QWidget *parent) : QWidget(parent)
{
    m_slider = new QSlider(Qt::Horizontal, this);
    m_slider->setRange(0, 20); // steps of 5
    m_slider->setPageStep(1);
    m_label = new QLabel(this);
    m_label->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_label->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    m_label->setStyleSheet(QStringLiteral("color: white; font-weight: bold;"));
    connect(m_slider, &QSlider::valueChanged, this, [this](int step) {
        m_label->setText(labelText());
        Q_EMIT volumeRequested(step * 5.0);
    });
    setMinimumHeight(40);
    m_label->setText(labelText());
}

void PlayerVolumeControl::setVolume(double volume)
{
    if (m_slider->isSliderDown())
        return; // the drag leads
    const QSignalBlocker quiet(m_slider);
    m_slider->setValue(int(std::lround(std::clamp(volume, 0.0, 100.0) / 5.0)));
    m_label->setText(viewTexts(this).gx28(QString::number(std::lround(volume))));
}

QString PlayerVolumeControl::labelText() const { return viewTexts(this).gx28(QString::number(m_slider->value() * 5)); }

void PlayerVolumeControl::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    m_slider->setGeometry(0, height() - 24, width(), 24);
    m_label->setGeometry(0, 0, width(), height() - 24);
}

PlayerControlsBar::PlayerControlsBar(Scope &scope, PlayerController &controller, QWidget *parent)
    : QWidget(parent), m_scope(scope), m_controller(controller)
{
}

void PlayerControlsBar::setFlags(const ControlsBarFlags &flags)
{
    if (flags == m_flags)
        return;
    m_flags = flags;
}

MinimalControlsBar::MinimalControlsBar(Scope &scope, PlayerController &controller, QWidget *parent)
    : QWidget(parent), m_scope(scope), m_controller(controller)
{
}
