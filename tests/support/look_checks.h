#pragma once

// How a screen looks to a person, judged from the program's description of its
// visible widgets (the test hook's "look") and a picture of the screen: texts in
// another language, texts without room, widgets past their window or parent,
// faint texts, texts over each other, symbols where icons belong, plain check
// boxes where switches belong, controls out of reach under another widget, texts
// painted over the picture that lie under a widget or over a control. One line
// per finding.

#include <QColor>
#include <QImage>
#include <QJsonObject>
#include <QMap>
#include <QRegularExpression>
#include <QSet>
#include <QString>
#include <QStringList>

struct LookRules
{
    QString where;                       // "screen | table | size", the start of every line
    bool english = false;                // the English table: nothing to compare against
    QMap<QString, QStringList> englishKeys; // an English catalogue text -> its keys
    QMap<QString, QString> ownTexts;     // key -> this table's text
    QSet<QString> sameAsEnglish;         // keys this table may leave as in English
    QSet<QString> fixedEnglish;          // texts shown in English in every table
    QStringList ownEllipsisEndings;      // endings of this table's texts that end in "…"
    QList<QRegularExpression> ellipsisPlaces; // widget paths that cut their text with "…"
    QList<QRegularExpression> firstWordPlaces; // of those, the ones that keep at least their first word whole
    QList<QRegularExpression> symbolPlaces;   // widget paths whose texts carry symbols
    QList<QRegularExpression> checkBoxPlaces; // widget paths where a plain check box belongs
};

// Per table: the English catalogue's texts, this table's, and what it leaves English.
LookRules lookRulesFor(const QString &tag, const QString &sameAsEnglishFile);

// A letter-free symbol of the kind an icon should draw (emoji, dingbat,
// geometric or arrow sign).
bool isPictograph(char32_t c);

// WCAG's ratio of two colours' relative luminances, 1..21.
double contrastRatio(const QColor &a, const QColor &b);

// The contrast of a text on screen: its box's most frequent colour against the
// colour that differs most from it while covering a real share of the box.
double textContrast(const QImage &screen, const QRect &box);

QStringList lookFindings(const QJsonObject &look, const QImage &screen, const LookRules &rules);
