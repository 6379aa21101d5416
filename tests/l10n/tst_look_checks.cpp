// The look sweep's rules on hand-made descriptions of a screen: what a person
// sees there, and what only the description's boxes suggest.
#include "look_checks.h"

#include "shell/look_description.h"

#include "core/widgets/modal_barrier.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QLabel>
#include <QPushButton>
#include <QPainter>
#include <QRadioButton>
#include <QVBoxLayout>
#include <QtTest>

namespace {

// Position and size, not corners, go into the object, so bottom edges are y + h. textBoxOf() reads
// the same four keys back.
QJsonObject box(const QRect &r)
{
    return {{QStringLiteral("x"), r.x()}, {QStringLiteral("y"), r.y()}, {QStringLiteral("w"), r.width()}, {QStringLiteral("h"), r.height()}};
}

// The text box doubles as the widget's box, while the visible part is given apart from it, so a
// case can describe a text that is partly cut off by its viewport.
QJsonObject label(const QString &path, const QString &text, const QRect &textBox, const QRect &visible)
{
    return {{QStringLiteral("class"), QStringLiteral("QLabel")},
            {QStringLiteral("path"), path},
            {QStringLiteral("box"), box(textBox)},
            {QStringLiteral("visible"), box(visible)},
            {QStringLiteral("text"), text},
            {QStringLiteral("textBox"), box(textBox)},
            {QStringLiteral("enabled"), true}};
}

// One window of 800x600 at the origin holds all the widgets in a flat list; which widget sits
// inside which is told only by their paths.
QJsonObject screenOf(const QJsonArray &widgets)
{
    return {{QStringLiteral("windows"),
             QJsonArray{QJsonObject{{QStringLiteral("path"), QStringLiteral("Window")},
                                    {QStringLiteral("box"), box(QRect(0, 0, 800, 600))},
                                    {QStringLiteral("widgets"), widgets}}}}};
}

} // namespace

class LookChecksTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Qt Test runs a slot once for each row of the slot with the same name plus _data. QFETCH
    // finds a column by its name, so a renamed column must be renamed in both.
    void overlap_data();
    void overlap();
    void namesKeepTheirFirstWord_data();
    void namesKeepTheirFirstWord();
    void textBoxesLieOnTheirWords();
    void contrast_data();
    void contrast();
    void contrastOfAPartlyShownText_data();
    void contrastOfAPartlyShownText();
    void aControlUnderAnotherWidgetIsOutOfReach_data();
    void aControlUnderAnotherWidgetIsOutOfReach();
};

void LookChecksTest::overlap_data()
{
    // The first two rows share one box, y 40 to 80, which cuts 10 px into the label at 10 to 50.
    // They differ only in the visible part: in the second it starts at 60, below the label, so
    // only a rule that looks at visible parts tells them apart.
    QTest::addColumn<QRect>("rowBox");
    QTest::addColumn<QRect>("rowVisible");
    QTest::addColumn<bool>("found");
    // A bar from y 0 to 60 with its label at 10..50; the list's viewport starts at 60.
    QTest::newRow("row drawn over the bar's label") << QRect(0, 40, 200, 40) << QRect(0, 40, 200, 40) << true;
    QTest::newRow("row scrolled half under the bar, cut by its viewport") << QRect(0, 40, 200, 40) << QRect(0, 60, 200, 20) << false;
    QTest::newRow("row below the bar") << QRect(0, 60, 200, 40) << QRect(0, 60, 200, 40) << false;
}

void LookChecksTest::overlap()
{
    QFETCH(QRect, rowBox);
    QFETCH(QRect, rowVisible);
    QFETCH(bool, found);
    LookRules rules;
    rules.english = true;
    rules.where = QStringLiteral("screen | en | 800x600");
    const QJsonObject screen = screenOf({label(QStringLiteral("Window/Bar/QLabel"), QStringLiteral("Back"), QRect(0, 10, 100, 40),
                                              QRect(0, 10, 100, 40)),
                                        label(QStringLiteral("Window/List/Viewport/QLabel"), QStringLiteral("Read the policy"),
                                              rowBox, rowVisible)});
    // The image is null because these rows differ in geometry alone. Exactly one finding is
    // wanted, so a pair reported once from each side would fail too.
    const QStringList findings = lookFindings(screen, QImage(), rules);
    QCOMPARE(findings.filter(QStringLiteral("lies over")).size(), found ? 1 : 0);
}

