// Builds the message catalogue from the family files (data/<family>.json).
//
//   palvo_l10n_gen [--out DIR] FILE.json...
//
// --out DIR  writes app_localizations.h, app_localizations_keys.h and one
//            app_localizations_<lang>.cpp per table into DIR.
// Every table needs its own text for every key; only the traditional Chinese
// table may leave a key out and answer with the simplified text. A key marked
// "counted" (its {1} is a count) needs its singular beside it (singularKey).
// Each fault is printed on its own line naming the family, key and language;
// any fault makes the exit status 1 and nothing is written.

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QRegularExpression>
#include <QSet>
#include <QTextStream>

#include <cstdio>
#include <set>

namespace {

struct Table
{
    QString lang;      // data member name
    QString className; // AppLocalizations + suffix
    QString fileSuffix;
    // When a whole count n takes the singular form of a counted text (the
    // language's "one" plural category); empty for a language without one.
    QString oneWhen;
};

const QList<Table> kTables = {
    {QStringLiteral("en"), QStringLiteral("AppLocalizationsEn"), QStringLiteral("en"), QStringLiteral("n == 1")},
    {QStringLiteral("de"), QStringLiteral("AppLocalizationsDe"), QStringLiteral("de"), QStringLiteral("n == 1")},
    {QStringLiteral("es"), QStringLiteral("AppLocalizationsEs"), QStringLiteral("es"), QStringLiteral("n == 1")},
    {QStringLiteral("fr"), QStringLiteral("AppLocalizationsFr"), QStringLiteral("fr"), QStringLiteral("n == 0 || n == 1")},
    {QStringLiteral("it"), QStringLiteral("AppLocalizationsIt"), QStringLiteral("it"), QStringLiteral("n == 1")},
    {QStringLiteral("ja"), QStringLiteral("AppLocalizationsJa"), QStringLiteral("ja"), QString()},
    {QStringLiteral("ko"), QStringLiteral("AppLocalizationsKo"), QStringLiteral("ko"), QString()},
    {QStringLiteral("nl"), QStringLiteral("AppLocalizationsNl"), QStringLiteral("nl"), QStringLiteral("n == 1")},
    // The table's Portuguese is Portugal's, where zero is plural.
    {QStringLiteral("pt"), QStringLiteral("AppLocalizationsPt"), QStringLiteral("pt"), QStringLiteral("n == 1")},
    {QStringLiteral("zh"), QStringLiteral("AppLocalizationsZh"), QStringLiteral("zh"), QString()},
    {QStringLiteral("zh-Hant"), QStringLiteral("AppLocalizationsZhHant"), QStringLiteral("zh_hant"), QString()},
};

const QString kHant = QStringLiteral("zh-Hant");

// Names the generated classes use themselves, plus the C++ keywords a key could
// plausibly collide with.
const QSet<QString> kReservedNames = {
    QStringLiteral("of"),       QStringLiteral("delete"),   QStringLiteral("new"),
    QStringLiteral("default"),  QStringLiteral("register"), QStringLiteral("private"),
    QStringLiteral("public"),   QStringLiteral("protected"), QStringLiteral("class"),
    QStringLiteral("template"), QStringLiteral("this"),     QStringLiteral("operator"),
    QStringLiteral("switch"),   QStringLiteral("case"),     QStringLiteral("return"),
    QStringLiteral("auto"),     QStringLiteral("const"),    QStringLiteral("export"),
    QStringLiteral("signals"),  QStringLiteral("slots"),    QStringLiteral("emit"),
};

struct Entry
{
    QString family;
    QString file;
    QString key;
    int args = 0;
    bool counted = false; // {1} is a count: the key has a singular sibling (singularKey)
    QMap<QString, QString> texts;            // language -> text, as written
    QMap<QString, QSet<int>> allowUnused;    // language -> argument numbers it may drop
};

// A text split into literal pieces and argument numbers, in order.
struct Piece
{
    QString literal;
    int arg = 0;        // the argument number
    bool isArg = false;
};

QList<Piece> splitText(const QString &text)
{
    static const QRegularExpression placeholder(QStringLiteral("\\{(\\d+)\\}"));
    QList<Piece> pieces;
    qsizetype at = 0;
    for (auto it = placeholder.globalMatch(text); it.hasNext();) {
        const auto m = it.next();
        if (m.capturedStart() > at)
            pieces.append({text.mid(at, m.capturedStart() - at), 0, false});
        pieces.append({QString(), m.captured(1).toInt(), true});
        at = m.capturedEnd();
    }
    if (at < text.size())
        pieces.append({text.mid(at), 0, false});
    return pieces;
}

class Faults
{
public:
    void add(const QString &where, const QString &what) { m_lines.append(where + QStringLiteral(": ") + what); }
    void add(const Entry &e, const QString &lang, const QString &what)
    {
        add(QStringLiteral("family \"%1\", key \"%2\", language \"%3\"").arg(e.family, e.key, lang), what);
    }
    bool any() const { return !m_lines.isEmpty(); }
    void print() const
    {
        for (const QString &l : m_lines)
            std::fprintf(stderr, "l10n: error: %s\n", qPrintable(l));
    }

private:
    QStringList m_lines;
};

// The key of a counted text's singular form: "ph27" -> "ph27one", "shareIntakeBody" -> "shareIntakeBodyOne".
QString singularKey(const QString &key)
{
    return key + (key.back().isDigit() ? QStringLiteral("one") : QStringLiteral("One"));
}

bool isIdentifier(const QString &key)
{
    static const QRegularExpression id(QStringLiteral("^[A-Za-z][A-Za-z0-9]*$"));
    return id.match(key).hasMatch();
}

QString languageList()
{
    QStringList l;
    for (const Table &t : kTables)
        l << t.lang;
    return l.join(QStringLiteral(", "));
}

bool knownLanguage(const QString &lang)
{
    for (const Table &t : kTables)
        if (t.lang == lang)
            return true;
    return false;
}

void readFile(const QString &path, QList<Entry> &entries, Faults &faults)
{
    QFile f(path);
    const QString fileName = QFileInfo(path).fileName();
    if (!f.open(QIODevice::ReadOnly)) {
        faults.add(QStringLiteral("file \"%1\"").arg(fileName), QStringLiteral("cannot be read"));
        return;
    }
    QJsonParseError err;
    const QJsonDocument doc = QJsonDocument::fromJson(f.readAll(), &err);
    if (err.error != QJsonParseError::NoError || !doc.isObject()) {
        faults.add(QStringLiteral("file \"%1\"").arg(fileName),
                   QStringLiteral("not a JSON object (%1 at offset %2)").arg(err.errorString()).arg(err.offset));
        return;
    }
    const QJsonObject root = doc.object();
    const QString family = root.value(QStringLiteral("family")).toString();
    if (family.isEmpty()) {
        faults.add(QStringLiteral("file \"%1\"").arg(fileName), QStringLiteral("no \"family\" name"));
        return;
    }
    const QJsonValue list = root.value(QStringLiteral("entries"));
    if (!list.isArray()) {
        faults.add(QStringLiteral("family \"%1\"").arg(family), QStringLiteral("no \"entries\" array"));
        return;
    }
    int index = 0;
    for (const QJsonValue &v : list.toArray()) {
        ++index;
        const QJsonObject o = v.toObject();
        Entry e;
        e.family = family;
        e.file = fileName;
        e.key = o.value(QStringLiteral("key")).toString();
        if (e.key.isEmpty()) {
            faults.add(QStringLiteral("family \"%1\", entry %2").arg(family).arg(index), QStringLiteral("no key"));
            continue;
        }
        const QString where = QStringLiteral("family \"%1\", key \"%2\"").arg(family, e.key);
        if (!isIdentifier(e.key) || kReservedNames.contains(e.key)) {
            faults.add(where, QStringLiteral("the key is not a usable member name"));
            continue;
        }
        const QJsonValue args = o.value(QStringLiteral("args"));
        if (!args.isDouble() || args.toDouble() != args.toInt() || args.toInt() < 0 || args.toInt() > 3) {
            faults.add(where, QStringLiteral("\"args\" must be a whole number from 0 to 3"));
            continue;
        }
        e.args = args.toInt();
        const QJsonValue counted = o.value(QStringLiteral("counted"));
        if (!counted.isUndefined() && (!counted.isBool() || (counted.toBool() && e.args < 1))) {
            faults.add(where, QStringLiteral("\"counted\" must be true or false, and true only with an argument {1}"));
            continue;
        }
        e.counted = counted.toBool();
        for (auto it = o.begin(); it != o.end(); ++it) {
            const QString name = it.key();
            if (name == QLatin1String("key") || name == QLatin1String("args") || name == QLatin1String("counted"))
                continue;
            if (name == QLatin1String("allowUnused")) {
                const QJsonObject allow = it.value().toObject();
                for (auto a = allow.begin(); a != allow.end(); ++a) {
                    if (!knownLanguage(a.key())) {
                        faults.add(e, a.key(), QStringLiteral("\"allowUnused\" names an unknown language"));
                        continue;
                    }
                    for (const QJsonValue &n : a.value().toArray()) {
                        if (n.toInt() < 1 || n.toInt() > e.args)
                            faults.add(e, a.key(),
                                       QStringLiteral("\"allowUnused\" names argument %1, which the key does not have")
                                           .arg(n.toInt()));
                        else
                            e.allowUnused[a.key()].insert(n.toInt());
                    }
                }
                continue;
            }
            if (!knownLanguage(name)) {
                faults.add(e, name, QStringLiteral("unknown language member (known: %1)").arg(languageList()));
                continue;
            }
            if (!it.value().isString()) {
                faults.add(e, name, QStringLiteral("the text is not a string"));
                continue;
            }
            e.texts.insert(name, it.value().toString());
        }
        entries.append(e);
    }
}

void checkEntry(const Entry &e, Faults &faults)
{
    if (!e.texts.contains(QStringLiteral("en")))
        faults.add(e, QStringLiteral("en"), QStringLiteral("the key is missing from the English table"));
    for (const Table &t : kTables) {
        const auto it = e.texts.constFind(t.lang);
        if (it == e.texts.cend()) {
            // The traditional table inherits the simplified text.
            if (t.lang == kHant || t.lang == QLatin1String("en"))
                continue;
            faults.add(e, t.lang, QStringLiteral("the key is missing from this table"));
            continue;
        }
        const QString &text = *it;
        if (text.isEmpty()) {
            faults.add(e, t.lang,
                       t.lang == QLatin1String("en") ? QStringLiteral("the English text is empty")
                                                     : QStringLiteral("the text is empty"));
            continue;
        }
        QSet<int> used;
        for (const Piece &p : splitText(text)) {
            if (p.isArg) {
                if (p.arg < 1 || p.arg > e.args)
                    faults.add(e, t.lang,
                               p.arg < 1 ? QStringLiteral("{%1} is not an argument (they count from {1})").arg(p.arg)
                                         : QStringLiteral("{%1} is above the argument count %2").arg(p.arg).arg(e.args));
                used.insert(p.arg);
            }
        }
        for (int n = 1; n <= e.args; ++n)
            if (!used.contains(n) && !e.allowUnused.value(t.lang).contains(n))
                faults.add(e, t.lang, QStringLiteral("argument {%1} is never used").arg(n));
    }
}

// A C++ string literal for QStringLiteral: ASCII as is, everything else as
// universal character names so the output does not depend on the source charset.
QString cppLiteral(const QString &text)
{
    QString out = QStringLiteral("u\"");
    const QList<uint> codes = text.toUcs4();
    for (uint c : codes) {
        switch (c) {
        case '\\': out += QStringLiteral("\\\\"); break;
        case '"': out += QStringLiteral("\\\""); break;
        case '\n': out += QStringLiteral("\\n"); break;
        case '\t': out += QStringLiteral("\\t"); break;
        case '?': out += QStringLiteral("\\?"); break; // no trigraphs
        default:
            if (c >= 0x20 && c < 0x7f)
                out += QChar(c);
            else if (c <= 0xffff)
                out += QStringLiteral("\\u%1").arg(c, 4, 16, QLatin1Char('0'));
            else
                out += QStringLiteral("\\U%1").arg(c, 8, 16, QLatin1Char('0'));
        }
    }
    return out + QLatin1Char('"');
}

QString signature(const Entry &e, bool withNames)
{
    QStringList params;
    for (int n = 1; n <= e.args; ++n)
        params << (withNames ? QStringLiteral("const QString &a%1").arg(n) : QStringLiteral("const QString &"));
    return e.key + QLatin1Char('(') + params.join(QStringLiteral(", ")) + QStringLiteral(") const");
}

// The body of a member: the text itself, or plain concatenation of its pieces.
QString body(const Entry &e, const QString &text)
{
    QString unused;
    QStringList parts;
    for (const Piece &p : splitText(text))
        parts << (p.isArg ? QStringLiteral("a%1").arg(p.arg)
                        : QStringLiteral("QStringLiteral(%1)").arg(cppLiteral(p.literal)));
    for (int n = 1; n <= e.args; ++n)
        if (!text.contains(QStringLiteral("{%1}").arg(n)))
            unused += QStringLiteral("Q_UNUSED(a%1);\n    ").arg(n); // a permitted drop
    if (parts.size() == 1 && !parts.first().startsWith(QLatin1Char('a')))
        return unused + QStringLiteral("return %1;").arg(parts.first());
    // A lone argument still goes through QString so the result is a copy.
    return unused + QStringLiteral("return QString(%1);").arg(parts.join(QStringLiteral(" % ")));
}

// The text a table uses for an entry: its own, or the traditional table's
// inherited simplified one.
QString textFor(const Entry &e, const QString &lang)
{
    if (lang == kHant && !e.texts.contains(lang))
        return e.texts.value(QStringLiteral("zh"));
    return e.texts.value(lang);
}

bool writeIfChanged(const QString &path, const QString &content)
{
    const QByteArray bytes = content.toUtf8();
    QFile existing(path);
    if (existing.open(QIODevice::ReadOnly) && existing.readAll() == bytes)
        return true;
    existing.close();
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    return f.write(bytes) == bytes.size();
}

const char *kBanner = "// Generated by palvo_l10n_gen from app/l10n/data/*.json. Do not edit.\n";

// The English text on one comment line, so a call site's meaning shows in an editor.
QString commentText(const QString &text)
{
    QString line = text;
    line.replace(QLatin1Char('\\'), QLatin1Char('/')); // a trailing backslash would join the next line
    line.replace(QLatin1Char('\r'), QString());
    line.replace(QLatin1Char('\n'), QStringLiteral("\\n"));
    return line;
}

QString header(const QList<Entry> &entries)
{
    QString h;
    QTextStream s(&h);
    s << kBanner
      << "#pragma once\n\n"
         "#include \"l10n/locale_tag.h\"\n\n"
         "#include <QString>\n\n"
         "#include <memory>\n\n"
         "// The message catalogue: one member per key. A table holds no state; members\n"
         "// with arguments join fixed pieces and the arguments as given.\n"
         "class AppLocalizations\n{\npublic:\n"
         "    virtual ~AppLocalizations() = default;\n\n"
         "    // Whether a whole count takes the singular of a counted text (the key\n"
         "    // ending in \"one\" or \"One\") rather than the plural (the key without it).\n"
         "    virtual bool pluralIsOne(qint64 n) const = 0;\n";
    QString family;
    for (const Entry &e : entries) {
        if (e.family != family) {
            family = e.family;
            s << "\n    // " << family << "\n";
        }
        s << "    // " << commentText(e.texts.value(QStringLiteral("en"))) << "\n";
        s << "    virtual QString " << signature(e, false) << " = 0;\n";
    }
    s << "\nprotected:\n    AppLocalizations() = default;\n};\n";

    for (const Table &t : kTables) {
        const bool hant = t.lang == kHant;
        const bool zh = t.lang == QLatin1String("zh");
        s << "\nclass " << t.className << (zh ? "" : " final") << " : public "
          << (hant ? "AppLocalizationsZh" : "AppLocalizations") << "\n{\npublic:\n";
        if (!hant) // the traditional table counts as the simplified one does
            s << "    bool pluralIsOne(qint64" << (t.oneWhen.isEmpty() ? QString() : QStringLiteral(" n"))
              << ") const override { return " << (t.oneWhen.isEmpty() ? QStringLiteral("false") : t.oneWhen)
              << "; }\n";
        for (const Entry &e : entries) {
            if (hant && textFor(e, kHant) == textFor(e, QStringLiteral("zh")))
                continue;
            s << "    QString " << signature(e, true) << " override;\n";
        }
        s << "};\n";
        if (zh)
            s << "\n// Simplified script, tagged: every member answers as AppLocalizationsZh.\n"
                 "class AppLocalizationsZhHans final : public AppLocalizationsZh\n{\n};\n";
    }
    s << "\n// The table for a locale. Throws UnsupportedLocaleError for a language\n"
         "// without a table (the delegate never asks for one).\n"
         "std::unique_ptr<AppLocalizations> lookupAppLocalizations(const AppLocaleTag &locale);\n\n"
         "// Builds the table for the application's locale.\n"
         "class AppLocalizationsDelegate\n{\npublic:\n"
         "    static bool isSupported(const AppLocaleTag &locale);\n"
         "    static std::unique_ptr<AppLocalizations> load(const AppLocaleTag &locale) { return lookupAppLocalizations(locale); }\n"
         "    static constexpr bool shouldReload() { return false; }\n};\n";
    return h;
}

// An X-macro over every key, for code that must visit all members (tests,
// benchmarks): X(key, argumentCount, englishLiteral).
QString keysHeader(const QList<Entry> &entries)
{
    QString h;
    QTextStream s(&h);
    s << kBanner << "#pragma once\n\n#define PALVO_L10N_KEY_COUNT " << entries.size()
      << "\n\n#define PALVO_L10N_KEYS(X) \\\n";
    for (const Entry &e : entries)
        s << "    X(" << e.key << ", " << e.args << ", " << cppLiteral(e.texts.value(QStringLiteral("en")))
          << ") \\\n";
    s << "\n// Every counted text: X(pluralKey, singularKey, argumentCount); {1} is the count.\n"
         "#define PALVO_L10N_COUNTED(X) \\\n";
    for (const Entry &e : entries)
        if (e.counted)
            s << "    X(" << e.key << ", " << singularKey(e.key) << ", " << e.args << ") \\\n";
    s << "\n";
    return h;
}

QString source(const Table &t, const QList<Entry> &entries)
{
    QString c;
    QTextStream s(&c);
    s << kBanner << "#include \"l10n/generated/app_localizations.h\"\n\n#include <QStringBuilder>\n";
    const bool hant = t.lang == kHant;
    for (const Entry &e : entries) {
        const QString text = textFor(e, t.lang);
        if (hant && text == textFor(e, QStringLiteral("zh")))
            continue;
        s << "\nQString " << t.className << "::" << signature(e, true) << "\n{\n    " << body(e, text) << "\n}\n";
    }
    if (t.lang == QLatin1String("en")) {
        // The lookup lives with the English table, the one every build has.
        QStringList supported;
        for (const Table &x : kTables)
            if (x.lang != kHant)
                supported << QStringLiteral("u\"%1\"").arg(x.lang);
        s << "\nnamespace {\nconst char16_t *const kSupported[] = {" << supported.join(QStringLiteral(", "))
          << "};\n}\n\n"
             "bool AppLocalizationsDelegate::isSupported(const AppLocaleTag &locale)\n{\n"
             "    const QString language = locale.canonical().language;\n"
             "    for (const char16_t *code : kSupported)\n"
             "        if (language == QStringView(code))\n"
             "            return true;\n"
             "    return false;\n}\n\n"
             "std::unique_ptr<AppLocalizations> lookupAppLocalizations(const AppLocaleTag &locale)\n{\n"
             "    const AppLocaleTag tag = locale.canonical();\n"
             "    if (tag.language == u\"zh\") {\n"
             "        if (tag.script == u\"Hans\")\n"
             "            return std::make_unique<AppLocalizationsZhHans>();\n"
             "        if (tag.script == u\"Hant\")\n"
             "            return std::make_unique<AppLocalizationsZhHant>();\n"
             "        return std::make_unique<AppLocalizationsZh>();\n"
             "    }\n";
        for (const Table &x : kTables) {
            if (x.lang == kHant || x.lang == QLatin1String("zh"))
                continue;
            s << "    if (tag.language == u\"" << x.lang << "\")\n        return std::make_unique<" << x.className
              << ">();\n";
        }
        s << "    throw UnsupportedLocaleError(locale);\n}\n";
    }
    return c;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QStringList args = app.arguments().mid(1);
    QString outDir;
    QStringList files;
    for (int i = 0; i < args.size(); ++i) {
        if (args[i] == QLatin1String("--out") && i + 1 < args.size())
            outDir = args[++i];
        else
            files << args[i];
    }
    files.sort(); // a stable member order whatever order the shell gives

    Faults faults;
    QList<Entry> entries;
    for (const QString &f : files)
        readFile(f, entries, faults);

    QMap<QString, const Entry *> seen;
    for (const Entry &e : entries) {
        if (const Entry *first = seen.value(e.key)) {
            faults.add(e, QStringLiteral("*"),
                       QStringLiteral("the key is defined twice (also in family \"%1\")").arg(first->family));
            continue;
        }
        seen.insert(e.key, &e);
        checkEntry(e, faults);
    }
    // A counted text comes in both forms, singular and plural, with the same arguments.
    for (const Entry &e : entries) {
        if (!e.counted)
            continue;
        const Entry *one = seen.value(singularKey(e.key));
        if (!one)
            faults.add(e, QStringLiteral("*"),
                       QStringLiteral("a counted text needs its singular \"%1\"").arg(singularKey(e.key)));
        else if (one->args != e.args || one->counted)
            faults.add(*one, QStringLiteral("*"),
                       QStringLiteral("the singular of \"%1\" takes the same arguments and is not counted itself").arg(e.key));
    }

    if (faults.any()) {
        faults.print();
        return 1;
    }
    if (outDir.isEmpty())
        return 0;

    QDir().mkpath(outDir);
    bool ok = writeIfChanged(outDir + QStringLiteral("/app_localizations.h"), header(entries))
              && writeIfChanged(outDir + QStringLiteral("/app_localizations_keys.h"), keysHeader(entries));
    for (const Table &t : kTables)
        ok = ok
             && writeIfChanged(outDir + QStringLiteral("/app_localizations_%1.cpp").arg(t.fileSuffix),
                               source(t, entries));
    if (!ok) {
        std::fprintf(stderr, "l10n: error: cannot write into %s\n", qPrintable(outDir));
        return 1;
    }
    return 0;
}
