// Every table of the catalogue is written in its own language: no table falls
// back to the English text, except where the word really is the same there, and
// texts that must equal another text do so in every table.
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

private:
    QHash<QString, QJsonObject> m_entries;
    QJsonObject m_same;
};

QTEST_GUILESS_MAIN(TstL10nTables)
#include "tst_l10n_tables.moc"