// A title may be cut with an ellipsis, but a family must still read its first word.
void LookChecksTest::namesKeepTheirFirstWord_data()
{
    // "shown" is the text on screen, with its ellipsis if it was cut; "whole" goes into the
    // description as fullText.
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<QString>("whole");
    QTest::addColumn<bool>("found");
    const QString title = QStringLiteral("Window/Bar/ElidedLabel#headerTitle");
    QTest::newRow("whole") << title << QStringLiteral("Entraînement") << QStringLiteral("Entraînement") << false;
    QTest::newRow("cut within the only word") << title << QStringLiteral("Entr…") << QStringLiteral("Entraînement") << true;
    // The ellipsis follows "Sans" directly, yet the word is complete, since the whole name has a
    // space at that point. In "San…" the next letter of the name still belongs to the word.
    QTest::newRow("cut after the first word") << title << QStringLiteral("Sans…") << QStringLiteral("Sans dossier") << false;
    QTest::newRow("cut within the first of two") << title << QStringLiteral("San…") << QStringLiteral("Sans dossier") << true;
    // A name without spaces is one single word, so a cut anywhere in it is a cut within the first
    // word.
    QTest::newRow("a name without spaces, cut") << title << QStringLiteral("れ…") << QStringLiteral("れんしゅう") << true;
    // The same cut as in the second row, but at a place that has no first-word rule.
    QTest::newRow("elsewhere an ellipsis may cut anywhere") << QStringLiteral("Window/Row/ElidedLabel#placeChip") << QStringLiteral("Entr…")
                                                            << QStringLiteral("Entraînement") << false;
}

void LookChecksTest::namesKeepTheirFirstWord()
{
    QFETCH(QString, path);
    QFETCH(QString, shown);
    QFETCH(QString, whole);
    QFETCH(bool, found);
    LookRules rules;
    rules.english = true;
    rules.where = QStringLiteral("library | fr | 800x600");
    // Both places may show an ellipsis, so the cut by itself is no finding at either. Only the
    // header title is held to its first word as well.
    rules.ellipsisPlaces = {QRegularExpression(QStringLiteral("#headerTitle$")), QRegularExpression(QStringLiteral("#placeChip$"))};
    rules.firstWordPlaces = {QRegularExpression(QStringLiteral("#headerTitle$"))};
    QJsonObject title = label(path, shown, QRect(10, 10, 200, 30), QRect(10, 10, 200, 30));
    // label() sets no fullText, so it is added here; without it the description would not tell
    // what was cut.
    title.insert(QStringLiteral("fullText"), whole);
    const QStringList findings = lookFindings(screenOf({title}), QImage(), rules);
    QCOMPARE(findings.filter(QStringLiteral("cut within its first word")).size(), found ? 1 : 0);
    // The unfiltered count makes sure that no other rule speaks up about the same title, for
    // instance about its ellipsis.
    QCOMPARE(findings.size(), found ? 1 : 0);
}

// Takes a new description at each call, so the window must already be on screen. The first widget
// whose path ends this way wins. With no match the result is an empty object, which textBoxOf()
// turns into a box of zero width, and the width checks on the wrapped labels then fail.
QJsonObject describedWidget(const QString &pathEnd)
{
    for (const QJsonValue &window : describeVisibleWindows().value(QStringLiteral("windows")).toArray())
        for (const QJsonValue &w : window.toObject().value(QStringLiteral("widgets")).toArray())
            if (w.toObject().value(QStringLiteral("path")).toString().endsWith(pathEnd))
                return w.toObject();
    return {};
}

QRect textBoxOf(const QJsonObject &described)
{
    const QJsonObject b = described.value(QStringLiteral("textBox")).toObject();
    return QRect(b.value(QStringLiteral("x")).toInt(), b.value(QStringLiteral("y")).toInt(), b.value(QStringLiteral("w")).toInt(),
                 b.value(QStringLiteral("h")).toInt());
}

