// The generated catalogue: the lookup from a locale to a table, the rule for
// members with arguments and the texts the screens rely on word for word.
#include "l10n/catalogue_texts.h"

#include "core/i18n/display_names.h"

#include <QtTest>

#include <algorithm>
#include <functional>
#include <type_traits>
#include <typeinfo>

using namespace catalogue_texts;
using namespace Qt::StringLiterals;

// Checks that a locale tag leads to the right table or is refused, and that the tables' texts are
// present, take their arguments unchanged and follow their language's singular rule. A slot with a
// partner ending in _data runs once for each row added there, and QFETCH reads the columns by name
// and type. Many texts are compared as templates, with "{1}" where an argument goes. The counted
// texts come from one list that a macro builds out of the catalogue, so a key added there is
// tested without an edit here. The slots share no state; each makes the tables it needs.
class TstAppLocalizations : public QObject
{
    Q_OBJECT
private slots:
    void lookupPicksTheTable_data();
    void lookupPicksTheTable();
    void unsupportedLanguagesAreRefused_data();
    void unsupportedLanguagesAreRefused();
    void taggedSimplifiedAnswersAsChinese();
    void everyMemberOfEveryTableHasText();
    void argumentsAreInsertedVerbatim_data();
    void argumentsAreInsertedVerbatim();
    void wakeWordStandsThreeTimes();
    void exactTexts_data();
    void exactTexts();
    void videoCountsTakeTheirLanguagesForm_data();
    void videoCountsTakeTheirLanguagesForm();
    void countsTakeTheirLanguagesForm_data();
    void countsTakeTheirLanguagesForm();
    void everyCountedTextFollowsItsLanguagesRule_data();
    void everyCountedTextFollowsItsLanguagesRule();
};

