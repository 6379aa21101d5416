// Every table of the catalogue is written in its own language: no table falls
// back to the English text, except where the word really is the same there;
// texts that must equal another text do so in every table; every table uses
// each argument as often as the English; the Japanese texts children read stay
// in hiragana; French high punctuation never lands alone at the start of a line.
#include <QRegularExpression>
#include <QtTest>

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

using namespace Qt::StringLiterals;

namespace {

const QStringList kLanguages = {u"de"_s, u"es"_s, u"fr"_s, u"it"_s, u"ja"_s, u"ko"_s,
                                u"nl"_s, u"pt"_s, u"zh"_s, u"zh-Hant"_s};

QJsonObject readObject(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        qFatal("cannot read %s", qPrintable(path));
    return QJsonDocument::fromJson(file.readAll()).object();
}

QHash<QString, QJsonObject> catalogue()
{
    QHash<QString, QJsonObject> entries;
    const QDir dir(QStringLiteral(PALVO_L10N_DATA_DIR));
    for (const QString &name : dir.entryList({u"*.json"_s}, QDir::Files)) {
        for (const QJsonValue &v : readObject(dir.filePath(name)).value(u"entries"_s).toArray()) {
            const QJsonObject e = v.toObject();
            entries.insert(e.value(u"key"_s).toString(), e);
        }
    }
    return entries;
}

// The traditional table answers with the simplified text where it has none.
QString textOf(const QJsonObject &entry, const QString &language)
{
    if (language == u"zh-Hant"_s && !entry.contains(language))
        return entry.value(u"zh"_s).toString();
    return entry.value(language).toString();
}

// Where an argument is used a different number of times than in English. A
// table may use it fewer times only where the key's "allowUnused" names it for
// that language (the traditional table inherits the simplified allowance along
// with the simplified text).
QStringList argumentCountFaults(const QString &key, const QJsonObject &entry)
{
    QStringList faults;
    const QString english = entry.value(u"en"_s).toString();
    const QJsonObject allow = entry.value(u"allowUnused"_s).toObject();
    for (const QString &lang : kLanguages) {
        const QString owner = lang == u"zh-Hant"_s && !entry.contains(lang) ? u"zh"_s : lang;
        const QString text = textOf(entry, lang);
        for (int n = 1; n <= entry.value(u"args"_s).toInt(); ++n) {
            const QString arg = u"{%1}"_s.arg(n);
            const qsizetype want = english.count(arg);
            const qsizetype got = text.count(arg);
            bool dropAllowed = false;
            for (const QJsonValue &v : allow.value(owner).toArray())
                dropAllowed = dropAllowed || v.toInt() == n;
            if (got == want || (got < want && dropAllowed))
                continue;
            faults << u"%1 %2: %3 %4 times, English %5"_s.arg(lang, key, arg).arg(got).arg(want);
        }
    }
    return faults;
}

bool isKanji(char32_t c)
{
    return c == 0x3005 // the repeat mark stands for a kanji
           || (c >= 0x3400 && c <= 0x4dbf) || (c >= 0x4e00 && c <= 0x9fff) || (c >= 0xf900 && c <= 0xfaff)
           || (c >= 0x20000 && c <= 0x3ffff);
}

// The kanji of a text that are not among the allowed ones, in order.
QString kanjiOutside(const QString &text, const QString &allowed)
{
    QString found;
    for (char32_t c : text.toUcs4())
        if (isKanji(c) && !allowed.toUcs4().contains(c))
            found += QString::fromUcs4(&c, 1);
    return found;
}

// Keys whose Japanese text young children read: recording modes, the notice
// after leaving full screen, the age screen, the kid-lock PIN, the profile
// selector and form, the video removal confirmation, the practice survey, the
// player's captions, the quality choices and the voice help's group labels.
const QStringList kChildPrefixes = {u"rm"_s, u"pin"_s, u"age"_s};
const QStringList kChildKeys = {
    u"mx1"_s,          u"gateTitle"_s,          u"languageLabel"_s,   u"cancelAction"_s,
    u"deleteAction"_s, u"profileSelectTitle"_s, u"profileSelectSubtitle"_s, u"addProfile"_s,
    u"newProfileTitle"_s, u"nameLabel"_s,       u"nameHint"_s,        u"colorLabel"_s,
    u"iconLabel"_s,    u"createAction"_s,       u"deleteProfileTitle"_s, u"deleteProfileBody"_s,
    u"pf1"_s,          u"gx26"_s,               u"ui3"_s,             u"ui75"_s,
    u"ui76"_s,         u"ui77"_s,               u"ui78"_s,            u"ui79"_s,
    u"ux30"_s,         u"ux31"_s,               u"ux32"_s,            u"ux33"_s,
    u"gx8"_s,          u"gx9"_s,                u"gx12"_s,            u"gx13"_s,
    u"gx27"_s,         u"gx28"_s,               u"gx29"_s,            u"gx30"_s,
    u"gx31"_s,         u"plan61"_s,             u"dl9"_s,             u"dl10"_s,
    u"dl12"_s,         u"dl17"_s,               u"dl19"_s,            u"vh1"_s,
    u"vh2"_s,          u"vh3"_s,                u"vh4"_s,             u"vh5"_s,
    u"vh6"_s,          u"vh14"_s,               u"vh15"_s,            u"vh49"_s,
    u"vh63"_s,
};

// The only kanji children's texts may hold, each one part of a wording fixed
// for that key:
// 音 声 入 (rm4, rm5), 中 (ui3, rm8), 画面 (gx12, gx13), 入 (gx30), 合 言
// (vh14), 人 (gateTitle), 分 (dl10), 未分類 (ui76, the folder's own name),
// 画面 左下 返事 (vh15).
const QString kChildKanji = u"音声入中画面合言人分未類左下返事"_s;

bool isChildKey(const QString &key)
{
    if (kChildKeys.contains(key))
        return true;
    for (const QString &prefix : kChildPrefixes)
        if (key.startsWith(prefix) && key.size() > prefix.size()
            && (key.at(prefix.size()).isDigit() || key.at(prefix.size()).isUpper()))
            return true;
    return false;
}

// Where a French text breaks before ; : ? ! or inside « », or uses another
// no-break space than the one chosen for all texts (U+00A0).
QStringList frenchSpacingFaults(const QString &text)
{
    QStringList faults;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c == QChar(0x202f)) {
            faults << u"narrow no-break space at %1"_s.arg(i);
        } else if (c == u' ') {
            const QChar next = i + 1 < text.size() ? text.at(i + 1) : QChar();
            const QChar prev = i > 0 ? text.at(i - 1) : QChar();
            if (u";:?!»"_s.contains(next) || prev == u'«')
                faults << u"space at %1"_s.arg(i);
        }
    }
    return faults;
}