// Where the hook says a text is drawn is where its words are: the sweep measures
// contrast and overlaps there.
void LookChecksTest::textBoxesLieOnTheirWords()
{
    // The window is on the stack and owns the labels and the button once the layout has taken them
    // in, so they go with it at the end of the test.
    QWidget window;
    auto *column = new QVBoxLayout(&window);
    auto *shortWrapped = new QLabel(QStringLiteral("Short words"));
    shortWrapped->setObjectName(QStringLiteral("short"));
    shortWrapped->setWordWrap(true);
    auto *longWrapped = new QLabel(QStringLiteral("A sentence long enough to run over two lines of this narrow window, and on."));
    longWrapped->setObjectName(QStringLiteral("long"));
    longWrapped->setWordWrap(true);
    auto *radio = new QRadioButton(QStringLiteral("Pendulum"));
    radio->setObjectName(QStringLiteral("radio"));
    for (QWidget *w : {static_cast<QWidget *>(shortWrapped), static_cast<QWidget *>(longWrapped), static_cast<QWidget *>(radio)})
        column->addWidget(w);
    window.resize(400, 200);
    window.show();
    // The boxes are read only after this wait, when the layout has given the widgets their final
    // places and widths.
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    // Descriptions are in global coordinates, so a widget's own rectangle must be moved there
    // before the two are compared.
    const auto global = [](QWidget *w) { return QRect(w->mapToGlobal(QPoint(0, 0)), w->size()); };
    // A wrapped label's lines: as wide as they run, not as its longest word nor its whole width.
    const QRect shortBox = textBoxOf(describedWidget(QStringLiteral("#short")));
    // The box may be up to 2 px wider than the words, to leave room for rounding: an advance of 70
    // accepts 70 to 72.
    const int advance = shortWrapped->fontMetrics().horizontalAdvance(shortWrapped->text());
    QVERIFY2(shortBox.width() >= advance && shortBox.width() <= advance + 2, qPrintable(QStringLiteral("%1 for %2").arg(shortBox.width()).arg(advance)));
    const QRect longBox = textBoxOf(describedWidget(QStringLiteral("#long")));
    QVERIFY2(longBox.width() > longWrapped->width() * 3 / 4, qPrintable(QStringLiteral("%1 of %2").arg(longBox.width()).arg(longWrapped->width())));
    // Being wide enough is not sufficient: the box must also lie within the label.
    QVERIFY(global(longWrapped).contains(longBox));
    // A radio button's words start beside its mark, at the left.
    const QRect radioBox = textBoxOf(describedWidget(QStringLiteral("#radio")));
    // The layout stretches the button across the window, so words taken as centred in it would
    // start far beyond these 40 px, which leave room for the mark and its gap.
    QVERIFY2(radioBox.left() < global(radio).left() + 40, qPrintable(QStringLiteral("from %1").arg(radioBox.left() - global(radio).left())));
}

void LookChecksTest::contrast_data()
{
    // The ink may be translucent; what is seen is then its blend with the white card, as worked
    // out in contrast().
    QTest::addColumn<QColor>("ink");
    QTest::addColumn<int>("pixels");
    QTest::addColumn<bool>("bold");
    QTest::addColumn<bool>("specks");
    QTest::addColumn<bool>("faint");
    // A help text's lead: thin letters over two lines, the second short, so the
    // box is mostly white and each shade of the anti-aliased ink covers little of it.
    QTest::newRow("thin ink at three quarters, about 5:1") << QColor::fromRgba(0xBF4A3A2A) << 14 << false << false << false;
    QTest::newRow("thin pale ink, under 2:1") << QColor(205, 200, 195) << 14 << false << false << true;
    // Grey 160 on white comes to about 2.6:1, on the faint side of the limit of 3 that contrast()
    // tests the measured value against.
    QTest::newRow("thin grey just under 3:1") << QColor(160, 160, 160) << 14 << false << false << true;
    QTest::newRow("large bold dark ink") << QColor(58, 46, 36) << 22 << true << false << false;
    // A dark line along the box's foot is not the pale text's ink.
    QTest::newRow("pale ink beside a few dark pixels") << QColor(205, 200, 195) << 14 << false << true << true;
}

