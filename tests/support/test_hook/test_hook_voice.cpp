// The test hook's look into the open voice help.
#include "test_hook.h"

#include "features/voice/model/voice_recognizer.h"
#include "features/voice/view/voice_help_dialog.h"

#include <QApplication>
#include <QScrollArea>
#include <QScrollBar>

// Reports the first visible voice help. The number of changes covers the time since the first look
// at its recognizer, so a test looks once before it acts and compares the counts afterwards.
QJsonObject TestHook::voice()
{
    for (QWidget *top : QApplication::topLevelWidgets()) {
        for (VoiceHelpDialog *dialog : top->findChildren<VoiceHelpDialog *>()) {
            if (!dialog->isVisible())
                continue;
            VoiceRecognizer *recognizer = dialog->recognizer();
            // A recognizer is connected only when it differs from the one watched last; connecting
            // at every look would count each change several times. A newly watched one starts at
            // 0, so the first answer about it says 0 changes.
            if (m_voiceWatched != recognizer) {
                m_voiceWatched = recognizer;
                m_voiceChanges = 0;
                connect(recognizer, &VoiceRecognizer::changed, this, [this] { ++m_voiceChanges; });
            }
            const VoiceState &state = recognizer->state();
            return {{QStringLiteral("found"), true},
                    {QStringLiteral("enabled"), state.enabled},
                    {QStringLiteral("available"), state.available},
                    {QStringLiteral("listening"), state.listening},
                    {QStringLiteral("receivingAudio"), state.receivingAudio},
                    {QStringLiteral("soundLevel"), state.soundLevel},
                    {QStringLiteral("changes"), m_voiceChanges},
                    {QStringLiteral("testMode"), dialog->testMode()},
                    {QStringLiteral("scroll"), dialog->body()->verticalScrollBar()->value()},
                    {QStringLiteral("scrollMax"), dialog->body()->verticalScrollBar()->maximum()},
                    {QStringLiteral("initLog"), recognizer->getInitLog()}};
        }
    }
    // With no dialog visible nothing is connected and the count is left as it was.
    return {{QStringLiteral("found"), false}};
}
