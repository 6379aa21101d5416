// Every interface language's texts fit their places: the library page's bars,
// a playlist page and the settings page, built by the app's own page factories
// over a real database at 1280x800 and in the smallest window, must give each
// label and button at least the room its text asks for, in its own language.
// The widget tree is walked generically, so sections added to a page later are
// covered too. Pictures of some languages' pages are saved for a look by eye.
#include "shell/app_test_support.h"
#include "l10n/catalogue_texts.h"
#include "shell/page_table.h"
#include "shell/startup_settings.h"
#include "core/db/account_db.h"
#include "core/db/app_database.h"
#include "core/help/help.h"
#include "core/i18n/app_locale_info.h"
#include "core/i18n/l10n.h"
#include "core/labels/label_modes.h"
#include "core/labels/ruby_text_block.h"
#include "core/motion/reduced_motion.h"
#include "core/routing/root_navigator.h"
#include "core/theme/child_friendly_theme.h"
#include "core/widgets/elided_label.h"
#include "core/widgets/labeled_icon_button.h"
#include "core/widgets/surfaces.h"
#include "features/library/view/library_page.h"
#include "features/library/view/playlist_detail_page.h"
#include "features/profiles/profile_providers.h"
#include "features/settings/model/edit_lock.h"
#include "shell/routes/settings_route.h"
#include "features/settings/settings_providers.h"

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QApplication>
#include <QDebug>
#include <QLabel>
#include <QLayout>
#include <QRegularExpression>
#include <QScrollArea>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>

namespace {

// The usual window, and the smallest one the window allows.
constexpr QSize kWindow{1280, 800};
constexpr QSize kSmallestWindow{800, 600};
constexpr qint64 kPlaylist = 11;

const QStringList kSeed{
    QStringLiteral("INSERT INTO playlists (id, profile_id, name, color, sort_order, is_uncategorized) "
                   "VALUES (11, 1, 'Ballet basics', 4283215696, 0, 0)"),
    QStringLiteral("INSERT INTO videos (id, title, kind, file_path, is_favorite, updated_at) VALUES "
                   "(21, 'Warm-up', 'local', '/missing/21.mp4', 1, 300), "
                   "(22, 'Pirouette practice', 'local', '/missing/22.mp4', 0, 200)"),
    QStringLiteral("INSERT INTO playlist_videos (playlist_id, video_id, sort_order) VALUES (11, 21, 0), (11, 22, 1)"),
};

// The languages whose pages are also saved as pictures.
const QStringList kPictured{QStringLiteral("ja"), QStringLiteral("ko"), QStringLiteral("zh-Hant"), QStringLiteral("de")};

enum class Page { libraryBars, playlist, settings };

// Places too small in the page's own layout, whatever the wording. Each fails
// as expected until the page is fixed, and passes unexpectedly then.
struct KnownFault
{
    QString language; // empty: every language
    std::optional<RubyMode> ruby;
    QRegularExpression failure; // the lines it explains
    const char *reason;

