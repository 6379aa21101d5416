// The command dictionary: ids in the order the keyword engine numbers them, and
// the voice language each interface language gets.
#include "core/i18n/app_locale_info.h"
#include "features/voice/model/voice_commands.h"
#include "features/voice/model/voice_locales.h"

#include <QTest>

// Test data columns such as `chosen` store their values through Qt's metatype system, so the enums
// are declared to it.
Q_DECLARE_METATYPE(VoiceCommand)
Q_DECLARE_METATYPE(SpeechLocale)

class TestVoiceCommands : public QObject
{
    Q_OBJECT
private slots:
    void idsFollowTheEnginesNumbering_data()
    {
        QTest::addColumn<int>("id");
        QTest::addColumn<QString>("name");
        QTest::newRow("first") << 0 << "play";
        QTest::newRow("slower") << 4 << "slower";
        QTest::newRow("next") << 8 << "next";
        QTest::newRow("speed reset") << 12 << "speedReset";
        QTest::newRow("forward") << 16 << "seekForward10";
        QTest::newRow("loop all") << 19 << "loopAll";
        QTest::newRow("last") << 22 << "cameraStop";
    }
    // Each row checks the lookup both ways and the position in allVoiceCommands(). An entry
    // inserted in the middle would shift the later ids away from the engine's numbers and make
    // spoken words run other commands.
    void idsFollowTheEnginesNumbering()
    {
        QFETCH(int, id);
        QFETCH(QString, name);
        const std::optional<VoiceCommand> command = voiceCommandFromId(id);
        // The optional is dereferenced below, so an unknown id has to end the test here.
        QVERIFY(command);
        QCOMPARE(nameOf(*command), name);
        QCOMPARE(idOf(*command), id);
        QCOMPARE(allVoiceCommands()[std::size_t(id)], *command);
    }

    // The commands end at 22 and the wake word is 23, right behind them. An off-by-one in the
    // upper bound would turn waking into a command.
    void theWakeWordAndStrayIdsAreNoCommand()
    {
        for (int id : {-1, 23, 24, 1000})
            QVERIFY2(!voiceCommandFromId(id), qPrintable(QString::number(id)));
    }

    // The English table lists the speed reset right after "slower": the help's
    // cards and the tips take the phrases in table order.
    void englishPhrasesInTheirOrder()
    {
        const VoiceLocaleConfig &en = voiceLocaleConfigFor(SpeechLocale::enUs);
        QCOMPARE(en.wakeWord, QStringLiteral("Palvo"));
        QList<VoiceCommand> order;
        for (const auto &[command, phrases] : en.phrases) {
            // A command with no phrase would break callers that take the first one, as this test
            // does further down.
            QVERIFY2(!phrases.isEmpty(), qPrintable(nameOf(command)));
            order << command;
        }
        const qsizetype slower = order.indexOf(VoiceCommand::slower);
        // Without this check a missing entry would give -1, and the next line would then compare
        // the first table entry (-1 + 1 = 0). value() also copes with "slower" being last, by
        // returning a default value.
        QVERIFY(slower >= 0);
        QCOMPARE(order.value(slower + 1), VoiceCommand::speedReset);
        QCOMPARE(en.phrasesOf(VoiceCommand::speedReset).first(), QStringLiteral("normal speed"));
        QVERIFY(voiceLocaleConfigFor(SpeechLocale::ja).phrasesOf(VoiceCommand::play).contains(QStringLiteral("さいせい")));
    }

    // Only the Japanese interface honours the chosen voice language. The others get English even
    // when Japanese is chosen.
    void theVoiceLanguageOfEachInterfaceLanguage_data()
    {
        QTest::addColumn<QString>("ui");
        QTest::addColumn<SpeechLocale>("chosen");
        QTest::addColumn<SpeechLocale>("effective");
        QTest::newRow("Japanese keeps the choice") << "ja" << SpeechLocale::ja << SpeechLocale::ja;
        QTest::newRow("Japanese, English chosen") << "ja" << SpeechLocale::enUs << SpeechLocale::enUs;
        QTest::newRow("Korean") << "ko" << SpeechLocale::ja << SpeechLocale::enUs;
        QTest::newRow("English") << "en" << SpeechLocale::ja << SpeechLocale::enUs;
    }
    void theVoiceLanguageOfEachInterfaceLanguage()
    {
        QFETCH(QString, ui);
        QFETCH(SpeechLocale, chosen);
        QFETCH(SpeechLocale, effective);
        const AppLocaleInfo *info = appLocaleByTag(ui);
        QVERIFY(info);
        QCOMPARE(effectiveSpeechLocale(*info, chosen), effective);
        // The table found for a language must carry that same language, or a lookup falling back
        // to another table would go unnoticed.
        QCOMPARE(voiceLocaleConfigFor(effective).locale, effective);
    }
};

QTEST_GUILESS_MAIN(TestVoiceCommands)
#include "tst_voice_commands.moc"
