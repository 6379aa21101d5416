#pragma once

#include "core/time/clock.h"

#include <QWidget>
#include <QPointer>

#include <memory>

class ActiveVoiceLocaleConfig;
class ModalBarrier;
class BoolState;
class QLabel;
class QCheckBox;
class QPushButton;
class QVBoxLayout;
class SettingsRepository;
class VoiceRecognizer;
struct VoiceState;

struct VoiceHelpDeps
{
    VoiceRecognizer *recognizer = nullptr;
    ActiveVoiceLocaleConfig *config = nullptr;
    BoolState *feedbackEnabled = nullptr;
    BoolState *tipsEnabled = nullptr;
    SettingsRepository *settings = nullptr;
    Clock *clock = nullptr;
};

// One card's alias line: one alias at a time, the next every 2.2 s; the old
// one slides out upwards while the new one slides in from below (480 ms).
class AliasMarquee : public QWidget
{
    Q_OBJECT
public:
    static constexpr qint64 kStepMs = 2200;
    static constexpr qint64 kSlideMs = 480;
    static constexpr int kLineHeight = 14;
    AliasMarquee(QStringList aliases, Clock &clock, QWidget *parent = nullptr);
    QString current() const { return m_aliases.value(m_index); }
    QString previous() const { return m_aliases.value(m_previous); }
    // How far the last step has slid, eased: 0 just stepped, 1 at rest.
    double slide() const;
    QSize sizeHint() const override { return {80, kLineHeight}; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void drawAlias(QPainter &p, const QString &text, double dy);

    Clock &m_clock;
    QStringList m_aliases;
    int m_index = 0;
    int m_previous = 0;
    qint64 m_stepUs = 0;
    bool m_stepped = false;
    std::unique_ptr<ClockTimer> m_timer;
    std::unique_ptr<ClockTimer> m_frames;
};

// The test panel's meter: a rounded track and, from the left, a bar of the
// fill fraction coloured green to yellow to orange along the bar; a change of
// the fill moves the bar over 80 ms.
class VoiceLevelBar : public QWidget
{
    Q_OBJECT
public:
    static constexpr qint64 kMoveMs = 80;
    static constexpr int kHeight = 10;
    VoiceLevelBar(Clock &clock, double initialFill, QWidget *parent = nullptr);
    void setFill(double fraction);
    // The fill drawn now, part way through a move.
    double shownFill() const;
    QSize sizeHint() const override { return {160, kHeight}; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    Clock &m_clock;
    double m_from = 0;
    double m_to = 0;
    qint64 m_startUs = 0;
    std::unique_ptr<ClockTimer> m_frames;
};

// How to speak to the player, with voice control's switch, the two hint
// switches and a test mode that shows what the microphone hears.
class VoiceHelpDialog : public QWidget
{
    Q_OBJECT
public:
    VoiceHelpDialog(VoiceHelpDeps deps, QWidget *parent);
    static constexpr int kInset = 32;
    static constexpr int kMaxWidth = 640;
    // Where the dialog sits in a window of the given size.
    static QRect placement(QSize window);
    bool testMode() const { return m_testMode; }
    void setTestMode(bool on);

Q_SIGNALS:
    void closeRequested();

private:
    void rebuild();
    QWidget *buildHeader(const VoiceState &state);
    QWidget *buildBody(const VoiceState &state);
    QWidget *buildFooter(const VoiceState &state);

    VoiceHelpDeps m_deps;
    bool m_testMode = false;
    bool m_wasEnabled = false;
    QVBoxLayout *m_layout = nullptr;
    QWidget *m_content = nullptr;
    // The meter's fill carries over a rebuild, so that it moves from there.
    QPointer<VoiceLevelBar> m_levelBar;
};

// Opens the voice help over the page of `context`, on a barrier of black at
// 65 % that closes it when pressed, and returns at once.
ModalBarrier *showVoiceHelpDialog(VoiceHelpDeps deps, QWidget *context);