// French texts that must read word for word as given, plain spaces included.
const QStringList kFrenchPlainSpaced = {u"errorDetail"_s, u"deleteProfileTitle"_s};

QJsonObject parseEntry(const QString &json)
{
    return QJsonDocument::fromJson(json.toUtf8()).object();
}

} // namespace

class TstL10nTables : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase()
    {
        m_entries = catalogue();
        QVERIFY(m_entries.size() > 600);
        m_same = readObject(QStringLiteral(PALVO_L10N_SAME_AS_ENGLISH));
    }

    void noTableFallsBackToEnglish()
    {
        QStringList faults;
        for (auto it = m_entries.cbegin(); it != m_entries.cend(); ++it) {
            const QString english = it->value(u"en"_s).toString();
            for (const QString &lang : kLanguages) {
                const QString text = textOf(*it, lang);
                if (text.isEmpty())
                    faults << u"%1 %2: missing"_s.arg(lang, it.key());
                else if (text == english && !m_same.value(lang).toObject().contains(it.key()))
                    faults << u"%1 %2: same as English \"%3\""_s.arg(lang, it.key(), english);
            }
        }
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join(u'\n')));
    }

    void allowListNamesOnlyRealSameTexts()
    {
        // A stale allow-list entry would hide a later regression to English.
        QStringList stale;
        for (const QString &lang : m_same.keys()) {
            QVERIFY2(kLanguages.contains(lang), qPrintable(lang));
            for (const QString &key : m_same.value(lang).toObject().keys()) {
                const QJsonObject entry = m_entries.value(key);
                if (entry.isEmpty() || textOf(entry, lang) != entry.value(u"en"_s).toString())
                    stale << u"%1 %2"_s.arg(lang, key);
            }
        }
        QVERIFY2(stale.isEmpty(), qPrintable(stale.join(u'\n')));
    }

    void boundTextsAgree_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("sameAs");
        QTest::addColumn<QStringList>("except");
        QTest::newRow("forward is next") << u"lblForward"_s << u"lblNext"_s << QStringList();
        QTest::newRow("playlists is library") << u"lblPlaylists"_s << u"lblLibrary"_s << QStringList{u"ja"_s};
        QTest::newRow("cancel label is the cancel action") << u"lblCancel"_s << u"cancelAction"_s << QStringList();
    }

    void boundTextsAgree()
    {
        QFETCH(QString, key);
        QFETCH(QString, sameAs);
        QFETCH(QStringList, except);
        for (const QString &lang : QStringList{u"en"_s} + kLanguages) {
            if (except.contains(lang))
                continue;
            QCOMPARE(textOf(m_entries.value(key), lang), textOf(m_entries.value(sameAs), lang));
        }
    }

    // A count said with its noun takes the noun's singular for one ("1 day ago", never
    // "1 days ago"): such a text is marked counted, and the build then needs its singular.
    void countsWithTheirNounAreCounted()
    {
        static const QRegularExpression countedNoun(
            u"\\{1\\}\\s+(seconds|minutes|hours|days|weeks|months|years|videos|changes|files|clips|items|"
            "playlists|profiles|devices|notes|times)\\b"_s);
        QStringList faults;
        for (auto it = m_entries.cbegin(); it != m_entries.cend(); ++it) {
            const QString english = it->value(u"en"_s).toString();
            if (countedNoun.match(english).hasMatch() && !it->value(u"counted"_s).toBool())
                faults << u"%1: \"%2\""_s.arg(it.key(), english);
        }
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join(u'\n')));
    }

    void argumentsAreUsedAsOftenAsInEnglish()
    {
        QStringList faults;
        for (auto it = m_entries.cbegin(); it != m_entries.cend(); ++it)
            faults << argumentCountFaults(it.key(), *it);
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join(u'\n')));
    }

    void argumentCountCheck_data()
    {
        QTest::addColumn<QString>("entry");
        QTest::addColumn<QStringList>("faults");
        const QString all = uR"("es": "{1}", "fr": "{1}", "it": "{1}", "ja": "{1}", "ko": "{1}", "nl": "{1}", "pt": "{1}")"_s;
        QTest::newRow("every table like English")
            << uR"({"args": 1, "en": "{1}!", "de": "{1}", "zh": "{1}", %1})"_s.arg(all) << QStringList();
        QTest::newRow("a table uses it twice")
            << uR"({"args": 1, "en": "{1}", "de": "{1} {1}", "zh": "{1}", %1})"_s.arg(all)
            << QStringList{u"de k: {1} 2 times, English 1"_s};
        QTest::newRow("a table drops one of three uses")
            << uR"({"args": 1, "en": "{1} {1} {1}", "de": "{1} {1} {1}", "zh": "{1} {1}", "zh-Hant": "{1} {1} {1}",
                   "es": "{1} {1} {1}", "fr": "{1} {1} {1}", "it": "{1} {1} {1}", "ja": "{1} {1} {1}",
                   "ko": "{1} {1} {1}", "nl": "{1} {1} {1}", "pt": "{1} {1} {1}"})"_s
            << QStringList{u"zh k: {1} 2 times, English 3"_s};
        QTest::newRow("the traditional table inherits the simplified fault")
            << uR"({"args": 1, "en": "{1}", "de": "{1}", "zh": "{1}{1}", %1})"_s.arg(all)
            << QStringList{u"zh k: {1} 2 times, English 1"_s, u"zh-Hant k: {1} 2 times, English 1"_s};
        QTest::newRow("a permitted drop, inherited by the traditional table")
            << uR"({"args": 2, "allowUnused": {"zh": [2]}, "en": "{1}/{2}", "de": "{1}/{2}", "zh": "{1}",
                   "es": "{1}{2}", "fr": "{1}{2}", "it": "{1}{2}", "ja": "{1}{2}", "ko": "{1}{2}", "nl": "{1}{2}",
                   "pt": "{1}{2}"})"_s
            << QStringList();
        QTest::newRow("a permitted drop does not permit more uses")
            << uR"({"args": 2, "allowUnused": {"de": [2]}, "en": "{1}/{2}", "de": "{1}/{2}{2}", "zh": "{1}{2}",
                   "es": "{1}{2}", "fr": "{1}{2}", "it": "{1}{2}", "ja": "{1}{2}", "ko": "{1}{2}", "nl": "{1}{2}",
                   "pt": "{1}{2}"})"_s
            << QStringList{u"de k: {2} 2 times, English 1"_s};
        QTest::newRow("a drop permitted for another table")
            << uR"({"args": 2, "allowUnused": {"ja": [2]}, "en": "{1}/{2}", "de": "{1}", "zh": "{1}{2}",
                   "es": "{1}{2}", "fr": "{1}{2}", "it": "{1}{2}", "ja": "{1}", "ko": "{1}{2}", "nl": "{1}{2}",
                   "pt": "{1}{2}"})"_s
            << QStringList{u"de k: {2} 0 times, English 1"_s};
    }

    void argumentCountCheck()
    {
        QFETCH(QString, entry);
        QFETCH(QStringList, faults);
        const QJsonObject parsed = parseEntry(entry);
        QVERIFY2(!parsed.isEmpty(), qPrintable(entry));
        QCOMPARE(argumentCountFaults(u"k"_s, parsed), faults);
    }

    void japaneseChildTextsStayInHiragana()
    {
        QStringList faults;
        QString used;
        for (const QString &key : kChildKeys)
            if (!m_entries.contains(key))
                faults << u"%1: not in the catalogue"_s.arg(key);
        for (auto it = m_entries.cbegin(); it != m_entries.cend(); ++it) {
            if (!isChildKey(it.key()))
                continue;
            const QString text = it->value(u"ja"_s).toString();
            used += text;
            const QString extra = kanjiOutside(text, kChildKanji);
            if (!extra.isEmpty())
                faults << u"%1 \"%2\": %3"_s.arg(it.key(), text, extra);
        }
        // An allowed kanji no child text uses any more would let one slip back in.
        for (char32_t c : kChildKanji.toUcs4())
            if (!used.toUcs4().contains(c))
                faults << u"allowed %1 is used by no child text"_s.arg(QString::fromUcs4(&c, 1));
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join(u'\n')));
    }

    void kanjiCheck_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("outside");
        QTest::newRow("hiragana, katakana, marks") << u"ばんごう を いれてね！ カメラ・ろくが（3）ー"_s << QString();
        QTest::newRow("allowed kanji") << u"ふつうの画面 音だけ"_s << QString();
        QTest::newRow("common kanji") << u"録画を 保存"_s << u"録保存"_s;
        QTest::newRow("repeat mark") << u"時々"_s << u"時々"_s;
        QTest::newRow("beyond the basic plane") << u"𠮷の なまえ"_s << u"𠮷"_s;
        QTest::newRow("compatibility ideograph") << u"\uf900"_s << u"\uf900"_s;
    }

    void kanjiCheck()
    {
        QFETCH(QString, text);
        QFETCH(QString, outside);
        QCOMPARE(kanjiOutside(text, kChildKanji), outside);
    }

    void frenchHighPunctuationDoesNotBreak()
    {
        QStringList faults;
        for (auto it = m_entries.cbegin(); it != m_entries.cend(); ++it) {
            const QString text = it->value(u"fr"_s).toString();
            const QStringList found = frenchSpacingFaults(text);
            if (kFrenchPlainSpaced.contains(it.key())) {
                // An exception whose text lost its plain spaces would hide the next one.
                if (found.isEmpty())
                    faults << u"%1 \"%2\": listed as plain-spaced but is not"_s.arg(it.key(), text);
            } else if (!found.isEmpty()) {
                faults << u"%1 \"%2\": %3"_s.arg(it.key(), text, found.join(u", "_s));
            }
        }
        for (const QString &key : kFrenchPlainSpaced)
            if (!m_entries.contains(key))
                faults << u"%1: not in the catalogue"_s.arg(key);
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join(u'\n')));
    }

    void frenchSpacingCheck_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("faults");
        QTest::newRow("no-break spaces") << u"Oui\u00a0? «\u00a0Ajouter\u00a0»\u00a0; fin\u00a0: ok\u00a0!"_s
                                         << QStringList();
        QTest::newRow("one plain space among them") << u"Oui\u00a0? «\u00a0Ajouter\u00a0» ; fin"_s
                                                    << QStringList{u"space at 17"_s};
        QTest::newRow("plain spaces") << u"Oui ? « a » !"_s
                                      << QStringList{u"space at 3"_s, u"space at 7"_s, u"space at 9"_s,
                                                     u"space at 11"_s};
        QTest::newRow("narrow no-break space") << u"Oui\u202f?"_s << QStringList{u"narrow no-break space at 3"_s};
        QTest::newRow("spaces elsewhere, addresses, times") << u"Voir https://x.fr à 10:30, puis «a»"_s
                                                            << QStringList();
        QTest::newRow("two blanks after the colon") << u"Dernière version\u00a0:  {2}"_s << QStringList();
    }

    void frenchSpacingCheck()
    {
        QFETCH(QString, text);
        QFETCH(QStringList, faults);
        QCOMPARE(frenchSpacingFaults(text), faults);
    }

private:
    QHash<QString, QJsonObject> m_entries;
    QJsonObject m_same;
};

QTEST_GUILESS_MAIN(TstL10nTables)
#include "tst_l10n_tables.moc"
