#pragma once

#include "core/icons/palvo_icon.h"
#include "core/time/clock.h"
#include "features/voice/model/voice_commands.h"
#include "features/voice/model/voice_state.h"
#include "voice_help_content.h"
#include "voice_help_motion.h"
#include "voice_help_pieces.h"
#include "voice_test_panel.h"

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