namespace {

// A counted text of the catalogue by its key, its further arguments filled with "«2»", "«3»".
using Counted = std::function<QString(const AppLocalizations &, qint64)>;
// Holds the same text reached in two ways: counted lets the catalogue choose the form from a
// number, while the other two call one form directly. Comparing them shows whether the right form
// was chosen.
struct CountedKey
{
    // The name of the plural member, such as "sy30"; the singular's own name is not kept.
    QString key;
    Counted counted;
    std::function<QString(const AppLocalizations &, const QString &)> singular; // the singular member itself
    // Like singular, takes the count as finished text and makes no choice of form.
    std::function<QString(const AppLocalizations &, const QString &)> plural;
};

// Calls a member directly with the count as its first argument. The number of arguments is read
// from the member's type at compile time, and the branches that do not fit are discarded, since
// they would not compile. A member with no arguments or more than three fails to build.
template <typename Member>
QString callWith(const AppLocalizations &t, Member member, const QString &count)
{
    if constexpr (std::is_invocable_v<Member, const AppLocalizations &, const QString &>)
        return (t.*member)(count);
    else if constexpr (std::is_invocable_v<Member, const AppLocalizations &, const QString &, const QString &>)
        return (t.*member)(count, u"«2»"_s);
    else
        return (t.*member)(count, u"«2»"_s, u"«3»"_s);
}

// Fills the further arguments exactly as callWith does, so the two results can be compared as
// whole strings. Both forms share one type Member, so a singular and a plural with different
// argument counts do not compile.
template <typename Member>
QString countWith(const AppLocalizations &t, qint64 n, Member one, Member other)
{
    if constexpr (std::is_invocable_v<Member, const AppLocalizations &, const QString &>)
        return countedText(t, n, one, other);
    else if constexpr (std::is_invocable_v<Member, const AppLocalizations &, const QString &, const QString &>)
        return countedText(t, n, one, other, u"«2»"_s);
    else
        return countedText(t, n, one, other, u"«2»"_s, u"«3»"_s);
}

// Builds the list anew at each call, with one entry for each line of PALVO_L10N_COUNTED.
QList<CountedKey> countedKeys()
{
    QList<CountedKey> all;
// The member names are pasted into the lambdas, which therefore capture nothing and stay valid
// after this function returns. The argument count in args is not needed here, as callWith and
// countWith read it from the member's type.
#define PALVO_COUNTED_KEY(plural, one, args)                                                                     \
    all.append({QStringLiteral(#plural),                                                                         \
                [](const AppLocalizations &t, qint64 n) {                                                        \
                    return countWith(t, n, &AppLocalizations::one, &AppLocalizations::plural);                   \
                },                                                                                               \
                [](const AppLocalizations &t, const QString &n) { return callWith(t, &AppLocalizations::one, n); }, \
                [](const AppLocalizations &t, const QString &n) { return callWith(t, &AppLocalizations::plural, n); }});
    PALVO_L10N_COUNTED(PALVO_COUNTED_KEY)
#undef PALVO_COUNTED_KEY
    return all;
}

} // namespace

void TstAppLocalizations::lookupPicksTheTable_data()
{
    QTest::addColumn<QString>("locale");
    QTest::addColumn<QString>("table");
    // Each table is a class of its own, so the class name tells which one was picked. The spelling
    // of typeid names depends on the compiler, so the expected names are made the same way as the
    // actual ones, not written out.
    const auto name = [](const auto &t) { return QString::fromLatin1(typeid(t).name()); };
    // In the Chinese rows the script decides and the region does not: Hant gives the traditional
    // table even with CN, while TW without a script gives plain Chinese.
    QTest::newRow("zh Hant CN is traditional") << "zh-Hant-CN" << name(AppLocalizationsZhHant());
    QTest::newRow("zh TW without script is simplified") << "zh-TW" << name(AppLocalizationsZh());
    QTest::newRow("zh") << "zh" << name(AppLocalizationsZh());
    // The underscore form has to parse like the hyphen form.
    QTest::newRow("zh Hans") << "zh_Hans" << name(AppLocalizationsZhHans());
    // A script without a table of its own falls back to the plain language.
    QTest::newRow("zh with another script") << "zh-Latn" << name(AppLocalizationsZh());
    QTest::newRow("ja JP") << "ja-JP" << name(AppLocalizationsJa());
    QTest::newRow("pt BR") << "pt-BR" << name(AppLocalizationsPt());
    QTest::newRow("upper-case DE") << "DE" << name(AppLocalizationsDe());
    QTest::newRow("en US") << "en-US" << name(AppLocalizationsEn());
    QTest::newRow("nl") << "nl" << name(AppLocalizationsNl());
}

void TstAppLocalizations::lookupPicksTheTable()
{
    QFETCH(QString, locale);
    QFETCH(QString, table);
    const AppLocaleTag tag = AppLocaleTag::parse(locale);
    // Asked before loading, since the two have to agree on which tags have a table.
    QVERIFY(AppLocalizationsDelegate::isSupported(tag));
    const std::unique_ptr<AppLocalizations> t = AppLocalizationsDelegate::load(tag);
    // Dereferencing matters: typeid of the object gives the table's actual class, typeid of the
    // pointer would give the same name for every table.
    QCOMPARE(QString::fromLatin1(typeid(*t).name()), table);
}

void TstAppLocalizations::unsupportedLanguagesAreRefused_data()
{
    QTest::addColumn<QString>("locale");
    QTest::addColumn<QString>("canonicalLanguage");
    // The codes iw and in are the old ones for Hebrew and Indonesian. Canonical form renames them,
    // but a renamed language without a table is still refused.
    QTest::newRow("iw becomes he") << "iw" << "he";
    QTest::newRow("in becomes id") << "in-ID" << "id";
    QTest::newRow("sv") << "sv-SE" << "sv";
    // A language code cannot start with a digit, so nothing is read and the language stays empty.
    QTest::newRow("unreadable") << "1x" << "";
}

void TstAppLocalizations::unsupportedLanguagesAreRefused()
{
    QFETCH(QString, locale);
    QFETCH(QString, canonicalLanguage);
    const AppLocaleTag tag = AppLocaleTag::parse(locale);
    QCOMPARE(tag.canonical().language, canonicalLanguage);
    QVERIFY(!AppLocalizationsDelegate::isSupported(tag));
    try {
        // Has to throw; if it returns, the next line fails the row.
        lookupAppLocalizations(tag);
        QFAIL("no error for an unsupported locale");
    } catch (const UnsupportedLocaleError &e) {
        const QString message = QString::fromStdString(e.what());
        // The message quotes the tag as toString() writes it, not its canonical language, so "iw"
        // is not expected to appear as "he".
        const QString start = QStringLiteral("AppLocalizations.delegate failed to load unsupported locale \"%1\".")
                                  .arg(tag.toString());
        QVERIFY2(message.startsWith(start), qPrintable(message));
        // Only the length of the rest is checked, so its wording can change without an edit here.
        QVERIFY(message.size() > start.size() + 20); // the two sentences that follow
    }
}

void TstAppLocalizations::taggedSimplifiedAnswersAsChinese()
{
    const auto hans = templates(*table(QStringLiteral("zh-Hans")));
    const auto zh = templates(AppLocalizationsZh());
    // The comparison below would also pass if both maps lacked the same key; the count rules that
    // out.
    QCOMPARE(hans.size(), PALVO_L10N_KEY_COUNT);
    QCOMPARE(hans, zh);
    // The traditional table differs where the script does, not everywhere.
    const auto hant = templates(*table(QStringLiteral("zh-Hant")));
    // One text that differs between the scripts and one that is the same in both, so neither a
    // copy of the simplified table nor wholly separate wording would pass.
    QCOMPARE(hant.value(QStringLiteral("errorDetail")), QStringLiteral("錯誤：{1}"));
    QCOMPARE(hant.value(QStringLiteral("cancelAction")), zh.value(QStringLiteral("cancelAction")));
}

void TstAppLocalizations::everyMemberOfEveryTableHasText()
{
    // Tells for each key which placeholders are real arguments. A key with one argument is
    // searched for {2}, {3} and {4}, a key with none for {1} to {4}.
    const QMap<QString, int> counts = argumentCounts();
    for (const QString &tag : tableTags()) {
        const auto texts = templates(*table(tag));
        for (auto it = texts.cbegin(); it != texts.cend(); ++it) {
            // The message names table and key, for example "de cancelAction", as the loop covers
            // them all in one slot.
            QVERIFY2(!it.value().isEmpty(), qPrintable(tag + u' ' + it.key()));
            // A placeholder that is not an argument would show up as "{n}" on screen.
            for (int n = counts.value(it.key()) + 1; n <= 4; ++n)
                QVERIFY2(!it.value().contains(QStringLiteral("{%1}").arg(n)), qPrintable(tag + u' ' + it.key()));
        }
    }
}

void TstAppLocalizations::argumentsAreInsertedVerbatim_data()
{
    QTest::addColumn<QString>("argument");
    QTest::newRow("empty") << "";
    // Text that looks like a placeholder itself. Filling arguments one after another, as chained
    // QString::arg calls do, could replace parts of an argument already inserted.
    QTest::newRow("format markers") << "%1 {2}";
    // Shows that quotes and backslashes are neither escaped nor dropped.
    QTest::newRow("quotes and backslash") << "\"a\\b\"";
}

void TstAppLocalizations::argumentsAreInsertedVerbatim()
{
    QFETCH(QString, argument);
    const AppLocalizationsEn en;
    // English is compared with the full sentence written out here; the loop below measures each
    // table against its own text instead.
    QCOMPARE(en.deleteProfileTitle(argument), QStringLiteral("Delete \"") + argument + QStringLiteral("\"?"));
    for (const QString &tag : tableTags()) {
        const auto t = table(tag);
        // A control character marks where the argument lands. Replacing it afterwards gives the
        // expected text: in English, Delete "\x01"? turns into Delete "%1 {2}"? for the second
        // row.
        const QString withMarker = t->deleteProfileTitle(QStringLiteral("\x01"));
        QCOMPARE(t->deleteProfileTitle(argument), QString(withMarker).replace(QStringLiteral("\x01"), argument));
        // Two arguments each land where their placeholder stands, in any order.
        const QString two = t->fx5(QStringLiteral("\x01"), QStringLiteral("\x02"));
        // With the argument "%1 {2}", a table that filled {1} first and then searched the result
        // for {2} would put "x" inside the argument and fail here.
        QCOMPARE(t->fx5(argument, QStringLiteral("x")),
                 QString(two).replace(QStringLiteral("\x01"), argument).replace(QStringLiteral("\x02"), QStringLiteral("x")));
    }
}

// The search is exact, so a table that leaves out one of the three places, or changes the letter
// case of the word, fails.
void TstAppLocalizations::wakeWordStandsThreeTimes()
{
    const QString wakeWord = QStringLiteral("hey palvo");
    for (const QString &tag : tableTags())
        QCOMPARE(table(tag)->se3(wakeWord).count(wakeWord), 3);
}

void TstAppLocalizations::exactTexts_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("language");
    QTest::addColumn<QString>("expected");
    // Key and language also form the row's name, so a failure reads like "secondsValue ko".
    const auto row = [](const char *key, const char *lang, const QString &expected) {
        QTest::addRow("%s %s", key, lang) << QString::fromLatin1(key) << QString::fromLatin1(lang) << expected;
    };
    row("secondsValue", "en", u"{1} sec"_s);
    row("secondsValue", "ko", u"{1}초"_s);
    row("secondsValue", "ja", u"{1} 秒"_s);
    row("secondsValue", "de", u"{1} Sek"_s);
    row("secondsValue", "fr", u"{1} s"_s);
    row("secondsValue", "zh", u"{1} 秒"_s);
    // The Chinese colon is the full-width character, with no space after it; the French text has a
    // space on both sides of its colon.
    row("errorDetail", "zh", u"错误：{1}"_s);
    row("errorDetail", "zh-Hant", u"錯誤：{1}"_s);
    row("errorDetail", "fr", u"Erreur : {1}"_s);
    row("errorDetail", "ja", u"エラー: {1}"_s);
    row("syncedStatus", "fr", u"Synchronisée"_s);
    row("syncedStatus", "ja", u"同期済み"_s);
    row("accountGeneric", "de", u"Konto"_s);
    row("accountGeneric", "zh", u"账号"_s);
    row("accountGeneric", "zh-Hant", u"帳號"_s);
    row("accountGeneric", "nl", u"Account"_s);
    row("deleteProfileTitle", "en", u"Delete \"{1}\"?"_s);
    row("deleteProfileTitle", "ja", u"「{1}」をけしますか？"_s);
    row("deleteProfileTitle", "de", u"„{1}“ löschen?"_s);
    row("deleteProfileTitle", "fr", u"Supprimer « {1} » ?"_s);
    // "Latest:" and 12 spaces make 19 characters, as many as "Installed version: ", so the two
    // version numbers start in the same column in a fixed-width font.
    row("fx15", "en", u"Installed version: {1}\nLatest:"_s + QString(12, u' ') + u"{2}"_s);
    // The two spaces before the bracket are part of the text in all three languages.
    row("gx6", "en", u"Tap!  ({1})"_s);
    row("gx6", "ja", u"タップ！  ({1}回)"_s);
    row("gx6", "ko", u"탭!  ({1}회)"_s);
    // U+2212 is the true minus sign, not the hyphen on the keyboard; a hyphen in the table would
    // look much the same and fail here.
    row("lblBack10", "en", u"\u221210s"_s);
    row("lblBack10", "de", u"\u221210 s"_s);
    row("lblBack10", "ja", u"10秒もどる"_s);
    row("lblForward10", "fr", u"+10 s"_s);
    // U+3000 is the wide ideographic space between the three parts. U+200D joins man, woman and
    // girl into one family emoji, and U+FE0F asks for the stopwatch in its emoji form.
    row("ui27", "en",
        u"\U0001F4F1 On any device\u3000\u23F1\uFE0F Your practice adds up\u3000"
        u"\U0001F468\u200D\U0001F469\u200D\U0001F467 Shared with the family"_s);
    row("lblOk", "ko", u"확인"_s);
    row("lblOk", "zh-Hant", u"確定"_s);
    row("lblPause", "ja", u"停止"_s);
    row("cancelAction", "zh-Hant", u"取消"_s);
    // Japanese writes hours and minutes without a gap, Korean with a space between them.
    row("un4", "ja", u"{1}時間{2}分"_s);
    row("un4", "ko", u"{1}시간 {2}분"_s);
    row("gx15", "en", u"The connection failed ({1})"_s);
    row("ux4", "en", u"Play"_s);
    row("st37", "en", u"(the log was empty)"_s);
    row("untitled", "ja", u"無題"_s);
}

