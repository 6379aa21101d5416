/*
 * Splits a locale tag into language, script and region, and normalises them for comparison with
 * the catalogue's codes. Parsing keeps the letter case as written, so code that matches on the
 * parts goes through canonical() first, as the generated lookup does.
 */
#include "l10n/locale_tag.h"

#include <QList>

namespace {

bool allLetters(QStringView s)
{
    for (QChar c : s)
        if (!((c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z')))
            return false;
    return true;
}

bool allDigits(QStringView s)
{
    for (QChar c : s)
        if (!(c >= u'0' && c <= u'9'))
            return false;
    return true;
}

struct Replacement
{
    const char16_t *from;
    const char16_t *to;
};

// ISO 639 and 3166 codes that were withdrawn in favour of another.
constexpr Replacement kLanguages[] = {{u"iw", u"he"}, {u"in", u"id"}, {u"ji", u"yi"}, {u"jw", u"jv"}, {u"mo", u"ro"}};
constexpr Replacement kRegions[] = {{u"BU", u"MM"}, {u"DD", u"DE"}, {u"FX", u"FR"},
                                    {u"TP", u"TL"}, {u"YD", u"YE"}, {u"ZR", u"CD"}};

// The match is case-sensitive, so callers fix the case first: lower for languages, upper for
// regions. A code not in the table comes back unchanged.
template<std::size_t N>
QString replaced(const QString &code, const Replacement (&table)[N])
{
    for (const Replacement &r : table)
        if (code == QStringView(r.from))
            return QString::fromUtf16(r.to);
    return code;
}

} // namespace

AppLocaleTag AppLocaleTag::parse(QStringView tag)
{
    AppLocaleTag out;
    QList<QStringView> parts;
    qsizetype start = 0;
    // Running one step past the last character closes the final part: "pt_BR" gives "pt" and "BR".
    // The size test must come first, so that tag[i] is not read out of range.
    for (qsizetype i = 0; i <= tag.size(); ++i) {
        if (i == tag.size() || tag[i] == u'-' || tag[i] == u'_') {
            parts.append(tag.mid(start, i - start));
            start = i + 1;
        }
    }
    if (parts.isEmpty() || parts[0].size() < 2 || parts[0].size() > 8 || !allLetters(parts[0]))
        return out;
    out.language = parts[0].toString();
    qsizetype i = 1;
    // The index advances only when a script is taken: "pt_BR" has "BR" tested as region at index
    // 1, "zh-Hant-CN" has "CN" tested at index 2.
    if (i < parts.size() && parts[i].size() == 4 && allLetters(parts[i]))
        out.script = parts[i++].toString();
    if (i < parts.size()
        && ((parts[i].size() == 2 && allLetters(parts[i])) || (parts[i].size() == 3 && allDigits(parts[i]))))
        out.region = parts[i].toString();
    return out;
}

AppLocaleTag AppLocaleTag::canonical() const
{
    AppLocaleTag out;
    out.language = replaced(language.toLower(), kLanguages);
    // "hANT" becomes "Hant", the spelling the generated lookup compares with.
    if (!script.isEmpty())
        out.script = script.left(1).toUpper() + script.mid(1).toLower();
    out.region = replaced(region.toUpper(), kRegions);
    return out;
}

QString AppLocaleTag::toString() const
{
    QString s = language;
    if (!script.isEmpty())
        s += u'-' + script;
    if (!region.isEmpty())
        s += u'-' + region;
    return s;
}

UnsupportedLocaleError::UnsupportedLocaleError(const AppLocaleTag &locale)
    : std::runtime_error(
          QStringLiteral("AppLocalizations.delegate failed to load unsupported locale \"%1\". "
                         "The catalogue generator made no table for this language. "
                         "Please report this fault together with the steps that lead to it.")
              .arg(locale.toString())
              .toStdString())
{
}