// The screen a person sees, a wrapped label as the help dialog writes it on a
// white card, described by the hook's look and judged as the sweep judges it.
void LookChecksTest::contrast()
{
    QFETCH(QColor, ink);
    QFETCH(int, pixels);
    QFETCH(bool, bold);
    QFETCH(bool, specks);
    QFETCH(bool, faint);
    QWidget card;
    card.setObjectName(QStringLiteral("card"));
    // The selector names the card, so the white background is set on it alone and the label in it
    // gets no style of its own.
    card.setStyleSheet(QStringLiteral("#card { background: white; }"));
    auto *column = new QVBoxLayout(&card);
    column->setContentsMargins(22, 20, 22, 20);
    auto *lead = new QLabel;
    lead->setObjectName(QStringLiteral("lead"));
    lead->setTextFormat(Qt::RichText);
    lead->setWordWrap(true);
    // HexArgb keeps the alpha in the colour written to the markup, #bf4a3a2a for the first row.
    // The plain colour name would leave it out and make that ink opaque.
    lead->setText(QStringLiteral("<div style=\"font-size:%1px; font-weight:%2; color:%3; line-height:150%\">"
                                 "Le contenu du dossier choisi. Vous pouvez réorganiser les vidéos et en ajouter d'autres.</div>")
                      .arg(pixels)
                      .arg(bold ? 700 : 400)
                      .arg(ink.name(QColor::HexArgb)));
    column->addWidget(lead);
    // The stretch takes the spare height, so the label ends near its last line and the strip drawn
    // at its foot stays close to the text.
    column->addStretch();
    card.resize(560, 160);
    card.show();
    QVERIFY(QTest::qWaitForWindowExposed(&card));

    QJsonObject described;
    // The description is kept whole, because lookFindings() judges this same one further down; the
    // loop only picks the label out of it.
    const QJsonObject look = describeVisibleWindows();
    for (const QJsonValue &window : look.value(QStringLiteral("windows")).toArray())
        for (const QJsonValue &w : window.toObject().value(QStringLiteral("widgets")).toArray())
            if (w.toObject().value(QStringLiteral("path")).toString().endsWith(QLatin1String("#lead")))
                described = w.toObject();
    // Its text box runs along its lines, not only as wide as its longest word.
    const QJsonObject textBox = described.value(QStringLiteral("textBox")).toObject();
    QVERIFY2(textBox.value(QStringLiteral("w")).toInt() > lead->width() * 3 / 4, qPrintable(QJsonDocument(described).toJson()));

    // The image is laid out in global coordinates, so the boxes of the description can be used on
    // it unchanged. With the card at 100,50 it is 660x210 and the card fills its lower right part.
    const QPoint origin = card.mapToGlobal(QPoint(0, 0));
    QImage screen(origin.x() + card.width(), origin.y() + card.height(), QImage::Format_RGB32);
    screen.fill(Qt::black);
    {
        // The painter lives in a block of its own, so that it has finished with the image before
        // the checks read it.
        QPainter p(&screen);
        // On a scaled display the grab has more pixels than the card has units; scaling it to the
        // card's size makes it match the description again.
        p.drawImage(origin, card.grab().toImage().scaled(card.size()));
        // The strip is one pixel high and a sixth of the label wide, inside the label's box and
        // far darker than the ink. A measure that simply took the darkest pixel would call this
        // pale text readable.
        if (specks)
            p.fillRect(QRect(lead->mapToGlobal(QPoint(0, lead->height() - 2)), QSize(lead->width() / 6, 1)), QColor(40, 30, 20));
    }
    LookRules rules;
    rules.english = true;
    rules.where = QStringLiteral("help | en | 800x600");
    const QStringList found = lookFindings(look, screen, rules).filter(QStringLiteral("contrast"));
    QVERIFY2(found.size() == (faint ? 1 : 0), qPrintable(found.join(u'\n')));

    // Only a part of the lines, each shade of the ink there covering less than a
    // hundredth of it: the shades of one ink count together.
    const QRect part(lead->mapToGlobal(QPoint(0, 0)), QSize(lead->width() / 7, lead->height()));
    // The measure is called directly here, on a strip a seventh of the label wide: the margins
    // leave 516 of the card's 560 px, so about 73 px.
    const double measured = textContrast(screen, part);
    // Each channel is blended over white as 1 - alpha * (1 - channel). For the first row alpha is
    // about 0.75 and red 0.29, which gives 0.47, and the ratio to white drops to about 5:1. An
    // opaque ink comes out unchanged.
    const QColor seen = QColor::fromRgbF(1 - ink.alphaF() * (1 - ink.redF()), 1 - ink.alphaF() * (1 - ink.greenF()),
                                         1 - ink.alphaF() * (1 - ink.blueF()));
    const QString what = QStringLiteral("measured %1:1, the ink is %2:1").arg(measured).arg(contrastRatio(Qt::white, seen));
    // The dark strip starts at the label's left edge and is wider than this part, so it crosses
    // all of it; the row with the strip is judged only by the findings above.
    if (!specks)
        QVERIFY2((measured < 3) == faint, qPrintable(what));
    // Anti-aliasing only lightens an ink: a readable text measures near its colour.
    if (!faint)
        QVERIFY2(measured >= 0.8 * contrastRatio(Qt::white, seen), qPrintable(what));
}

void LookChecksTest::contrastOfAPartlyShownText_data()
{
    QTest::addColumn<int>("shown"); // how much of the three lines' 60 px shows above the viewport's edge
    QTest::addColumn<bool>("found");
    QTest::newRow("whole") << 60 << true;
    QTest::newRow("two of three lines") << 40 << true;
    // Only 4 of the 60 px show, less than the height of one line: too little of the letters to
    // judge their ink.
    QTest::newRow("the tips of the first line") << 4 << false;
}