void TstAppLocalizations::exactTexts()
{
    QFETCH(QString, key);
    QFETCH(QString, language);
    QFETCH(QString, expected);
    const auto texts = templates(*table(language));
    // value() answers an empty string for an unknown key, so a mistyped key is reported as missing
    // here and not as a wrong text.
    QVERIFY2(texts.contains(key), qPrintable(key));
    QCOMPARE(texts.value(key), expected);
}

// Every table, as a library card counts: French takes the singular for 0 as for
// 1, the other languages with a singular for 1 only, the rest have one form.
void TstAppLocalizations::videoCountsTakeTheirLanguagesForm_data()
{
    QTest::addColumn<QString>("language");
    QTest::addColumn<QStringList>("counted"); // 0, 1, 2, 11
    QTest::newRow("en") << u"en"_s << QStringList{u"0 videos"_s, u"1 video"_s, u"2 videos"_s, u"11 videos"_s};
    QTest::newRow("de") << u"de"_s << QStringList{u"0 Videos"_s, u"1 Video"_s, u"2 Videos"_s, u"11 Videos"_s};
    QTest::newRow("es") << u"es"_s << QStringList{u"0 videos"_s, u"1 video"_s, u"2 videos"_s, u"11 videos"_s};
    QTest::newRow("fr") << u"fr"_s << QStringList{u"0 vidéo"_s, u"1 vidéo"_s, u"2 vidéos"_s, u"11 vidéos"_s};
    // The Italian noun does not change, so this row alone cannot tell which of the two forms was
    // used.
    QTest::newRow("it") << u"it"_s << QStringList{u"0 video"_s, u"1 video"_s, u"2 video"_s, u"11 video"_s};
    QTest::newRow("nl") << u"nl"_s << QStringList{u"0 video's"_s, u"1 video"_s, u"2 video's"_s, u"11 video's"_s};
    QTest::newRow("pt") << u"pt"_s << QStringList{u"0 vídeos"_s, u"1 vídeo"_s, u"2 vídeos"_s, u"11 vídeos"_s};
    QTest::newRow("ja") << u"ja"_s << QStringList{u"0本の動画"_s, u"1本の動画"_s, u"2本の動画"_s, u"11本の動画"_s};
    QTest::newRow("ko") << u"ko"_s << QStringList{u"동영상 0개"_s, u"동영상 1개"_s, u"동영상 2개"_s, u"동영상 11개"_s};
    QTest::newRow("zh") << u"zh"_s << QStringList{u"0 个视频"_s, u"1 个视频"_s, u"2 个视频"_s, u"11 个视频"_s};
    QTest::newRow("zh-Hant") << u"zh-Hant"_s << QStringList{u"0 部影片"_s, u"1 部影片"_s, u"2 部影片"_s, u"11 部影片"_s};
}

