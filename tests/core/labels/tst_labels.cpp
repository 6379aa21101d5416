// Reading-aid labels: the text of a label in each display mode and language, the
// lines a block draws, and labels following the view tree's display modes.
#include "core/i18n/l10n.h"
#include "core/i18n/locale_controller.h"
#include "core/labels/label_modes.h"
#include "core/labels/label_text.h"
#include "core/labels/ruby_text_block.h"
#include "l10n/catalogue_texts.h"

#include <QtTest>

using namespace Qt::StringLiterals;

Q_DECLARE_METATYPE(RubyMode)

namespace {

constexpr Label kTwoLines{u"新しい\n動画", u"あたらしい", u"あたらしい どうが", u"New video", u"lblNewVideo"};
constexpr Label kExtraReading{u"色", u"いろ\nおまけ", u"いろ", u"Color", u"lblColor"};
constexpr Label kKanaLine{u"メモ\n色", u"メモ\nいろ", u"メモ いろ", u"", u"lblNotes"};
constexpr Label kNoEnglish{u"録画", u"ろくが", u"ろくが", u"", u"lblRecording"};

// A table whose label text is empty, as an unfinished one could be.
class EmptyNextTable : public AppLocalizationsZh
{
public:
    QString lblNext() const override { return QString(); }
};

QStringList lines(const RubyLayout &layout)
{
    QStringList out;
    for (const RubyLayout::Line &l : layout.lines)
        out << l.reading + u'|' + l.text;
    return out;
}

QList<AppLocaleTag> japaneseDevice()
{
    return {AppLocaleTag::parse(u"ja-JP")};
}

} // namespace

class TstLabels : public QObject
{
    Q_OBJECT
private slots:
    void layoutOfALabel_data();
    void layoutOfALabel();
    void readingIsSmallerAndAbove();
    void labelText_data();
    void labelText();
    void lookupAnswersExactlyTheLabelIds();
    void blockFollowsTheInterfaceLanguage();
    void adultModeShowsKanjiOnly();
    void modeChangesRedrawEveryLabelAtOnce();
    void storedModeNames();
};

void TstLabels::layoutOfALabel_data()
{
    QTest::addColumn<Label>("label");
    QTest::addColumn<RubyMode>("mode");
    QTest::addColumn<bool>("japanese");
    QTest::addColumn<bool>("ruby");
    QTest::addColumn<QStringList>("expected"); // "reading|text" per line
    QTest::newRow("kanji with reading") << Labels::lblDelete << RubyMode::kanjiWithRuby << true << true
                                        << QStringList{u"さくじょ|削除"_s};
    QTest::newRow("kana label gets no ruby") << Labels::lblList << RubyMode::kanjiWithRuby << true << false
                                             << QStringList{u"|リスト"_s};
    QTest::newRow("hiragana wording") << Labels::lblRename << RubyMode::hiraganaOnly << true << false
                                      << QStringList{u"|なまえかえる"_s};
    QTest::newRow("kanji only") << Labels::lblRename << RubyMode::kanjiOnly << true << false
                                << QStringList{u"|名前変更"_s};
    QTest::newRow("english") << Labels::lblMirror << RubyMode::english << true << false << QStringList{u"|Flip"_s};
    QTest::newRow("english missing gives kanji") << kNoEnglish << RubyMode::english << true << false
                                                 << QStringList{u"|録画"_s};
    QTest::newRow("second line without reading") << kTwoLines << RubyMode::kanjiWithRuby << true << true
                                                 << QStringList{u"あたらしい|新しい"_s, u"|動画"_s};
    QTest::newRow("extra reading lines ignored") << kExtraReading << RubyMode::kanjiWithRuby << true << true
                                                 << QStringList{u"いろ|色"_s};
    QTest::newRow("kana line in a kanji label") << kKanaLine << RubyMode::kanjiWithRuby << true << true
                                                << QStringList{u"|メモ"_s, u"いろ|色"_s};
    QTest::newRow("two lines kanji only") << kTwoLines << RubyMode::kanjiOnly << true << false
                                          << QStringList{u"|新しい"_s, u"|動画"_s};
    QTest::newRow("other language ignores the mode") << Labels::lblDelete << RubyMode::kanjiWithRuby << false
                                                     << false << QStringList{u"|Löschen"_s};
}

void TstLabels::layoutOfALabel()
{
    QFETCH(Label, label);
    QFETCH(RubyMode, mode);
    QFETCH(bool, japanese);
    QFETCH(bool, ruby);
    QFETCH(QStringList, expected);
    const RubyLayout layout = layoutLabel(label, mode, japanese, u"Löschen"_s, std::nullopt);
    QCOMPARE(layout.ruby, ruby);
    QCOMPARE(lines(layout), expected);
}

