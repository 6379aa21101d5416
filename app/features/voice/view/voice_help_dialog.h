#pragma once

#include "core/icons/palvo_icon.h"
#include "core/time/clock.h"
#include "features/voice/model/voice_commands.h"
#include "features/voice/model/voice_state.h"
#include "voice_help_content.h"

#include <QWidget>
#include <QPointer>

#include <functional>
#include <memory>

class ActiveVoiceLocaleConfig;
class ModalBarrier;
class BoolState;
class QLabel;
class PalvoLineIconView;
class PalvoSwitch;
class QFrame;
class QPushButton;
class QScrollArea;
class QVBoxLayout;
class SettingsRepository;
class VoiceRecognizer;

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

// A value that moves in a straight line to its target over a fixed time on
// the injected clock; `frame` runs at once and then every 16 ms until it arrives.
class LinearRamp
{
public:
    LinearRamp(Clock &clock, qint64 lengthMs, double value);
    double value() const;
    double target() const { return m_to; }
    // From where it is drawn now; nothing when it already heads there.
    void moveTo(double target, std::function<void()> frame);

private:
    void run(std::function<void()> frame);

    Clock &m_clock;
    qint64 m_lengthUs;
    double m_from;
    double m_to;
    qint64 m_startUs;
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
    LinearRamp m_fill;
};

