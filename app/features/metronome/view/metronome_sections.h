#pragma once

#include "features/settings/model/setting_enums.h"

#include <QColor>
#include <QMap>
#include <QWidget>

class IconWell;
class MetronomeAudio;
class MetronomeSoundHolder;
class MetronomeVisualModeState;
class QLabel;
class QRadioButton;
class SettingsRepository;

// A small mark drawn in one colour: the look rows' icons. It has a colour for
// light surfaces and one for dark ones, taken from the subtree's icon theme when
// it paints.
class TintedMark : public QWidget
{
    Q_OBJECT
public:
    enum class Shape { opposedArrows, filledCircle, speaker };
    TintedMark(Shape shape, QWidget *parent = nullptr);
    void setColors(const QColor &onLight, const QColor &onDark);
    QColor color() const;
    QSize sizeHint() const override { return {24, 24}; }

protected:
    void paintEvent(QPaintEvent *) override;

private:
    Shape m_shape;
    QColor m_light;
    QColor m_dark;
};

// How the metronome looks: one row per look; choosing one sets the mirror,
// then stores it. The chosen row's mark is gold (a lighter gold in a dark
// subtree). UI thread.
class MetronomeLookSection : public QWidget
{
    Q_OBJECT
public:
    static constexpr QRgb kChosen = 0xFFD9A417;
    static constexpr QRgb kOther = 0xFF9E9E9E;
    // On dark surfaces: a brighter gold, a grey that recedes as the light one does.
    static constexpr QRgb kChosenDark = 0xFFFFC845;
    static constexpr QRgb kOtherDark = 0xFF7A7066;
    MetronomeLookSection(MetronomeVisualModeState &mode, SettingsRepository &settings, QWidget *parent = nullptr);
    QRadioButton *row(MetronomeVisualMode mode) const { return m_rows.value(mode); }
    TintedMark *mark(MetronomeVisualMode mode) const { return m_marks.value(mode); }

protected:
    void changeEvent(QEvent *event) override;

private:
    void render();
    MetronomeVisualModeState &m_mode;
    SettingsRepository &m_settings;
    QMap<MetronomeVisualMode, QRadioButton *> m_rows;
    QMap<MetronomeVisualMode, TintedMark *> m_marks;
};

// The metronome sound: a notice while the engine cannot play, then one row per
// sound with a well that only tries it. Choosing a row sets the mirror, stores
// the choice, then gives it to the engine and plays it, each after the other.
// UI thread.
class MetronomeSoundSection : public QWidget
{
    Q_OBJECT
public:
    MetronomeSoundSection(MetronomeSoundHolder &sound, SettingsRepository &settings, MetronomeAudio &audio,
                          QWidget *parent = nullptr);
    QRadioButton *row(MetronomeSound sound) const { return m_rows.value(sound); }
    IconWell *tryWell(MetronomeSound sound) const { return m_wells.value(sound); }
    QLabel *engineNotice() const { return m_notice; }

protected:
    void changeEvent(QEvent *event) override;

private:
    void choose(MetronomeSound sound);
    void render();
    MetronomeSoundHolder &m_sound;
    SettingsRepository &m_settings;
    MetronomeAudio &m_audio;
    QWidget *m_noticeBox;
    QLabel *m_notice;
    QMap<MetronomeSound, QRadioButton *> m_rows;
    QMap<MetronomeSound, IconWell *> m_wells;
};
