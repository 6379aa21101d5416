/*
 * Turns a JSON description of windows and widgets, with a picture of the same screen, into text
 * lines that each name one visible flaw. lookRulesFor gathers the catalogue texts first and leaves
 * the place lists, the fixed English texts and the line prefix to its caller; lookFindings then
 * takes the finished rules. It goes window by window and widget by widget: geometry first, then,
 * for texts that show, language, room, contrast and symbols, and last the overlaps between the
 * texts of one window. The helpers keep no state between calls.
 */
#include "look_checks.h"

#include "l10n/catalogue_texts.h"

#include <QColor>
#include <QFile>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>

namespace {

// About one line of body text.
constexpr int kLineHeight = 16;

QRect rectOf(const QJsonValue &v)
{
    // A missing value turns into an empty object and so into a null rectangle, which the callers
    // recognise with isEmpty(). A single missing number reads as 0.
    const QJsonObject o = v.toObject();
    if (o.isEmpty())
        return {};
    return QRect(o.value(QStringLiteral("x")).toInt(), o.value(QStringLiteral("y")).toInt(),
                 o.value(QStringLiteral("w")).toInt(), o.value(QStringLiteral("h")).toInt());
}

// The patterns are searched for anywhere in the path, so a pattern that must match the whole path
// needs its own anchors. An empty list matches nothing.
bool anyMatch(const QList<QRegularExpression> &places, const QString &path)
{
    return std::any_of(places.begin(), places.end(), [&](const QRegularExpression &re) { return re.match(path).hasMatch(); });
}

// A text without its symbols and the spaces around them: "⏱ Start" reads "Start".
QString words(const QString &text)
{
    QString out;
    // Goes by whole code points, because emoji take two QChars and would be missed one half at a
    // time.
    for (uint u : text.toUcs4()) {
        const char32_t c = char32_t(u);
        // U+FE0F is the invisible selector that asks for the emoji form of the sign before it.
        // Left in, it would keep the remaining text from equalling a catalogue text.
        if (!isPictograph(c) && c != 0xFE0F)
            out += QString::fromUcs4(&c, 1);
    }
    // Trims the ends only: a symbol between two words leaves both of its spaces.
    return out.trimmed();
}

// Two letters are the least that counts as language: "5 x" has one and is passed over, "OK" has
// two.
bool hasLetters(const QString &text)
{
    int letters = 0;
    for (QChar c : text)
        letters += c.isLetter() ? 1 : 0;
    return letters >= 2;
}

// One finding stays on one line, so line breaks in the text are written out as \n. The four values
// go into a single arg() call, which keeps a "%1" inside a widget's text from being taken for a
// placeholder.
QString line(const LookRules &rules, const QJsonObject &w, const QString &what)
{
    QString text = w.value(QStringLiteral("text")).toString();
    text.replace(u'\n', QStringLiteral("\\n"));
    return QStringLiteral("%1 | %2 | \"%3\" | %4").arg(rules.where, w.value(QStringLiteral("path")).toString(), text, what);
}

// This table's own text, for a text a widget shows in English.
bool ownText(const LookRules &rules, const QString &text)
{
    if (rules.fixedEnglish.contains(text))
        return true;
    // A text identical to the English one passes only when this table really has it under the same
    // key and that key is listed in sameAsEnglish. Being identical alone is not enough, or a
    // forgotten translation would go unnoticed.
    for (const QString &key : rules.englishKeys.value(text)) {
        if (rules.ownTexts.value(key) == text && rules.sameAsEnglish.contains(key))
            return true;
    }
    // Another key's translation that reads the same as an English text.
    for (auto it = rules.ownTexts.begin(); it != rules.ownTexts.end(); ++it)
        if (it.value() == text && !rules.englishKeys.value(text).contains(it.key()))
            return true;
    return false;
}

// Tells a text that was cut from one whose catalogue wording ends in "…" anyway. An empty ending
// is skipped, since every text ends with the empty string and nothing would count as cut.
bool elidedHere(const LookRules &rules, const QString &text)
{
    if (!text.endsWith(u'…'))
        return false;
    return std::none_of(rules.ownEllipsisEndings.begin(), rules.ownEllipsisEndings.end(),
                        [&](const QString &e) { return !e.isEmpty() && text.endsWith(e); });
}

bool isOwnCatalogueText(const LookRules &rules, const QString &text)
{
    // A template with placeholders is recognised by what stands before its first "{", if that is
    // at least two characters long. "▶ {title}" thus accepts any text starting with "▶ ", while
    // "{count} ▶" has no beginning to compare and accepts only itself.
    for (const QString &own : rules.ownTexts)
        if (own == text || (own.contains(u'{') && !text.isEmpty() && own.section(u'{', 0, 0).size() > 1
                            && text.startsWith(own.section(u'{', 0, 0))))
            return true;
    return false;
}

bool isAncestorPath(const QString &a, const QString &b)
{
    // The added slash keeps siblings apart: "a/b" is an ancestor of "a/b/c" but not of "a/bc", nor
    // of itself.
    return b.startsWith(a + u'/');
}

double luminance(const QColor &c)
{
    // Undoes the screen's gamma curve first, because the weights below hold for linear light.
    // Black gives 0 and white 1.
    const auto channel = [](double v) {
        v /= 255.0;
        return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel(c.red()) + 0.7152 * channel(c.green()) + 0.0722 * channel(c.blue());
}

} // namespace

bool isPictograph(char32_t c)
{
    // Both ends of each range belong to it. The ellipsis U+2026 and the bullet U+2022 lie below
    // the first range, so ordinary punctuation is no symbol.
    return (c >= 0x2190 && c <= 0x21FF)     // arrows
           || (c >= 0x2300 && c <= 0x23FF)  // technical signs (⏱, ⌫)
           || (c >= 0x25A0 && c <= 0x25FF)  // geometric shapes (●, ▶)
           || (c >= 0x2600 && c <= 0x27BF)  // symbols and dingbats (⚙, ✕, ✓)
           || (c >= 0x2B00 && c <= 0x2BFF)  // more arrows and shapes
           || (c >= 0x1F000 && c <= 0x1FAFF); // emoji
}

double contrastRatio(const QColor &a, const QColor &b)
{
    // The lighter colour goes on top, so the order of the arguments does not matter. Black on
    // white gives 1.05 / 0.05 = 21, equal colours give 1.
    const double la = luminance(a), lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

double textContrast(const QImage &screen, const QRect &box)
{
    // Clipped to the picture, as pixels outside it cannot be read. The returned 21, here and
    // below, means "not judged": it is the best possible ratio and so never leads to a finding.
    const QRect r = box & screen.rect();
    if (r.width() < 2 || r.height() < 2)
        return 21;
    // The background: the most frequent colour, in bins of 16 levels a channel so
    // that a flat colour with a little noise gathers in one.
    const auto binOf = [](QRgb p) { return ((qRed(p) >> 4) << 8) | ((qGreen(p) >> 4) << 4) | (qBlue(p) >> 4); };
    // Each bin holds its number of pixels and the sums of their channels, from which the true
    // average colour is worked out later. The key packs three 4-bit levels: red 0x2F, green 0x80
    // and blue 0xFF give 0x28F.
    QHash<int, std::pair<int, std::array<qint64, 3>>> bins;
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x) {
            const QRgb p = screen.pixel(x, y);
            auto &bin = bins[binOf(p)];
            ++bin.first;
            bin.second[0] += qRed(p);
            bin.second[1] += qGreen(p);
            bin.second[2] += qBlue(p);
        }
    // The box has at least 2x2 pixels here, so there is a first bin to start from.
    auto background = bins.cbegin();
    for (auto it = bins.cbegin(); it != bins.cend(); ++it)
        if (it->first > background->first)
            background = it;
    const int backgroundBin = background.key();
    // The average of the bin rather than its corner, which could be up to 15 levels off in a
    // channel and would shift the ratio.
    const QColor bg(int(background->second[0] / background->first), int(background->second[1] / background->first),
                    int(background->second[2] / background->first));
    // The ink: the most contrasting colour that covers a real share of the box
    // (1 %), or of what is not background (a fifth) where the text covers little
    // of its box. Anti-aliased strokes spread one ink over many shades, so the
    // share is counted from the most contrasting pixel down, not per shade. A box
    // with too little besides its background (a text drawn elsewhere than
    // measured) is not judged.
    const int total = r.width() * r.height();
    QList<double> contrasts;
    // Exactly the pixels outside the background's bin are added below, so the list never has to
    // grow.
    contrasts.reserve(total - background->first);
    // Keeps the ratio per exact colour: a text repeats few shades over many pixels, and each ratio
    // costs several pow() calls.
    QHash<QRgb, double> known;
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x) {
            const QRgb p = screen.pixel(x, y);
            // Shades that fall into the background's bin count as background, even where they
            // differ a little from its average.
            if (binOf(p) == backgroundBin)
                continue;
            auto it = known.constFind(p);
            if (it == known.cend())
                it = known.insert(p, contrastRatio(bg, QColor(p)));
            contrasts << *it;
        }
    if (contrasts.isEmpty() || contrasts.size() * 100 < total)
        return 21;
    // A box of 100x20 has 2000 pixels. With 300 of them not background, the share is min(20, 60) =
    // 20; with 50 it is min(20, 10) = 10. Boxes under 100 pixels would come to 0, hence the lower
    // bound of 1.
    const qsizetype share = std::max<qsizetype>(1, std::min<qsizetype>(total / 100, contrasts.size() / 5));
    // Puts the share-th highest ratio at index share - 1 without sorting the rest. A few stray
    // pixels of strong contrast therefore cannot make a faint text pass.
    std::nth_element(contrasts.begin(), contrasts.begin() + (share - 1), contrasts.end(), std::greater<>());
    return contrasts.at(share - 1);
}

