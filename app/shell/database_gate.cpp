/*
 * Opens the account's database before any page exists, then fills the gate's layout with either
 * the application's view or an error page. The gate's constructor queues an empty database job;
 * its continuation makes the view on success or hands the failure to showError, which sorts it
 * into a DatabaseProblem, restores the interface language and only then builds the page. Both ways
 * end by finishing the settled future. The two free functions at the end serve the window's close:
 * one asks whether a gate already holds a view or an error page, the other ends the process where
 * none does.
 */
#include "database_gate.h"

#include "palvo_root.h"

#include "features/settings/settings_providers.h"

#include "core/db/app_database.h"
#include "core/errors.h"
#include "core/i18n/l10n.h"
#include "core/i18n/locale_controller.h"
#include "core/icons/icon_views.h"
#include "core/log.h"
#include "core/platform/process_runner.h"
#include "core/platform/window_service.h"
#include "core/theme/child_friendly_theme.h"
#include "core/widgets/make_label.h"

#include <QAbstractTextDocumentLayout>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QPainter>
#include <QPromise>
#include <QPushButton>
#include <QTextEdit>
#include <QHBoxLayout>

#include <cmath>
#include <QVBoxLayout>

namespace {
constexpr char kDatabaseGateLogTag[] = "AppDatabase";

} // namespace

// The first match wins, and the file system is asked before the message is read: a folder standing
// at `path` gives folderInPlace whatever `detail` says. The checks see the disk as it is now,
// after the failed open.
DatabaseProblem databaseOpenProblem(const QString &path, const QString &detail)
{
    const QFileInfo file(path);
    if (file.isDir())
        return DatabaseProblem::folderInPlace;
    // isWritable() is false for a file that does not exist, so without exists() a missing file
    // would count as write-protected. A missing file goes on to the checks of its folder.
    if (file.exists() && !file.isWritable())
        return DatabaseProblem::fileNotWritable;
    const QFileInfo folder(file.absolutePath());
    // False for a missing folder and also where a plain file stands in the folder's place; both
    // give folderMissing.
    if (!folder.isDir())
        return DatabaseProblem::folderMissing;
    if (!folder.isWritable()) // no journal can be made beside the file
        return DatabaseProblem::folderNotWritable;
    // Parts of SQLite's own English messages, matched with case. `detail` must therefore arrive
    // untranslated, or a damaged file falls through to `other`.
    if (detail.contains(QLatin1String("not a database")) || detail.contains(QLatin1String("malformed")))
        return DatabaseProblem::damaged;
    return DatabaseProblem::other;
}

QString databaseProblemText(const AppLocalizations &t, DatabaseProblem problem)
{
    // No default label: a compiler that warns about unhandled enumerators points here when a
    // problem is added. `other` leaves the switch for the general words below.
    switch (problem) {
    case DatabaseProblem::folderInPlace: return t.db2();
    case DatabaseProblem::fileNotWritable: return t.db3();
    case DatabaseProblem::folderMissing: return t.db4();
    case DatabaseProblem::folderNotWritable: return t.db5();
    case DatabaseProblem::damaged: return t.db6();
    case DatabaseProblem::other: break;
    }
    return t.db7();
}