void TstAppLocalizations::videoCountsTakeTheirLanguagesForm()
{
    QFETCH(QString, language);
    QFETCH(QStringList, counted);
    const auto t = table(language);
    QStringList shown;
    // The singular is passed first. Swapped, English would show "1 videos" and "2 video".
    for (const qint64 n : {0, 1, 2, 11})
        shown << countedText(*t, n, &AppLocalizations::ph27one, &AppLocalizations::ph27);
    QCOMPARE(shown, counted);
}

// What a family reads for a count of one, none and many, in the texts it meets.
void TstAppLocalizations::countsTakeTheirLanguagesForm_data()
{
    QTest::addColumn<QString>("language");
    QTest::addColumn<QString>("key");
    QTest::addColumn<qint64>("count");
    QTest::addColumn<QString>("expected");
    const auto row = [](const char *language, const char *key, qint64 count, const QString &expected) {
        // The count is part of the row's name because the same language and key appear with
        // several counts.
        QTest::addRow("%s %s %lld", language, key, qlonglong(count))
            << QString::fromLatin1(language) << QString::fromLatin1(key) << count << expected;
    };
    row("en", "sy30", 1, u"1 day ago"_s);
    row("en", "sy30", 2, u"2 days ago"_s);
    row("es", "sy30", 1, u"hace 1 día"_s);
    row("es", "sy30", 0, u"hace 0 días"_s);
    row("de", "sy30", 1, u"vor 1 Tag"_s);
    row("de", "sy30", 3, u"vor 3 Tagen"_s);
    row("fr", "sy30", 1, u"il y a 1 jour"_s);
    row("zh", "sy30", 1, u"1 天前"_s);
    // The verb changes along with the noun, from "Falta" to "Faltan", which is why the catalogue
    // keeps whole sentences for both forms and not just the noun.
    row("es", "dl12", 1, u"Falta 1 segundo"_s);
    // The whole number counts, not its last digit: 21 takes the plural.
    row("es", "dl12", 21, u"Faltan 21 segundos"_s);
    row("en", "dl12", 1, u"1 second to go"_s);
    row("de", "dl12", 1, u"Noch 1 Sekunde"_s);
    row("fr", "dl12", 0, u"Encore 0 seconde"_s);   // French counts none as one
    row("pt", "dl12", 0, u"Faltam 0 segundos"_s);  // Portugal's Portuguese does not
    row("pt", "dl12", 1, u"Falta 1 segundo"_s);
    row("it", "dl12", 1, u"Ancora 1 secondo"_s);
    row("nl", "dl12", 1, u"Nog 1 seconde"_s);
    row("ja", "dl12", 1, u"あと 1 びょう"_s);
    row("es", "fx17", 1, u"Se reiniciará automáticamente en 1 segundo"_s);
    row("en", "fx17", 1, u"Restarting automatically in 1 second"_s);
    row("en", "fx17", 10, u"Restarting automatically in 10 seconds"_s);
    row("ko", "fx17", 1, u"1초 후 자동으로 다시 시작해요"_s);
    row("zh-Hant", "fx17", 1, u"1 秒後自動重新啟動"_s);
    row("es", "fx2", 1, u"Añadido: 1"_s);
    row("es", "fx2", 4, u"Añadidos: 4"_s);
    row("fr", "fx2", 1, u"1 vidéo ajoutée"_s);
    row("fr", "fx2", 4, u"4 vidéos ajoutées"_s);
    // «2» is the filler countWith passes for the second argument, here the place of the skipped
    // duplicates. Only the first argument decides the form.
    row("it", "fx4", 1, u"Aggiunto: 1 (doppioni saltati: «2»)"_s);
    row("fr", "shareIntakeBody", 1, u"1 vidéo reçue d'une autre app"_s);
    row("fr", "shareIntakeBody", 2, u"2 vidéos reçues d'une autre app"_s);
    row("es", "sy6", 1, u"Pendiente de enviar: 1"_s);
    row("es", "sy6", 2, u"Pendientes de enviar: 2"_s);
}