// The header's badge: a round disc behind the microphone. A change of
// listening swaps the icon at once and moves the disc's colour, straight from
// where it is drawn, over 400 ms.
class VoiceBadge : public QWidget
{
    Q_OBJECT
public:
    static constexpr qint64 kChangeMs = 400;
    static constexpr int kSize = 36;
    static constexpr int kIconSize = 20;
    static const QColor kOnDisc;  // faint green accent
    static const QColor kOffDisc; // faint white
    static const QColor kOnIcon;  // green accent
    static const QColor kOffIcon; // dimmed white
    VoiceBadge(Clock &clock, bool listening, QWidget *parent = nullptr);
    void setListening(bool listening);
    bool listening() const { return m_on.target() > 0.5; }
    PalvoIcon icon() const { return listening() ? PalvoIcon::mic : PalvoIcon::micOff; }
    // The disc drawn now: 0 the off look, 1 the listening look.
    double shownOn() const;
    QColor discColour() const;
    QSize sizeHint() const override { return {kSize, kSize}; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    LinearRamp m_on;
};

// The test panel's result: a check and a green, fully rounded chip with the
// recognised command's icon and name.
class VoiceMatchChip : public QWidget
{
    Q_OBJECT
public:
    static const QColor kGreen;
    static constexpr int kHeight = 28;
    static constexpr int kIconSize = 16;
    VoiceMatchChip(VoiceCommand command, PalvoIcon icon, QString label, QWidget *parent = nullptr);
    void setCommand(VoiceCommand command, PalvoIcon icon, const QString &label);
    VoiceCommand command() const { return m_command; }
    PalvoIcon icon() const { return m_icon; }
    QString label() const { return m_label; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QFont labelFont() const;

    VoiceCommand m_command;
    PalvoIcon m_icon;
    QString m_label;
};

// An icon's shape in one colour, named by the icon font's name for it.
class VoiceIconView : public QWidget
{
    Q_OBJECT
public:
    VoiceIconView(QString name, PalvoIcon icon, int size, QColor colour, QWidget *parent = nullptr);
    void setIcon(const QString &name, PalvoIcon icon, const QColor &colour);
    // A line drawing in the colour instead of the icon's shape.
    void setLine(std::optional<PalvoLineIcon> line);
    std::optional<PalvoLineIcon> line() const { return m_line; }
    QString iconName() const { return m_name; }
    PalvoIcon icon() const { return m_icon; }
    QColor colour() const { return m_colour; }
    QSize sizeHint() const override { return {m_size, m_size}; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_name;
    PalvoIcon m_icon;
    int m_size;
    QColor m_colour;
    std::optional<PalvoLineIcon> m_line;
};

// A box with a rounded, tinted ground and a thin border.
class TintedBox : public QWidget
{
    Q_OBJECT
public:
    TintedBox(QColor fill, QColor border, int radius, QWidget *parent = nullptr);
    QColor fill() const { return m_fill; }
    QColor border() const { return m_border; }
    int radius() const { return m_radius; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QColor m_fill;
    QColor m_border;
    int m_radius;
};

// One line of text, centred and cut with an ellipsis at whatever width it gets.
class ElidedLine : public QWidget
{
    Q_OBJECT
public:
    ElidedLine(QString text, QFont font, QWidget *parent = nullptr);
    QString text() const { return m_text; }
    QString shownText() const;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_text;
};

// One command card: the icon in its group's colour, the main phrase on one
// line and, with other phrases, the alias line; tinted in the group's colour.
class VoiceCommandCard : public TintedBox
{
    Q_OBJECT
public:
    static constexpr int kRadius = 14;
    VoiceCommandCard(VoiceCommand command, const VoiceCard &card, const QColor &group, Clock &clock,
                     QWidget *parent = nullptr);
    VoiceIconView *iconView() const { return m_icon; }
    ElidedLine *phraseLine() const { return m_phrase; }
    AliasMarquee *aliasLine() const { return m_aliases; }

private:
    VoiceIconView *m_icon;
    ElidedLine *m_phrase;
    AliasMarquee *m_aliases = nullptr;
};

// The live view of what the microphone hears and what was recognised, shown
// in place of the cards while testing. Changes its lines in place.
class VoiceTestPanel : public TintedBox
{
    Q_OBJECT
public:
    VoiceTestPanel(Clock &clock, QWidget *parent = nullptr);
    void showState(const VoiceState &state, const VoiceLocaleConfig &config);
    VoiceIconView *levelIcon() const { return m_levelIcon; }
    VoiceLevelBar *levelBar() const { return m_bar; }
    VoiceIconView *resultIcon() const { return m_heardIcon; }
    QFrame *divider() const { return m_divider; }
    // Which lines show, as one number: a change asks the dialog to fit again.
    int shape() const;

private:
    VoiceIconView *m_levelIcon;
    VoiceLevelBar *m_bar;
    QLabel *m_level;
    QLabel *m_hint;
    QLabel *m_stop;
    QWidget *m_result;
    QFrame *m_divider;
    VoiceIconView *m_heardIcon;
    QLabel *m_heard;
    PalvoLineIconView *m_matchMark;
    VoiceMatchChip *m_chip;
    QLabel *m_noMatch;
    QLabel *m_prompt;
};

// How to speak to the player, with voice control's switch, the two hint
// switches and a test mode that shows what the microphone hears. Built once;
// each change of what it shows changes that part in place, so presses, the
// scroll position and the alias lines survive the level's stream.
class VoiceHelpDialog : public QWidget
{
    Q_OBJECT
public:
    VoiceHelpDialog(VoiceHelpDeps deps, QWidget *parent);
    static constexpr int kInset = 32;
    static constexpr int kMaxWidth = 640;
    static constexpr int kRadius = 28;
    static const QColor kGreen;
    // Where the dialog sits in a window of the given size: 32 from the edges,
    // at most 640 wide, as high as its content where that fits.
    QRect placement(QSize window) const;
    bool testMode() const { return m_testMode; }
    void setTestMode(bool on);
    QScrollArea *body() const { return m_scroll; }
    VoiceRecognizer *recognizer() const { return m_deps.recognizer; }
    // The content's height at a width, unscrolled.
    int contentHeight(int width) const;

Q_SIGNALS:
    void closeRequested();

protected:
    void changeEvent(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void follow(const VoiceState &state);
    void showTexts();
    void showWakeBanner(const VoiceState &state);
    void showUnavailable(const VoiceState &state);
    void showFooter();
    void buildGrid();
    void showParts();
    QWidget *buildHints(QWidget *parent);
    void fitAgain();

    VoiceHelpDeps m_deps;
    bool m_testMode = false;
    std::optional<VoiceState> m_shown;
    QWidget *m_header = nullptr;
    VoiceBadge *m_badge = nullptr;
    QLabel *m_title = nullptr;
    QLabel *m_onOff = nullptr;
    PalvoSwitch *m_switch = nullptr;
    QPushButton *m_close = nullptr;
    QScrollArea *m_scroll = nullptr;
    QVBoxLayout *m_column = nullptr;
    TintedBox *m_unavailable = nullptr;
    QLabel *m_unavailableTitle = nullptr;
    QLabel *m_unavailableError = nullptr;
    QLabel *m_unavailableCauses = nullptr;
    TintedBox *m_wakeBox = nullptr;
    QLabel *m_wake = nullptr;
    QWidget *m_grid = nullptr; // absent while testing: its alias lines stop
    QList<QLabel *> m_groupLabels;
    VoiceTestPanel *m_panel = nullptr;
    QWidget *m_hints = nullptr;
    QLabel *m_feedbackTitle = nullptr;
    QLabel *m_feedbackSubtitle = nullptr;
    PalvoSwitch *m_feedback = nullptr;
    QLabel *m_tipsTitle = nullptr;
    QLabel *m_tipsSubtitle = nullptr;
    PalvoSwitch *m_tips = nullptr;
    QWidget *m_footer = nullptr;
    QPushButton *m_test = nullptr;
    int m_shape = -1;
};

// Opens the voice help over the page of `context`, on a barrier of black at
// 65 % that closes it when pressed, and returns at once.
ModalBarrier *showVoiceHelpDialog(VoiceHelpDeps deps, QWidget *context);