// The labels with translated words start empty and get their text from retranslate() at the end.
// The path and the database's message are set once here, since no catalogue holds them.
DatabaseErrorPage::DatabaseErrorPage(const LocaleController &locale, const QString &path, DatabaseProblem problem,
                                     const QString &detail, std::function<void()> quit, QWidget *parent)
    : QWidget(parent), m_path(path), m_problem(problem), m_quit(new QPushButton)
{
    setObjectName(QStringLiteral("databaseErrorPage"));
    // No view of the account installed a catalogue above this page.
    installLocalizations(this, &locale);
    auto *outer = new QVBoxLayout(this);
    outer->addStretch(1);
    auto *card = new QWidget(this);
    card->setObjectName(QStringLiteral("databaseErrorCard"));
    // Lets the plain QWidget paint its style sheet background with the rounded corners. The sheet
    // selects by object name, so the labels inside the card do not take the white box too.
    card->setAttribute(Qt::WA_StyledBackground);
    card->setStyleSheet(QStringLiteral("#databaseErrorCard { background: white; border-radius: 20px; }"));
    card->setFixedWidth(520);
    auto *column = new QVBoxLayout(card);
    column->setContentsMargins(32, 28, 32, 28);
    column->setSpacing(12);
    column->addWidget(new PalvoIconView(PalvoIcon::warning, 56, false, false, card), 0, Qt::AlignHCenter);
    m_title = makeLabel(card, {}, {.style = QStringLiteral("font-size: 22px; font-weight: bold;"), .align = Qt::AlignHCenter, .select = Qt::TextSelectableByMouse});
    m_title->setObjectName(QStringLiteral("title"));
    column->addWidget(m_title);
    m_problemText = makeLabel(card, {}, {.style = QStringLiteral("font-size: 17px;"), .align = Qt::AlignHCenter, .select = Qt::TextSelectableByMouse});
    m_problemText->setObjectName(QStringLiteral("problem"));
    column->addWidget(m_problemText);
    // A path has no spaces to wrap at: it wraps anywhere, and stays selectable whole.
    auto *pathView = new QTextEdit(card);
    pathView->setObjectName(QStringLiteral("path"));
    pathView->setReadOnly(true);
    pathView->setFrameShape(QFrame::NoFrame);
    pathView->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    pathView->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    pathView->setWordWrapMode(QTextOption::WrapAnywhere);
    pathView->setStyleSheet(QStringLiteral("QTextEdit { background: transparent; font-size: 15px; font-family: monospace; }"));
    pathView->setPlainText(QDir::toNativeSeparators(path));
    // The option is read from the document, changed and put back whole, because
    // setDefaultTextOption replaces every setting at once; the wrap mode is set in it again for
    // that reason.
    QTextOption centred = pathView->document()->defaultTextOption();
    centred.setAlignment(Qt::AlignHCenter);
    centred.setWrapMode(QTextOption::WrapAnywhere);
    pathView->document()->setDefaultTextOption(centred);
    // A text edit does not size itself to its text, and with both scroll bars off the lines beyond
    // its height would be out of sight. The height follows each new layout, rounded up: 40.2
    // becomes 41.
    connect(pathView->document()->documentLayout(), &QAbstractTextDocumentLayout::documentSizeChanged, pathView,
            [pathView](const QSizeF &size) { pathView->setFixedHeight(int(std::ceil(size.height()))); });
    column->addWidget(pathView);
    auto *detailLabel = makeLabel(card, detail, {.style = QStringLiteral("font-size: 13px; color: #7A6A5A;"), .align = Qt::AlignHCenter, .select = Qt::TextSelectableByMouse});
    detailLabel->setObjectName(QStringLiteral("detail"));
    column->addWidget(detailLabel);
    m_hint = makeLabel(card, {}, {.style = QStringLiteral("font-size: 15px;"), .align = Qt::AlignHCenter, .select = Qt::TextSelectableByMouse});
    m_hint->setObjectName(QStringLiteral("hint"));
    column->addWidget(m_hint);
    column->addSpacing(8);
    m_quit->setParent(card);
    m_quit->setObjectName(QStringLiteral("quit"));
    // `quit` is copied into the slot, so it outlives this constructor. An empty function makes the
    // press do nothing.
    connect(m_quit, &QPushButton::clicked, this, [quit] {
        if (quit)
            quit();
    });
    column->addWidget(m_quit, 0, Qt::AlignHCenter);
    // In a row of its own: the column then asks the card for its height at the
    // card's own width, so wrapped lines are not cut at the bottom.
    auto *row = new QHBoxLayout;
    row->addStretch(1);
    row->addWidget(card);
    row->addStretch(1);
    outer->addLayout(row);
    outer->addStretch(1);
    // Focus given to the page lands on the button, so showError's setFocus() lets the keyboard
    // press it at once.
    setFocusProxy(m_quit);
    // Comes last: it needs the catalogue installed at the top and all the labels it writes to.
    retranslate();
}

// m_problem is kept so that its words can be looked up again in another language, without
// classifying the failure anew.
void DatabaseErrorPage::retranslate()
{
    const AppLocalizations &t = l10n(this);
    m_title->setText(t.db1());
    m_problemText->setText(databaseProblemText(t, m_problem));
    m_hint->setText(t.db8());
    m_quit->setText(t.db9());
}

void DatabaseErrorPage::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::LanguageChange)
        retranslate();
}