void TstLabels::readingIsSmallerAndAbove()
{
    MemoryAppLocaleStore store(u"ja"_s);
    LocaleController controller(store);
    controller.restore().waitForFinished();
    QTRY_COMPARE(controller.state().resolved.tag, u"ja"_s);
    QWidget root;
    installLocalizations(&root, &controller);

    // No style: the 14 pt default and a 7.7 pt reading.
    RubyTextBlock plain(Labels::lblDelete, RubyMode::kanjiWithRuby, std::nullopt, &root);
    QCOMPARE(plain.textFont().pointSizeF(), 14.0);
    QCOMPARE(plain.readingFont().pointSizeF(), 7.7);
    const auto placed = plain.placements();
    QCOMPARE(placed.size(), 1);
    QVERIFY(!placed[0].reading.isEmpty());
    QVERIFY(placed[0].reading.bottom() <= placed[0].text.top());
    QVERIFY(placed[0].reading.height() < placed[0].text.height());
    QVERIFY(plain.sizeHint().height() >= qRound(placed[0].text.bottom()));

    RubyTextBlock styled(kTwoLines, RubyMode::kanjiWithRuby, LabelTextStyle{20.0, QFont::Bold, Qt::red}, &root);
    QCOMPARE(styled.readingFont().pointSizeF(), 11.0);
    QCOMPARE(styled.textFont().weight(), QFont::Bold);
    const auto two = styled.placements();
    QCOMPARE(two.size(), 2);
    QVERIFY(two[1].reading.isEmpty());
    QVERIFY(two[0].text.bottom() <= two[1].text.top());

    // The style's colour reaches the glyphs.
    styled.resize(styled.sizeHint());
    QImage image(styled.size(), QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    styled.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    bool red = false;
    for (int y = 0; y < image.height() && !red; ++y)
        for (int x = 0; x < image.width() && !red; ++x)
            red = image.pixelColor(x, y).red() > 200 && image.pixelColor(x, y).alpha() > 200;
    QVERIFY(red);
}

void TstLabels::labelText_data()
{
    QTest::addColumn<QString>("locale");
    QTest::addColumn<bool>("withCatalogue");
    QTest::addColumn<Label>("label");
    QTest::addColumn<RubyMode>("mode");
    QTest::addColumn<QString>("expected");
    QTest::newRow("english catalogue") << "en" << true << Labels::lblBookmark << RubyMode::kanjiWithRuby
                                       << u"Faves"_s;
    QTest::newRow("german catalogue") << "de" << true << Labels::lblNext << RubyMode::kanjiOnly
                                      << AppLocalizationsDe().lblNext();
    QTest::newRow("japanese by mode, hiragana") << "ja" << true << Labels::lblDelete << RubyMode::hiraganaOnly
                                                << u"けす"_s;
    QTest::newRow("japanese by mode, english") << "ja" << true << Labels::lblDelete << RubyMode::english
                                               << u"Delete"_s;
    QTest::newRow("japanese kanji, not the catalogue") << "ja-JP" << true << Labels::lblSettings
                                                       << RubyMode::kanjiWithRuby << u"設定"_s;
    QTest::newRow("japanese without a catalogue") << "ja" << false << Labels::lblRename << RubyMode::hiraganaOnly
                                                  << u"なまえかえる"_s;
    QTest::newRow("no catalogue gives english") << "fr" << false << Labels::lblBookmark << RubyMode::kanjiOnly
                                                << u"Faves"_s;
    QTest::newRow("no catalogue, no english") << "fr" << false << kNoEnglish << RubyMode::kanjiOnly << u"録画"_s;
    QTest::newRow("unknown id gives english") << "de" << true << kTwoLines << RubyMode::kanjiOnly << u"New video"_s;
    QTest::newRow("empty catalogue text gives english") << "zh-empty" << true << Labels::lblNext
                                                        << RubyMode::kanjiOnly << u"Next"_s;
}

void TstLabels::labelText()
{
    QFETCH(QString, locale);
    QFETCH(bool, withCatalogue);
    QFETCH(Label, label);
    QFETCH(RubyMode, mode);
    QFETCH(QString, expected);
    std::unique_ptr<AppLocalizations> table;
    if (locale == u"zh-empty") {
        table = std::make_unique<EmptyNextTable>();
        locale = u"zh"_s;
    } else {
        table = lookupAppLocalizations(AppLocaleTag::parse(locale));
    }
    QCOMPARE(resolveLabelText(withCatalogue ? table.get() : nullptr, AppLocaleTag::parse(locale), label, mode),
             expected);
}

void TstLabels::lookupAnswersExactlyTheLabelIds()
{
    const AppLocalizationsIt it;
    const QMap<QString, QString> texts = catalogue_texts::templates(it);
    QStringList answered;
    for (auto t = texts.cbegin(); t != texts.cend(); ++t) {
        const std::optional<QString> found = lookupLabel(&it, t.key());
        if (found) {
            answered << t.key();
            QCOMPARE(*found, t.value());
        }
    }
    QStringList lbl = texts.keys().filter(QRegularExpression(u"^lbl"_s));
    QCOMPARE(answered, lbl);
    QCOMPARE(answered.size(), 72);
    for (const QString &other : {u"lblplay"_s, u"lblPlay "_s, u""_s, u"lbl"_s, u"untitled"_s})
        QVERIFY2(!lookupLabel(&it, other), qPrintable(other));
    QVERIFY(!lookupLabel(nullptr, u"lblPlay"));
}

void TstLabels::blockFollowsTheInterfaceLanguage()
{
    MemoryAppLocaleStore store;
    LocaleController controller(store, japaneseDevice);
    QWidget root;
    installLocalizations(&root, &controller);
    RubyTextBlock block(Labels::lblDelete, RubyMode::kanjiWithRuby, std::nullopt, &root);
    QCOMPARE(lines(block.rubyLayout()), QStringList{u"さくじょ|削除"_s});
    controller.apply(u"de"_s);
    QTRY_COMPARE(lines(block.rubyLayout()), QStringList{u"|"_s + AppLocalizationsDe().lblDelete()});
    controller.apply(u"ja"_s);
    QTRY_COMPARE(lines(block.rubyLayout()), QStringList{u"さくじょ|削除"_s});
}

void TstLabels::adultModeShowsKanjiOnly()
{
    MemoryAppLocaleStore store;
    LocaleController controller(store, japaneseDevice);
    RubyModeState rubyMode;
    AdultModeState adultMode;
    rubyMode.set(RubyMode::hiraganaOnly);
    adultMode.set(true);
    QWidget root;
    installLocalizations(&root, &controller);
    installLabelModes(&root, &rubyMode, &adultMode);

    RubyLabel label(Labels::lblRename, std::nullopt, &root);
    QCOMPARE(label.mode(), RubyMode::kanjiOnly);
    QCOMPARE(lines(label.rubyLayout()), QStringList{u"|名前変更"_s});
    // The plain-text rule itself uses the mode it is given.
    QCOMPARE(resolveLabelText(&label, Labels::lblRename, rubyMode.value()), u"なまえかえる"_s);
}

void TstLabels::modeChangesRedrawEveryLabelAtOnce()
{
    MemoryAppLocaleStore store;
    LocaleController controller(store, japaneseDevice);
    RubyModeState rubyMode;
    AdultModeState adultMode;
    QWidget root;
    installLocalizations(&root, &controller);
    installLabelModes(&root, &rubyMode, &adultMode);

    const QList<Label> kinds{Labels::lblDelete, Labels::lblRename, Labels::lblMirror, Labels::lblList,
                             Labels::lblToday};
    QList<RubyLabel *> labels;
    auto *panel = new QWidget(&root);
    for (const Label &k : kinds)
        labels << new RubyLabel(k, std::nullopt, panel);
    // One made before it had a parent binds when it joins the tree.
    auto *late = new RubyLabel(Labels::lblSave);
    late->setParent(panel);
    labels << late;

    const auto shows = [&](RubyMode expected) {
        for (RubyLabel *l : labels) {
            if (l->mode() != expected || lines(l->rubyLayout()).join(u'\n').isEmpty())
                return false;
            const QString text = l->rubyLayout().lines.last().text;
            if (text != l->label().resolve(expected))
                return false;
        }
        return true;
    };
    QVERIFY(shows(RubyMode::kanjiWithRuby));
    rubyMode.set(RubyMode::hiraganaOnly);
    QVERIFY(shows(RubyMode::hiraganaOnly));
    adultMode.set(true);
    QVERIFY(shows(RubyMode::kanjiOnly));
    rubyMode.set(RubyMode::english); // adult mode still rules
    QVERIFY(shows(RubyMode::kanjiOnly));
    adultMode.set(false);
    QVERIFY(shows(RubyMode::english));
}

void TstLabels::storedModeNames()
{
    for (RubyMode m : {RubyMode::kanjiWithRuby, RubyMode::kanjiOnly, RubyMode::hiraganaOnly, RubyMode::english})
        QCOMPARE(rubyModeFromName(rubyModeName(m)), std::optional<RubyMode>(m));
    QCOMPARE(rubyModeName(RubyMode::hiraganaOnly), u"hiraganaOnly"_s);
    QVERIFY(!rubyModeFromName(u"HiraganaOnly"));
}

QTEST_MAIN(TstLabels)
#include "tst_labels.moc"