LookRules lookRulesFor(const QString &tag, const QString &sameAsEnglishFile)
{
    LookRules rules;
    rules.english = tag == QLatin1String("en");
    const QMap<QString, QString> english = catalogue_texts::templates(*catalogue_texts::table(QStringLiteral("en")));
    // Templates with a placeholder are left out, because a shown text has its values filled in and
    // would not equal them. Several keys may share one English text, so every key is kept.
    for (auto it = english.begin(); it != english.end(); ++it)
        if (!it.value().contains(u'{'))
            rules.englishKeys[it.value()] << it.key();
    rules.ownTexts = catalogue_texts::templates(*catalogue_texts::table(tag));
    QFile file(sameAsEnglishFile);
    // The file maps a table's tag to an object whose member names are the allowed keys; the values
    // are not read. If it cannot be opened, no key is allowed to stay English.
    if (file.open(QIODevice::ReadOnly)) {
        const QJsonObject allowed = QJsonDocument::fromJson(file.readAll()).object().value(tag).toObject();
        for (auto it = allowed.begin(); it != allowed.end(); ++it)
            rules.sameAsEnglish.insert(it.key());
    }
    // Keeps what follows the last placeholder: "Loading {name} now…" gives " now…". Without a
    // placeholder lastIndexOf() is -1, so mid(0) keeps the whole text.
    for (const QString &text : std::as_const(rules.ownTexts))
        if (text.endsWith(u'…'))
            rules.ownEllipsisEndings << text.mid(text.lastIndexOf(u'}') + 1);
    return rules;
}

