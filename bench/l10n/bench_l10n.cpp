// Catalogue costs against plain Qt baselines in the same run:
// - building a table and reading every member vs reading as many static literals
//   (target: within 2x);
// - a three-argument member vs the same concatenation written by hand (2x);
// - retranslating 500 RubyLabels vs setting the same texts on 500 QLabels (3x).
#include "core/i18n/l10n.h"
#include "core/i18n/locale_controller.h"
#include "core/labels/ruby_text_block.h"
#include "l10n/app_localizations.h"
#include "l10n/generated/app_localizations_keys.h"

#include <QApplication>
#include <QLabel>

#include <benchmark/benchmark.h>

namespace {

// The hand-written concatenations and the catalogue members get these same arguments, so both
// sides join strings of equal length.
const QString kA = QStringLiteral("3");
const QString kB = QStringLiteral("12");
const QString kC = QStringLiteral(" (45%)");

// Calls a member through its pointer and fills in the sample arguments. The pointer's type picks
// the overload, so one macro body can read members with zero to three arguments; a member with
// four would not compile until an overload is added. It only refers to the table, which must
// outlive it.
struct Read
{
    const AppLocalizations &t;
    QString operator()(QString (AppLocalizations::*m)() const) const { return (t.*m)(); }
    QString operator()(QString (AppLocalizations::*m)(const QString &) const) const { return (t.*m)(kA); }
    QString operator()(QString (AppLocalizations::*m)(const QString &, const QString &) const) const
    {
        return (t.*m)(kA, kB);
    }
    QString operator()(QString (AppLocalizations::*m)(const QString &, const QString &, const QString &) const) const
    {
        return (t.*m)(kA, kB, kC);
    }
};

void BM_StaticLiterals(benchmark::State &state)
{
    for (auto _ : state) {
// PALVO_L10N_KEYS expands the macro it is given once per key. DoNotOptimize stops the compiler
// from dropping a string nobody uses.
#define PALVO_LITERAL(key, args, english) benchmark::DoNotOptimize(QStringLiteral(english));
        PALVO_L10N_KEYS(PALVO_LITERAL)
#undef PALVO_LITERAL
    }
    // Counting each key as an item makes the rate comparable with the benchmark below, which sets
    // the same count.
    state.SetItemsProcessed(state.iterations() * PALVO_L10N_KEY_COUNT);
}
BENCHMARK(BM_StaticLiterals);

// Only the tag is parsed ahead of the loop. Building the table, reading it and freeing it at the
// end of the iteration are all timed.
void BM_BuildTableAndReadAllMembers(benchmark::State &state)
{
    const AppLocaleTag german = AppLocaleTag::parse(u"de");
    for (auto _ : state) {
        const std::unique_ptr<AppLocalizations> table = lookupAppLocalizations(german);
        const Read read{*table};
#define PALVO_MEMBER(key, args, english) benchmark::DoNotOptimize(read(&AppLocalizations::key));
        PALVO_L10N_KEYS(PALVO_MEMBER)
#undef PALVO_MEMBER
    }
    state.SetItemsProcessed(state.iterations() * PALVO_L10N_KEY_COUNT);
}
BENCHMARK(BM_BuildTableAndReadAllMembers);

// The baseline a hand-written catalogue would have: literals, and the argument
// members joined by hand.
void BM_StaticLiteralsWithHandConcatenation(benchmark::State &state)
{
    for (auto _ : state) {
// The argument count picks the branch at compile time, so no test is left in the timed code. With
// two arguments the result is the English text followed by "3" and "12". The arguments go at the
// end, not where the real text places them, since only the cost of joining matters. Three or more
// arguments take the last branch.
#define PALVO_LITERAL(key, args, english)                                                      \
    if constexpr (args == 0)                                                                   \
        benchmark::DoNotOptimize(QStringLiteral(english));                                     \
    else if constexpr (args == 1)                                                              \
        benchmark::DoNotOptimize(QStringLiteral(english) + kA);                                \
    else if constexpr (args == 2)                                                              \
        benchmark::DoNotOptimize(QStringLiteral(english) + kA + kB);                           \
    else                                                                                       \
        benchmark::DoNotOptimize(QStringLiteral(english) + kA + kB + kC);
        PALVO_L10N_KEYS(PALVO_LITERAL)
#undef PALVO_LITERAL
    }
}
BENCHMARK(BM_StaticLiteralsWithHandConcatenation);

// The same without the members that take arguments, which must concatenate.
void BM_StaticLiteralsOfTextMembers(benchmark::State &state)
{
    for (auto _ : state) {
// A key with arguments expands to a branch that is discarded, so it adds no work to the loop.
#define PALVO_LITERAL(key, args, english) \
    if constexpr (args == 0)              \
        benchmark::DoNotOptimize(QStringLiteral(english));
        PALVO_L10N_KEYS(PALVO_LITERAL)
#undef PALVO_LITERAL
    }
}
BENCHMARK(BM_StaticLiteralsOfTextMembers);

void BM_BuildTableAndReadTextMembers(benchmark::State &state)
{
    const AppLocaleTag german = AppLocaleTag::parse(u"de");
    for (auto _ : state) {
        const std::unique_ptr<AppLocalizations> table = lookupAppLocalizations(german);
        const Read read{*table};
// This function is not a template, so the discarded branch must still compile for keys with
// arguments. It does because Read has overloads for them too.
#define PALVO_MEMBER(key, args, english) \
    if constexpr (args == 0)             \
        benchmark::DoNotOptimize(read(&AppLocalizations::key));
        PALVO_L10N_KEYS(PALVO_MEMBER)
#undef PALVO_MEMBER
    }
}
BENCHMARK(BM_BuildTableAndReadTextMembers);

// Builds "Receiving 3/12 (45%)".
void BM_HandWrittenConcatenation(benchmark::State &state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(QStringLiteral("Receiving ") + kA + QStringLiteral("/") + kB + kC);
}
BENCHMARK(BM_HandWrittenConcatenation);

void BM_ThreeArgumentMember(benchmark::State &state)
{
    // The table is made once, so only the member call and its joining are timed, unlike in the
    // table benchmarks above.
    const AppLocalizationsEn en;
    const AppLocalizations &table = en;
    for (auto _ : state)
        benchmark::DoNotOptimize(table.sy1(kA, kB, kC));
}
BENCHMARK(BM_ThreeArgumentMember);

constexpr int kLabels = 500;
// BM_RetranslateRubyLabels takes entry 0 for odd labels and entry 2 for even ones, which are the
// Delete and Settings texts the QLabel benchmarks set. Reordering the entries would make the two
// sides show different texts.
const Label kKinds[] = {Labels::lblDelete, Labels::lblRename, Labels::lblSettings, Labels::lblBookmark,
                        Labels::lblNewPlaylist};

void BM_SetTextOnQLabels(benchmark::State &state)
{
    QWidget root;
    std::vector<QLabel *> labels;
    // The root widget owns the labels and deletes them when it goes out of scope; the vector only
    // points at them.
    for (int i = 0; i < kLabels; ++i)
        labels.push_back(new QLabel(&root));
    const AppLocalizationsDe de;
    const AppLocalizationsEn en;
    bool german = false;
    for (auto _ : state) {
        // The language changes in every iteration because QLabel::setText returns early when the
        // text stays the same. The first iteration sets German, the second English, and so on.
        german = !german;
        // Without the cast, the two operands would be different table classes with no common type
        // for the conditional.
        const AppLocalizations &t = german ? static_cast<const AppLocalizations &>(de) : en;
        for (int i = 0; i < kLabels; ++i)
            labels[i]->setText(i % 2 ? t.lblDelete() : t.lblSettings());
    }
}
BENCHMARK(BM_SetTextOnQLabels);

// The usual Qt pattern: a label that sets its text again when the language-change
// event reaches it.
class RetranslatedLabel : public QLabel
{
public:
    // Takes the address of the caller's table pointer, not the table itself. Changing that one
    // pointer switches the language of all labels at once, and the pointer must outlive them.
    RetranslatedLabel(const AppLocalizations *const *table, bool second, QWidget *parent)
        : QLabel(parent), m_table(table), m_second(second)
    {
    }

protected:
    void changeEvent(QEvent *e) override
    {
        if (e->type() == QEvent::LanguageChange)
            setText(m_second ? (*m_table)->lblDelete() : (*m_table)->lblSettings());
        QLabel::changeEvent(e);
    }

private:
    const AppLocalizations *const *m_table;
    bool m_second;
};

void BM_RetranslateQLabels(benchmark::State &state)
{
    const AppLocalizationsDe de;
    const AppLocalizationsEn en;
    // Declared before the root widget, so it is destroyed after the labels that point at it.
    const AppLocalizations *current = &en;
    QWidget root;
    std::vector<QLabel *> labels;
    for (int i = 0; i < kLabels; ++i)
        labels.push_back(new RetranslatedLabel(&current, i % 2, &root));
    for (auto _ : state) {
        current = current == &en ? static_cast<const AppLocalizations *>(&de) : &en;
        // sendEvent delivers at once and takes no ownership, so a single event on the stack serves
        // all the labels.
        QEvent change(QEvent::LanguageChange);
        for (QLabel *l : labels)
            QCoreApplication::sendEvent(l, &change);
    }
}
BENCHMARK(BM_RetranslateQLabels);

void BM_RetranslateRubyLabels(benchmark::State &state)
{
    MemoryAppLocaleStore store;
    LocaleController controller(store, [] { return QList<AppLocaleTag>{AppLocaleTag::parse(u"en")}; });
    QWidget root;
    // The labels are created under this root, so the localizations are installed on it first.
    installLocalizations(&root, &controller);
    std::vector<RubyLabel *> labels;
    for (int i = 0; i < kLabels; ++i)
        labels.push_back(new RubyLabel(kKinds[i % 2 ? 0 : 2], std::nullopt, &root));
    bool german = false;
    for (auto _ : state) {
        // Switching the controller's language is left out of the time; only the labels' own
        // reaction is measured.
        state.PauseTiming();
        german = !german;
        controller.apply(german ? QStringLiteral("de") : QStringLiteral("en"));
        // Drops language-change events still queued for any receiver. Otherwise a later run of the
        // event loop could retranslate labels a second time, on top of the direct events sent
        // below.
        QCoreApplication::removePostedEvents(nullptr, QEvent::LanguageChange);
        state.ResumeTiming();
        // What each label does when the language-change event reaches it.
        QEvent change(QEvent::LanguageChange);
        for (RubyLabel *l : labels)
            QCoreApplication::sendEvent(l, &change);
    }
}
BENCHMARK(BM_RetranslateRubyLabels);

} // namespace

int main(int argc, char **argv)
{
    // Lets the benchmark run without a display, while a platform already chosen in the environment
    // is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // Replaces any logging rules from the environment, so that debug messages of the default
    // category add nothing to the times.
    qputenv("QT_LOGGING_RULES", "default.debug=false");
    // Must exist before the first QWidget is made, which happens once the benchmarks run.
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