void TstAppLocalizations::countsTakeTheirLanguagesForm()
{
    QFETCH(QString, language);
    QFETCH(QString, key);
    QFETCH(qint64, count);
    QFETCH(QString, expected);
    const QList<CountedKey> keys = countedKeys();
    const auto it = std::find_if(keys.begin(), keys.end(), [&](const CountedKey &k) { return k.key == key; });
    // Stops before the iterator is dereferenced when a row names a key that is not in the counted
    // list.
    QVERIFY2(it != keys.end(), qPrintable(key + u" is not a counted text"_s));
    QCOMPARE(it->counted(*table(language), count), expected);
}

// Each table's rule, as the languages count whole numbers: the singular for one
// (French: for none and one), a single form in Japanese, Korean and Chinese; and
// every counted text of every table answers with the form the rule names.
void TstAppLocalizations::everyCountedTextFollowsItsLanguagesRule_data()
{
    QTest::addColumn<QString>("language");
    QTest::addColumn<QList<qint64>>("singular"); // the counts below that take the singular
    // Shared by the languages that use the singular for exactly one; 0 is left out, so it has to
    // take the plural.
    const QList<qint64> one{1};
    for (const char *language : {"en", "de", "es", "it", "nl", "pt"})
        QTest::newRow(language) << QString::fromLatin1(language) << one;
    QTest::newRow("fr") << u"fr"_s << QList<qint64>{0, 1};
    // An empty list means that no count takes the singular, not even 1.
    for (const char *language : {"ja", "ko", "zh", "zh-Hant"})
        QTest::newRow(language) << QString::fromLatin1(language) << QList<qint64>();
}