    bool appliesTo(const QString &lang, RubyMode mode) const
    {
        return (language.isEmpty() || language == lang) && (!ruby || *ruby == mode);
    }
};
const QList<KnownFault> kKnownFaults{};

QString pageName(Page page)
{
    switch (page) {
    case Page::libraryBars: return QStringLiteral("library");
    case Page::playlist: return QStringLiteral("playlist");
    case Page::settings: return QStringLiteral("settings");
    }
    return {};
}

// Where a widget sits: the names (or classes) of its ancestors below `top`.
QString pathOf(const QWidget *w, const QWidget *top)
{
    QStringList parts;
    for (const QWidget *p = w; p && p != top; p = p->parentWidget()) {
        QString part = QString::fromLatin1(p->metaObject()->className());
        if (!p->objectName().isEmpty())
            part += QLatin1Char('#') + p->objectName();
        parts.prepend(part);
    }
    return parts.join(QLatin1Char('/'));
}

struct Need
{
    QString text;
    QSize needed;
};

// The room a text widget asks for, or none for widgets without text.
std::optional<Need> needOf(const QWidget *w)
{
    if (const auto *label = qobject_cast<const QLabel *>(w)) {
        if (label->text().isEmpty())
            return std::nullopt;
        // The widest unbreakable run (the whole line unless wrapped) and the
        // height of the text at the width the label got.
        return Need{label->text(), {label->minimumSizeHint().width(), label->heightForWidth(label->width())}};
    }
    if (const auto *button = qobject_cast<const QAbstractButton *>(w)) {
        if (button->text().isEmpty())
            return std::nullopt;
        if (button->hasHeightForWidth()) // wraps its text, like a label
            return Need{button->text(), {button->minimumSizeHint().width(), button->heightForWidth(button->width())}};
        return Need{button->text(), button->sizeHint()};
    }
    if (const auto *block = qobject_cast<const RubyTextBlock *>(w)) {
        QStringList lines;
        for (const RubyLayout::Line &line : block->rubyLayout().lines)
            lines << (line.reading.isEmpty() ? line.text : line.text + QStringLiteral(" (") + line.reading + u')');
        if (lines.join(QString()).isEmpty())
            return std::nullopt;
        return Need{lines.join(QLatin1Char('\n')), block->sizeHint()};
    }
    return std::nullopt;
}

// The fixed endings of the table's texts that end in an ellipsis themselves;
// any other text ending in one was cut short to fit.
QStringList ellipsisEndings(const AppLocalizations &table)
{
    QStringList out;
    for (const QString &text : catalogue_texts::templates(table))
        if (text.endsWith(u'…'))
            out << text.mid(text.lastIndexOf(u'}') + 1);
    return out;
}

bool elided(const QString &text, const QStringList &endings)
{
    return text.endsWith(u'…')
           && std::none_of(endings.begin(), endings.end(), [&](const QString &e) { return text.endsWith(e); });
}

// How far a labelled icon button may shrink its text before it reads too small.
constexpr double kReadableShrink = 0.8;

// Every visible text widget under `top` that got less room than its text needs,
// was cut short with an ellipsis, or that a parent cuts off: one line each.
QStringList misfits(const QWidget *top, const QString &where, const QStringList &endings)
{
    QStringList out;
    QMap<const QWidget *, std::pair<int, QString>> widest; // per view that scrolls across
    for (const QWidget *w : top->findChildren<QWidget *>()) {
        if (!w->isVisible())
            continue;
        const std::optional<Need> need = needOf(w);
        if (!need)
            continue;
        const auto report = [&](const QString &what, QSize given) {
            out << QStringLiteral("%1 | %2 | \"%3\" | %4: needs %5x%6, given %7x%8")
                       .arg(where, pathOf(w, top), need->text, what)
                       .arg(need->needed.width())
                       .arg(need->needed.height())
                       .arg(given.width())
                       .arg(given.height());
        };
        if (elided(need->text, endings)) {
            // A label made to give way may cut its text when its row is short of
            // room, never once it has the width it asks for.
            const auto *givesWay = qobject_cast<const ElidedLabel *>(w);
            if (!givesWay || w->width() >= givesWay->sizeHint().width())
                report(QStringLiteral("elided"), w->size());
            continue;
        }
        // A labelled icon button short of room draws its text whole, shrunk with
        // the button: it fits while it stays readable.
        const LabeledIconButton *shrinking = nullptr;
        for (const QWidget *p = w->parentWidget(); p && !shrinking; p = p->parentWidget())
            shrinking = qobject_cast<const LabeledIconButton *>(p);
        if (shrinking && shrinking->fitScale() < 1) {
            if (shrinking->fitScale() < kReadableShrink)
                report(QStringLiteral("shrunk to %1 %").arg(qRound(shrinking->fitScale() * 100)), w->size());
            continue;
        }
        if (need->needed.width() > w->width() || need->needed.height() > w->height()) {
            report(QStringLiteral("size"), w->size());
            continue;
        }
        // A parent narrower than the widget cuts it off; scrolled content is only
        // cut across, since the page scrolls down to the rest.
        bool scrolled = false;
        for (const QWidget *p = w->parentWidget(); p && p != top->parentWidget(); p = p->parentWidget()) {
            const auto *area = qobject_cast<const QAbstractScrollArea *>(p->parentWidget());
            scrolled = scrolled || (area && area->viewport() == p);
            const QRect inParent(w->mapTo(p, QPoint(0, 0)), w->size());
            const bool across = inParent.left() < 0 || inParent.right() > p->width() - 1;
            const bool down = inParent.top() < 0 || inParent.bottom() > p->height() - 1;
            if (across && area && area->viewport() == p) {
                // The whole content scrolls across then: name only its widest text.
                const QWidget *content = w;
                while (content->parentWidget() != p)
                    content = content->parentWidget();
                if (!widest.contains(p) || widest[p].first < need->needed.width())
                    widest[p] = {need->needed.width(),
                                 QStringLiteral("%1 | %2 | \"%3\" | the widest text of a view too narrow for its "
                                                "content: needs %4 px, %5 is %6 px wide for %7 px")
                                     .arg(where, pathOf(w, top), need->text)
                                     .arg(need->needed.width())
                                     .arg(pathOf(p, top->parentWidget()))
                                     .arg(p->width())
                                     .arg(content->minimumSizeHint().width())};
                break;
            }
            if (across || (down && !scrolled)) {
                report(QStringLiteral("cut off by ") + pathOf(p, top->parentWidget()),
                       inParent.intersected(p->rect()).size());
                break;
            }
            // A layout given less than its minimum lays its items over each other.
            const QSize least = p->layout() ? p->layout()->minimumSize() : QSize();
            const bool narrow = least.width() > p->width();
            if (narrow || (least.height() > p->height() && !scrolled)) {
                out << QStringLiteral("%1 | %2 | \"%3\" | squeezed %4: %5 needs %6x%7, given %8x%9")
                           .arg(where, pathOf(w, top), need->text,
                                narrow ? QStringLiteral("across") : QStringLiteral("down"),
                                pathOf(p, top->parentWidget()))
                           .arg(least.width())
                           .arg(least.height())
                           .arg(p->width())
                           .arg(p->height());
                break;
            }
        }
    }
    for (const auto &[right, line] : std::as_const(widest))
        out << line;
    return out;
}

// Kit labels that show another text than the table's for their key (outside
// Japanese, whose labels come with their readings): what was measured would
// not be the language's own text.
QStringList foreignLabels(const QWidget *top, const QString &where, const QMap<QString, QString> &texts)
{
    QStringList out;
    for (const RubyTextBlock *block : top->findChildren<RubyTextBlock *>()) {
        if (!block->isVisible())
            continue;
        QStringList shown;
        for (const RubyLayout::Line &line : block->rubyLayout().lines)
            shown << line.text;
        const QString expected = texts.value(block->label().key.toString());
        if (shown.join(u'\n') != expected)
            out << QStringLiteral("%1 | %2 | \"%3\" | shows another text than \"%4\"")
                       .arg(where, pathOf(block, top), shown.join(u'\n'), expected);
    }
    return out;
}

// Geometry and texts of everything shown, to tell when the page has settled.
QString snapshot(const QWidget *top)
{
    QString out;
    for (const QWidget *w : top->findChildren<QWidget *>()) {
        if (!w->isVisible())
            continue;
        const QRect r(w->mapTo(top, QPoint(0, 0)), w->size());
        out += QStringLiteral("%1 %2,%3,%4,%5 ").arg(w->metaObject()->className()).arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
        if (const std::optional<Need> need = needOf(w))
            out += need->text;
        out += u'\n';
    }
    return out;
}

QString outputFolder()
{
    return QStringLiteral(PALVO_FIT_OUTPUT);
}

} // namespace