void DatabaseErrorPage::paintEvent(QPaintEvent *)
{
    QPainter(this).fillRect(rect(), PalvoColors::page);
}

// The continuation has the gate as its context, so it runs on the gate's thread, where widgets may
// be made, and does not run once the gate is gone. The path is read beforehand for the error page.
DatabaseGate::DatabaseGate(Scope &scope, MakeView makeView, WindowService &window, ProcessExit &exit, QWidget *parent)
    : QWidget(parent), m_scope(scope), m_window(window), m_exit(exit)
{
    setObjectName(QStringLiteral("databaseGate"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    AppDatabase &db = scope.get(appDatabaseProvider);
    const QString path = db.filePath();
    // Shared, because a QPromise cannot be copied and two lambdas need it: the continuation
    // itself, and on failure the one that waits for showError.
    auto settled = std::make_shared<QPromise<void>>();
    settled->start();
    m_settled = settled->future();
    // An empty job: the file opens (and migrates) on the worker before it runs.
    db.run([](SqlSession &) {})
        .then(this, [this, path, settled, makeView = std::move(makeView)](const DbStatus &opened) {
            if (!opened.ok()) {
                showError(path, opened.error().message).then(this, [settled] { settled->finish(); });
                return;
            }
            // The view is in the layout and shown before the promise finishes, so whoever waits on
            // settled() finds it in place. Until makeView returns, handlesClose() stays false.
            m_view = makeView();
            this->layout()->addWidget(m_view);
            m_view->show();
            settled->finish();
        });
}

QFuture<void> DatabaseGate::showError(const QString &path, const QString &detail)
{
    const DatabaseProblem problem = databaseOpenProblem(path, detail);
    // The log line is in English whatever the interface language; this catalogue is not used for
    // the page.
    const std::unique_ptr<AppLocalizations> english = lookupAppLocalizations(AppLocaleTag::parse(u"en"));
    palvoLog(kDatabaseGateLogTag,
             QStringLiteral("cannot open %1: %2 (%3)").arg(path, databaseProblemText(*english, problem), detail));
    // The interface language as the application chooses it, before the page shows
    // its first words: the choice saved on this device, else the device's own
    // languages (the account's copy of the choice is in the file that did not open).
    LocaleController &locale = m_scope.get(appLocaleProvider);
    return locale.restore().then(this, [this, &locale, path, problem, detail] {
        // The button and the close signal capture this pointer instead of the gate. Both end with
        // exit code 1, marking the failed start.
        ProcessExit *exit = &m_exit;
        m_error = new DatabaseErrorPage(locale, path, problem, detail, [exit] { exit->exit(1); }, this);
        layout()->addWidget(m_error);
        m_error->show();
        // The application's own close handling never started: a close ends the process.
        connect(&m_window, &WindowService::closeRequested, this, [exit] { exit->exit(1); });
        // A window that cannot be shown or focused is only logged. An exception leaving this
        // continuation would fail the returned future, and the constructor's step that finishes
        // m_settled would be skipped.
        try {
            m_window.show();
            m_window.focus();
        } catch (...) {
            palvoLog(kDatabaseGateLogTag, QStringLiteral("showing the error page failed: ") + errorText(std::current_exception()));
        }
        m_error->setFocus();
    });
}

// A null root fails the cast and gives false. The view is cast to DatabaseGate because the gate,
// not the AppView inside it, is what the root holds.
bool viewHandlesClose(QWidget *root)
{
    auto *palvoRoot = qobject_cast<PalvoRoot *>(root);
    if (!palvoRoot || palvoRoot->isSwitching())
        return false;
    auto *gate = qobject_cast<DatabaseGate *>(palvoRoot->view());
    return gate && gate->handlesClose();
}

void endWithoutView(QWidget *root, WindowService &window, ProcessExit &exit)
{
    auto *palvoRoot = qobject_cast<PalvoRoot *>(root);
    if (!palvoRoot || !palvoRoot->isSwitching())
        return exit.exit(0);
    // A failed hide is only logged, so the process still ends after the switch.
    try {
        window.hide();
    } catch (...) {
        palvoLog(kDatabaseGateLogTag, QStringLiteral("hide failed: ") + errorText(std::current_exception()));
    }
    // The callback holds `exit` by reference, so the object must live until the switch is over.
    palvoRoot->endAfterSwitch([&exit] { exit.exit(0); });
}