// A pale text at the foot of a scrolled list: judged on what shows of it, unless
// only a sliver does.
void LookChecksTest::contrastOfAPartlyShownText()
{
    QFETCH(int, shown);
    QFETCH(bool, found);
    // No widget is shown here. Image and description are both made by hand and share one origin,
    // so the text box fits both.
    QImage screen(800, 600, QImage::Format_RGB32);
    screen.fill(Qt::white);
    const QRect textBox(20, 500, 400, 60);
    {
        QPainter p(&screen);
        QFont font = p.font();
        font.setPixelSize(16);
        p.setFont(font);
        // This ink has a ratio of about 1.7:1 to white, so it is faint wherever enough of it is
        // seen.
        p.setPen(QColor(205, 200, 195));
        // The whole text is painted for each row, also where the description says that little of
        // it shows. What changes between the rows is only the visible box.
        p.drawText(textBox, Qt::TextWordWrap, QStringLiteral("Videos filmed with the camera stay on this device only. They are never sent to the server, not even as a copy."));
    }
    LookRules rules;
    rules.english = true;
    rules.where = QStringLiteral("settings | en | 800x600");
    const QJsonObject look = screenOf({label(QStringLiteral("Window/List/Viewport/QLabel"), QStringLiteral("Videos filmed with the camera"),
                                            textBox, QRect(textBox.topLeft(), QSize(textBox.width(), shown)))});
    const QStringList contrast = lookFindings(look, screen, rules).filter(QStringLiteral("contrast"));
    QVERIFY2(contrast.size() == (found ? 1 : 0), qPrintable(contrast.join(u'\n')));
}

// A panel laid over a bar's Back leaves it on screen but out of reach; a dialog's
// barrier over everything does so on purpose.
void LookChecksTest::aControlUnderAnotherWidgetIsOutOfReach_data()
{
    QTest::addColumn<QRect>("panel"); // empty: none
    QTest::addColumn<bool>("modal");
    QTest::addColumn<bool>("found");
    QTest::newRow("a panel over the button") << QRect(0, 0, 200, 300) << false << true;
    // The button spans 10 to 90 across and 10 to 50 down, so its centre is at 50,30. This panel
    // covers 40 to 60 and 20 to 32: the centre is hidden while the edges stay free.
    QTest::newRow("a panel over its centre only") << QRect(40, 20, 20, 12) << false << true;
    // The panel starts at y 60, and the button ends at 50.
    QTest::newRow("a panel under the bar") << QRect(0, 60, 200, 240) << false << false;
    QTest::newRow("a dialog's barrier") << QRect() << true << false;
}

void LookChecksTest::aControlUnderAnotherWidgetIsOutOfReach()
{
    QFETCH(QRect, panel);
    QFETCH(bool, modal);
    QFETCH(bool, found);
    QWidget window;
    window.resize(400, 300);
    auto *back = new QPushButton(QStringLiteral("Back"), &window);
    back->setObjectName(QStringLiteral("back"));
    back->setGeometry(10, 10, 80, 40);
    if (!panel.isEmpty()) {
        // Siblings stack in the order they are made, so the panel must come after the button to
        // lie over it. It must also exist before the window is shown, since a child added later
        // would stay hidden until shown itself.
        auto *cover = new QWidget(&window);
        cover->setObjectName(QStringLiteral("panel"));
        cover->setGeometry(panel);
        // Without a filled background the plain widget would paint nothing, and the button would
        // still be seen through it.
        cover->setAutoFillBackground(true);
    }
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    if (modal) {
        auto *card = new QLabel(QStringLiteral("Sure?"));
        // The function centres a card of 100x40 in the size it is given: 400x300 puts its corner
        // at 150,130.
        new ModalBarrier(&window, card, [](QSize s) { return QRect(QPoint(s.width() / 2 - 50, s.height() / 2 - 20), QSize(100, 40)); }, true);
        // The description is taken only once the card is up; before that, the row could pass
        // without a barrier on screen.
        QTRY_VERIFY(card->isVisible());
    }
    LookRules rules;
    rules.english = true;
    rules.where = QStringLiteral("player | en | 400x300");
    const QStringList findings = lookFindings(describeVisibleWindows(), QImage(), rules).filter(QStringLiteral("hidden under"));
    QCOMPARE(findings.size(), found ? 1 : 0);
    // The message must name the button as the hidden one and end with the panel that covers it, so
    // a finding with the two swapped fails.
    if (found)
        QVERIFY2(findings.first().contains(QStringLiteral("QPushButton#back")) && findings.first().endsWith(QStringLiteral("#panel")),
                 qPrintable(findings.first()));
}

// The tests make real widgets, so they need the full application object that this macro creates.
QTEST_MAIN(LookChecksTest)
#include "tst_look_checks.moc"