class TstL10nFit : public QObject
{
    Q_OBJECT
    QTemporaryDir m_dir;

    // Lets queued database answers, network refusals and layout requests run
    // until the tree is the same three rounds in a row.
    bool settle(AppDatabase &db, const QWidget *top)
    {
        QString last;
        int same = 0;
        for (int round = 0; round < 200; ++round) {
            await(db.customSelect(QStringLiteral("SELECT 1")));
            QCoreApplication::processEvents();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
            const QString now = snapshot(top);
            same = now == last ? same + 1 : 0;
            if (same == 3)
                return true;
            last = now;
        }
        return false;
    }

private Q_SLOTS:
    void initTestCase()
    {
        installTestPlatform(m_dir.path());
        ReducedMotion::overrideForTesting(true);
        ChildFriendlyTheme::install(*qApp);
        QVERIFY(QDir().mkpath(outputFolder()));
        qInfo("pictures of the pages: %s", qPrintable(outputFolder()));
    }

    void textsFit_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QSize>("size");
        // Japanese: how its labels are written; kanji alone needs no more room
        // than kanji with their readings.
        QTest::addColumn<RubyMode>("ruby");
        for (const AppLocaleInfo &info : appLocales()) {
            const QList<RubyMode> modes = info.hasReadingAid
                                              ? QList<RubyMode>{RubyMode::kanjiWithRuby, RubyMode::hiraganaOnly}
                                              : QList<RubyMode>{RubyMode::kanjiWithRuby};
            for (QSize size : {kWindow, kSmallestWindow})
                for (RubyMode ruby : modes) {
                    const QString mode = info.hasReadingAid ? u' ' + rubyModeName(ruby) : QString();
                    QTest::addRow("%s %dx%d%s", qPrintable(info.tag), size.width(), size.height(), qPrintable(mode))
                        << info.tag << size << ruby;
                }
        }
    }

    // Each page in both states of the edit lock (it hides the editing buttons),
    // so each is also built a second time over loaded data, as on coming back.
    void textsFit()
    {
        QFETCH(QString, language);
        QFETCH(QSize, size);
        QFETCH(RubyMode, ruby);
        PalvoAccountDb::currentUid = QString::fromLatin1(QTest::currentDataTag()).replace(u' ', u'-');
        Scope scope;
        installAppServices(scope);
        AppDatabase &db = scope.get(appDatabaseProvider);
        for (const QString &statement : kSeed)
            QVERIFY2(await(db.customStatement(statement)).ok(), qPrintable(statement));
        db.notifySyncTablesChanged();
        SettingsRepository &settings = scope.get(settingsRepositoryProvider);
        for (HelpTopic topic : {HelpTopic::library, HelpTopic::playlist})
            QVERIFY(await(settings.setHelpSeen(helpSeenKey(topic))).ok());
        scope.get(activeProfileProvider).set(1);
        scope.get(rubyModeProvider).set(ruby);
        LocaleController &locale = scope.get(appLocaleProvider);
        await(locale.apply(language));
        QCOMPARE(locale.state().resolved.tag, language);
        const AppLocalizations &table = locale.catalogue();
        const QStringList endings = ellipsisEndings(table);
        const QMap<QString, QString> texts = catalogue_texts::templates(table);

        QWidget window;
        window.resize(size);
        installLocalizations(&window, &locale);
        installLabelModes(&window, &scope.get(rubyModeProvider), &scope.get(isAdultModeProvider));
        installSettingsAnimations(&window, scope);
        auto *layout = new QVBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);

        QStringList failures;
        QList<const KnownFault *> applicable;
        for (const KnownFault &fault : kKnownFaults)
            if (fault.appliesTo(language, ruby))
                applicable << &fault;
        for (Page which : {Page::libraryBars, Page::playlist, Page::settings})
            for (bool locked : {false, true}) {
                QVERIFY(await(scope.get(editLockedProvider).setLocked(locked)).ok());
                RouteMatch match;
                match.route = which == Page::libraryBars ? Route::library
                              : which == Page::playlist  ? Route::playlistDetail
                                                         : Route::settings;
                match.playlistId = kPlaylist;
                std::unique_ptr<QWidget> made(scope.get(pageFactoriesProvider).make(match));
                QVERIFY(made);
                layout->addWidget(made.get());
                window.show();
                QVERIFY(QTest::qWaitForWindowExposed(&window));
                QCOMPARE(window.size(), size);

                // What is checked: the library page's header and bottom bar; the whole
                // playlist and settings pages, once their content has loaded.
                QList<const QWidget *> checked;
                if (which == Page::libraryBars) {
                    QTRY_VERIFY(made->findChild<LibraryPage *>());
                    auto *library = made->findChild<LibraryPage *>();
                    checked = {library->header(), library->bottomBar()};
                } else if (which == Page::playlist) {
                    QTRY_VERIFY(made->findChild<PlaylistDetailPage *>());
                    auto *playlist = made->findChild<PlaylistDetailPage *>();
                    QTRY_COMPARE(playlist->headerTitle(), QStringLiteral("Ballet basics"));
                    // With the side pane of playlists open: its width is fixed.
                    playlist->togglePane();
                    QTRY_VERIFY(playlist->sidePane()->isVisible());
                    checked = {playlist};
                } else {
                    checked = {made.get()};
                }
                QVERIFY2(settle(db, &window), "the page kept changing");

                const QString where = QStringLiteral("%1 | %2%3")
                                          .arg(QString::fromLatin1(QTest::currentDataTag()), pageName(which),
                                               locked ? QStringLiteral(" locked") : QString());
                QStringList found;
                for (const QWidget *part : std::as_const(checked)) {
                    found << misfits(part, where, endings);
                    if (!locale.state().resolved.hasReadingAid)
                        found << foreignLabels(part, where, texts);
                }
                failures << found;

                if (kPictured.contains(language) && size == kWindow && ruby == RubyMode::kanjiWithRuby && !locked) {
                    const QString base = QDir(outputFolder()).filePath(language + u'-' + pageName(which));
                    QVERIFY(window.grab().save(base + QStringLiteral(".png")));
                    // The settings page scrolls: its whole length as well.
                    if (auto *scroll = made->findChild<QScrollArea *>(); scroll && scroll->widget()
                        && scroll->widget()->height() > scroll->viewport()->height())
                        QVERIFY(scroll->widget()->grab().save(base + QStringLiteral("-full.png")));
                }
            }
        await(db.close());

        for (const QString &failure : std::as_const(failures))
            qWarning().noquote() << failure;
        QStringList unknown = failures;
        QList<bool> seen;
        for (const KnownFault *fault : std::as_const(applicable)) {
            const qsizetype before = unknown.size();
            unknown.removeIf([fault](const QString &f) { return fault->failure.match(f).hasMatch(); });
            seen << (unknown.size() < before);
        }
        QVERIFY2(unknown.isEmpty(), "texts that do not fit their places, or in another language, are listed above");
        for (qsizetype i = 0; i < applicable.size(); ++i) {
            QEXPECT_FAIL("", applicable[i]->reason, Continue);
            QVERIFY(!seen[i]);
        }
    }
};

QTEST_MAIN(TstL10nFit)
#include "tst_l10n_fit.moc"