void TstAppLocalizations::everyCountedTextFollowsItsLanguagesRule()
{
    QFETCH(QString, language);
    QFETCH(QList<qint64>, singular);
    const auto t = table(language);
    const QList<CountedKey> keys = countedKeys();
    // An empty list of keys would let the loops below pass without comparing anything.
    QVERIFY(keys.size() >= 2);
    // Collected and reported together at the end, so one run shows every wrong text and not just
    // the first.
    QStringList faults;
    // 21 and 101 end in 1 yet are not singular under these rules, and 0 separates French from the
    // rest.
    for (const qint64 n : {0, 1, 2, 3, 5, 11, 21, 100, 101, 1000000}) {
        // Checks the rule by itself before the texts: for French and 0 both sides are true, for
        // German and 0 both are false.
        QCOMPARE(t->pluralIsOne(n), singular.contains(n));
        const QString number = QString::number(n);
        for (const CountedKey &k : keys) {
            const QString shown = k.counted(*t, n);
            const QString wanted = singular.contains(n) ? k.singular(*t, number) : k.plural(*t, number);
            // The second condition catches a text without its count, which the comparison misses
            // because both ways of reaching it would lack the number. It also asks for plain
            // digits: "1,000,000" does not contain "1000000".
            if (shown != wanted || !shown.contains(number))
                faults << u"%1 %2: \"%3\""_s.arg(k.key, number, shown);
        }
    }
    QVERIFY2(faults.isEmpty(), qPrintable(faults.join(u'\n')));
}

// Runs without an application object, as these tests only look up and compare strings and need no
// event loop.
QTEST_APPLESS_MAIN(TstAppLocalizations)
#include "tst_app_localizations.moc"