QStringList lookFindings(const QJsonObject &look, const QImage &screen, const LookRules &rules)
{
    QStringList out;
    const QJsonArray windows = look.value(QStringLiteral("windows")).toArray();
    // The largest window is the program's own; the others (dialogs, menus) lie over it.
    qsizetype main = -1;
    // Starts below zero so that even a window without a box, of area 0, can become the main one.
    // Of equally large windows the first is taken.
    qint64 largest = -1;
    for (qsizetype i = 0; i < windows.size(); ++i) {
        const QRect r = rectOf(windows.at(i).toObject().value(QStringLiteral("box")));
        if (qint64(r.width()) * r.height() > largest) {
            largest = qint64(r.width()) * r.height();
            main = i;
        }
    }
    // The boxes of all windows but the main one; a text of the main window whose centre lies in
    // one of them is not judged as a text.
    QList<QRect> above;
    for (qsizetype i = 0; i < windows.size(); ++i)
        if (i != main)
            above << rectOf(windows.at(i).toObject().value(QStringLiteral("box")));
    const QRect screenRect = screen.rect();

    for (qsizetype i = 0; i < windows.size(); ++i) {
        const QJsonObject window = windows.at(i).toObject();
        const QRect windowBox = rectOf(window.value(QStringLiteral("box")));
        // Without a picture the screen's size is unknown, and this check is left out.
        if (!screenRect.isEmpty() && !screenRect.contains(windowBox))
            out << QStringLiteral("%1 | %2 | \"\" | the window reaches past the screen: %3,%4 %5x%6")
                       .arg(rules.where, window.value(QStringLiteral("path")).toString())
                       .arg(windowBox.x())
                       .arg(windowBox.y())
                       .arg(windowBox.width())
                       .arg(windowBox.height());
        // Widgets already reported as cut. Their descendants are cut along with them and are not
        // reported again, which relies on a parent being listed before its children.
        QStringList cutPaths;
        QList<QJsonObject> shownTexts;
        for (const QJsonValue &v : window.value(QStringLiteral("widgets")).toArray()) {
            const QJsonObject w = v.toObject();
            const QString path = w.value(QStringLiteral("path")).toString();
            const QRect boxOnScreen = rectOf(w.value(QStringLiteral("box")));
            const QString text = w.value(QStringLiteral("text")).toString();
            // A QAction has no separate text box, so its own box stands in for one below. It is
            // not judged for being cut off or for contrast.
            const bool isAction = w.value(QStringLiteral("class")).toString() == QLatin1String("QAction");

            // (c) past the window, or cut off by a parent (scrolled content runs on downwards).
            // A labelled icon button draws its body shrunk or bounced on purpose; its
            // fit is judged by how far it shrinks.
            const bool kitButtonBody = path.contains(QLatin1String("LabeledIconButton")) || path.contains(QLatin1String("TapBounce"));
            if (!isAction && !boxOnScreen.isEmpty() && !kitButtonBody
                && std::none_of(cutPaths.begin(), cutPaths.end(), [&](const QString &c) { return isAncestorPath(c, path); })) {
                const QJsonObject cut = w.value(QStringLiteral("cut")).toObject();
                // At most one of the two reasons is reported, the window's edge before the
                // parent's cut. A cut downwards counts only where the content does not scroll, a
                // cut across always.
                QString what;
                // Scrolled content runs on past the window; what it shows is its viewport's part.
                if (!windowBox.contains(boxOnScreen) && i == main && !w.value(QStringLiteral("inScroll")).toBool())
                    what = QStringLiteral("reaches past the window's edge: %1,%2 %3x%4 in %5x%6")
                               .arg(boxOnScreen.x() - windowBox.x())
                               .arg(boxOnScreen.y() - windowBox.y())
                               .arg(boxOnScreen.width())
                               .arg(boxOnScreen.height())
                               .arg(windowBox.width())
                               .arg(windowBox.height());
                else if (!cut.isEmpty()
                         && (cut.value(QStringLiteral("across")).toBool()
                             || (cut.value(QStringLiteral("down")).toBool() && !cut.value(QStringLiteral("scrolls")).toBool())))
                    what = QStringLiteral("cut off %1 by %2")
                               .arg(cut.value(QStringLiteral("across")).toBool() ? QStringLiteral("across") : QStringLiteral("downwards"),
                                    cut.value(QStringLiteral("by")).toString());
                if (!what.isEmpty()) {
                    out << line(rules, w, what);
                    cutPaths << path;
                }
            }

            // (f) a plain check box where a switch belongs.
            if (w.value(QStringLiteral("checkBox")).toBool() && !w.value(QStringLiteral("switch")).toBool()
                && !anyMatch(rules.checkBoxPlaces, path))
                out << line(rules, w, QStringLiteral("a plain check box, not a switch"));

            // (g) a control another widget lies over: a press there reaches the other.
            if (const QString under = w.value(QStringLiteral("hiddenUnder")).toString(); !under.isEmpty())
                out << line(rules, w, QStringLiteral("hidden under %1").arg(under));
            // (h) a text painted over the picture: under another widget, or over a control.
            if (const QJsonArray over = w.value(QStringLiteral("coveredBy")).toArray(); !over.isEmpty())
                out << line(rules, w, QStringLiteral("drawn under %1").arg(over.first().toString()));
            if (const QJsonArray under = w.value(QStringLiteral("overControls")).toArray(); !under.isEmpty())
                out << line(rules, w, QStringLiteral("lies over the control %1").arg(under.first().toString()));

            // The checks from here on are about texts. Those above also hold for a widget that has
            // none.
            if (text.isEmpty())
                continue;
            const QRect textBox = isAction ? boxOnScreen : rectOf(w.value(QStringLiteral("textBox")));
            const bool underAnother = i == main && std::any_of(above.begin(), above.end(), [&](const QRect &r) {
                                          return r.contains(textBox.center());
                                      });
            // A text nobody can see now is not judged, nor compared with the others for overlaps.
            if (w.value(QStringLiteral("covered")).toBool() || underAnother || rectOf(w.value(QStringLiteral("visible"))).isEmpty())
                continue;
            shownTexts << w;

            // (a) English in another language's interface.
            if (!rules.english) {
                // A text of several lines is looked up whole and then line by line, as the
                // catalogue may hold it in either form.
                QStringList parts = text.split(u'\n');
                if (parts.size() > 1)
                    parts.prepend(text);
                for (const QString &part : std::as_const(parts)) {
                    const QString bare = words(part);
                    // Looked up as shown and without symbols, so "⏱ Start" is found under "Start".
                    // If either form is a proper text of this table, there is no finding.
                    if (hasLetters(bare) && (rules.englishKeys.contains(part) || rules.englishKeys.contains(bare))
                        && !ownText(rules, part) && !ownText(rules, bare)) {
                        out << line(rules, w, QStringLiteral("English text (%1)").arg(rules.englishKeys.value(rules.englishKeys.contains(part) ? part : bare).join(u',')));
                        // One finding per widget is enough; otherwise the whole text and its lines
                        // could each report the same flaw.
                        break;
                    }
                }
            }

            // (b) a text larger than its box, squeezed by its layout, or cut with an ellipsis.
            const QString whole = w.value(QStringLiteral("fullText")).toString();
            // The branches exclude each other, so a text gets one finding about room at most. An
            // ellipsis comes first, because a text already cut may well fit its box.
            if (elidedHere(rules, text) && !anyMatch(rules.ellipsisPlaces, path)) {
                out << line(rules, w, QStringLiteral("cut short with an ellipsis"));
            } else if (text.endsWith(u'…') && anyMatch(rules.firstWordPlaces, path)
                       && !text.chopped(1).startsWith(whole.section(u' ', 0, 0, QString::SectionSkipEmpty))) {
                // With the full text "Slow Waltz", "Slow W…" still holds the first word and
                // passes, while "Slo…" is reported. Without a fullText the first word is empty and
                // nothing is reported.
                out << line(rules, w, QStringLiteral("cut within its first word (of \"%1\")").arg(whole));
            } else if (w.contains(QStringLiteral("fitScale"))) {
                const double scale = w.value(QStringLiteral("fitScale")).toDouble();
                // A scale of exactly 0.8 still passes; 0.75 is reported as "shrunk to 75 %".
                if (scale < 0.8)
                    out << line(rules, w, QStringLiteral("shrunk to %1 %").arg(qRound(scale * 100)));
            } else if (w.contains(QStringLiteral("need"))) {
                const QRect need = rectOf(w.value(QStringLiteral("need")));
                // One pixel is allowed for rounding: in a box 100 wide, a need of 101 passes and
                // 102 is reported. The squeeze below is looked at only when the text fits its box.
                if (need.width() > boxOnScreen.width() + 1 || need.height() > boxOnScreen.height() + 1)
                    out << line(rules, w, QStringLiteral("larger than its box: needs %1x%2, given %3x%4%5")
                                              .arg(need.width())
                                              .arg(need.height())
                                              .arg(boxOnScreen.width())
                                              .arg(boxOnScreen.height())
                                              .arg((w.value(QStringLiteral("align")).toInt() & Qt::AlignHCenter)
                                                       && need.width() > boxOnScreen.width() + 1
                                                       ? QStringLiteral(", cut at both ends")
                                                       : QString()));
                else if (const QJsonObject squeeze = w.value(QStringLiteral("squeezed")).toObject(); !squeeze.isEmpty())
                    out << line(rules, w, QStringLiteral("squeezed %1 by %2: it needs %3x%4, given %5x%6")
                                              .arg(squeeze.value(QStringLiteral("across")).toBool() ? QStringLiteral("across") : QStringLiteral("down"),
                                                   squeeze.value(QStringLiteral("by")).toString())
                                              .arg(rectOf(squeeze.value(QStringLiteral("least"))).width())
                                              .arg(rectOf(squeeze.value(QStringLiteral("least"))).height())
                                              .arg(rectOf(squeeze.value(QStringLiteral("given"))).width())
                                              .arg(rectOf(squeeze.value(QStringLiteral("given"))).height()));
            }

            // (d) a faint text. A text scrolled or cut down to a sliver (less than a
            // line of it shows) is read where it shows whole, not judged by its tips.
            const QRect seen = textBox & rectOf(w.value(QStringLiteral("visible")));
            // Disabled controls may be faint. A text 40 high must show at least 16 of it to be
            // judged, one 12 high must show whole.
            if (!isAction && w.value(QStringLiteral("enabled")).toBool() && !screen.isNull() && hasLetters(words(text))
                && seen.height() >= std::min(textBox.height(), kLineHeight)) {
                const double ratio = textContrast(screen, seen);
                if (ratio < 3)
                    out << line(rules, w, QStringLiteral("contrast %1:1").arg(ratio, 0, 'f', 2));
            }

            // (f) a symbol where an icon belongs.
            const QList<uint> cps = text.toUcs4();
            // Only the first symbol of a text is looked for, so several of them still make one
            // finding.
            const auto symbol = std::find_if(cps.begin(), cps.end(), [](uint c) { return isPictograph(char32_t(c)); });
            if (symbol != cps.end() && !anyMatch(rules.symbolPlaces, path) && !isOwnCatalogueText(rules, text)) {
                const char32_t c = char32_t(*symbol);
                // The code is padded to four hex digits, as in U+2715; longer ones such as U+1F600
                // stay whole.
                out << line(rules, w, QStringLiteral("the symbol %1 (U+%2) where an icon belongs")
                                          .arg(QString::fromUcs4(&c, 1))
                                          .arg(uint(c), 4, 16, QLatin1Char('0')));
            }
        }

        // (e) texts over each other.
        for (qsizetype a = 0; a < shownTexts.size(); ++a)
            for (qsizetype b = a + 1; b < shownTexts.size(); ++b) {
                const QString pa = shownTexts[a].value(QStringLiteral("path")).toString();
                const QString pb = shownTexts[b].value(QStringLiteral("path")).toString();
                // Nested widgets share their area by nature, so only widgets outside each other
                // are compared. The list belongs to one window, which keeps a dialog's texts from
                // being held against those of the window beneath it.
                if (isAncestorPath(pa, pb) || isAncestorPath(pb, pa))
                    continue;
                // Only what shows of each: a row scrolled half out of its viewport
                // is cut there, not drawn over the bar above it.
                const auto seenText = [](const QJsonObject &w) {
                    return rectOf(w.value(QStringLiteral("textBox"))) & rectOf(w.value(QStringLiteral("visible")));
                };
                const QRect overlap = seenText(shownTexts[a]) & seenText(shownTexts[b]);
                // Both sides must reach 3 pixels, so boxes that merely touch or share a thin edge,
                // such as 200x2, are not reported.
                if (overlap.width() >= 3 && overlap.height() >= 3)
                    out << line(rules, shownTexts[a], QStringLiteral("lies over \"%1\" (%2), %3x%4 px")
                                                        .arg(shownTexts[b].value(QStringLiteral("text")).toString(), pb)
                                                        .arg(overlap.width())
                                                        .arg(overlap.height()));
            }
    }
    return out;
}
