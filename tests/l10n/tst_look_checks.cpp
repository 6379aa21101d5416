// The look sweep's rules on hand-made descriptions of a screen: what a person
// sees there, and what only the description's boxes suggest.
#include "look_checks.h"

#include <QJsonArray>
#include <QtTest>

namespace {

QJsonObject box(const QRect &r)
{
    return {{QStringLiteral("x"), r.x()}, {QStringLiteral("y"), r.y()}, {QStringLiteral("w"), r.width()}, {QStringLiteral("h"), r.height()}};
}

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
    void overlap_data();
    void overlap();
    void namesKeepTheirFirstWord_data();
    void namesKeepTheirFirstWord();
};

void LookChecksTest::overlap_data()
{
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
    const QStringList findings = lookFindings(screen, QImage(), rules);
    QCOMPARE(findings.filter(QStringLiteral("lies over")).size(), found ? 1 : 0);
}

// A title may be cut with an ellipsis, but a family must still read its first word.
void LookChecksTest::namesKeepTheirFirstWord_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<QString>("whole");
    QTest::addColumn<bool>("found");
    const QString title = QStringLiteral("Window/Bar/ElidedLabel#headerTitle");
    QTest::newRow("whole") << title << QStringLiteral("Entraînement") << QStringLiteral("Entraînement") << false;
    QTest::newRow("cut within the only word") << title << QStringLiteral("Entr…") << QStringLiteral("Entraînement") << true;
    QTest::newRow("cut after the first word") << title << QStringLiteral("Sans…") << QStringLiteral("Sans dossier") << false;
    QTest::newRow("cut within the first of two") << title << QStringLiteral("San…") << QStringLiteral("Sans dossier") << true;
    QTest::newRow("a name without spaces, cut") << title << QStringLiteral("れ…") << QStringLiteral("れんしゅう") << true;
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
    rules.ellipsisPlaces = {QRegularExpression(QStringLiteral("#headerTitle$")), QRegularExpression(QStringLiteral("#placeChip$"))};
    rules.firstWordPlaces = {QRegularExpression(QStringLiteral("#headerTitle$"))};
    QJsonObject title = label(path, shown, QRect(10, 10, 200, 30), QRect(10, 10, 200, 30));
    title.insert(QStringLiteral("fullText"), whole);
    const QStringList findings = lookFindings(screenOf({title}), QImage(), rules);
    QCOMPARE(findings.filter(QStringLiteral("cut within its first word")).size(), found ? 1 : 0);
    QCOMPARE(findings.size(), found ? 1 : 0);
}

QTEST_GUILESS_MAIN(LookChecksTest)
#include "tst_look_checks.moc"
