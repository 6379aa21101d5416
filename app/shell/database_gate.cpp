#include "database_gate.h"

#include "palvo_root.h"

#include "core/db/app_database.h"
#include "core/icons/icon_views.h"
#include "core/log.h"
#include "core/platform/process_runner.h"
#include "core/platform/window_service.h"
#include "core/theme/child_friendly_theme.h"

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

QLabel *plain(const QString &text, const QString &style, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setAlignment(Qt::AlignHCenter);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    label->setStyleSheet(style);
    return label;
}
} // namespace

QString databaseOpenProblem(const QString &path, const QString &detail)
{
    const QFileInfo file(path);
    if (file.isDir())
        return QStringLiteral("There is a folder where the data file should be.");
    if (file.exists() && !file.isWritable())
        return QStringLiteral("The data file cannot be written: no permission.");
    const QFileInfo folder(file.absolutePath());
    if (!folder.isDir())
        return QStringLiteral("The folder of the data file does not exist and cannot be made.");
    if (!file.exists() && !folder.isWritable())
        return QStringLiteral("The folder of the data file cannot be written: no permission.");
    if (detail.contains(QLatin1String("not a database")) || detail.contains(QLatin1String("malformed")))
        return QStringLiteral("The data file is damaged or is not a Palvo data file.");
    return QStringLiteral("The data file cannot be opened.");
}

DatabaseErrorPage::DatabaseErrorPage(const QString &path, const QString &problem, const QString &detail,
                                     std::function<void()> quit, QWidget *parent)
    : QWidget(parent), m_path(path), m_problem(problem), m_quit(new QPushButton(QStringLiteral("Quit")))
{
    setObjectName(QStringLiteral("databaseErrorPage"));
    auto *outer = new QVBoxLayout(this);
    outer->addStretch(1);
    auto *card = new QWidget(this);
    card->setObjectName(QStringLiteral("databaseErrorCard"));
    card->setAttribute(Qt::WA_StyledBackground);
    card->setStyleSheet(QStringLiteral("#databaseErrorCard { background: white; border-radius: 20px; }"));
    card->setFixedWidth(520);
    auto *column = new QVBoxLayout(card);
    column->setContentsMargins(32, 28, 32, 28);
    column->setSpacing(12);
    column->addWidget(new PalvoIconView(PalvoIcon::warning, 56, false, false, card), 0, Qt::AlignHCenter);
    column->addWidget(plain(QStringLiteral("Palvo cannot open its data"),
                            QStringLiteral("font-size: 22px; font-weight: bold;"), card));
    auto *problemLabel = plain(problem, QStringLiteral("font-size: 17px;"), card);
    problemLabel->setObjectName(QStringLiteral("problem"));
    column->addWidget(problemLabel);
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
    QTextOption centred = pathView->document()->defaultTextOption();
    centred.setAlignment(Qt::AlignHCenter);
    centred.setWrapMode(QTextOption::WrapAnywhere);
    pathView->document()->setDefaultTextOption(centred);
    connect(pathView->document()->documentLayout(), &QAbstractTextDocumentLayout::documentSizeChanged, pathView,
            [pathView](const QSizeF &size) { pathView->setFixedHeight(int(std::ceil(size.height()))); });
    column->addWidget(pathView);
    auto *detailLabel = plain(detail, QStringLiteral("font-size: 13px; color: #7A6A5A;"), card);
    detailLabel->setObjectName(QStringLiteral("detail"));
    column->addWidget(detailLabel);
    column->addWidget(plain(QStringLiteral("Nothing was changed. Fix or move this file, then start Palvo again."),
                            QStringLiteral("font-size: 15px;"), card));
    column->addSpacing(8);
    m_quit->setParent(card);
    m_quit->setObjectName(QStringLiteral("quit"));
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
    setFocusProxy(m_quit);
}

void DatabaseErrorPage::paintEvent(QPaintEvent *)
{
    QPainter(this).fillRect(rect(), PalvoColors::page);
}

DatabaseGate::DatabaseGate(Scope &scope, MakeView makeView, WindowService &window, ProcessExit &exit, QWidget *parent)
    : QWidget(parent), m_window(window), m_exit(exit)
{
    setObjectName(QStringLiteral("databaseGate"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    AppDatabase &db = scope.get(appDatabaseProvider);
    const QString path = db.filePath();
    auto settled = std::make_shared<QPromise<void>>();
    settled->start();
    m_settled = settled->future();
    // An empty job: the file opens (and migrates) on the worker before it runs.
    db.run([](SqlSession &) {})
        .then(this, [this, path, settled, makeView = std::move(makeView)](const DbStatus &opened) {
            if (opened.ok()) {
                m_view = makeView();
                this->layout()->addWidget(m_view);
                m_view->show();
            } else {
                showError(path, opened.error().message);
            }
            settled->finish();
        });
}

void DatabaseGate::showError(const QString &path, const QString &detail)
{
    const QString problem = databaseOpenProblem(path, detail);
    palvoLog(kDatabaseGateLogTag, QStringLiteral("cannot open %1: %2 (%3)").arg(path, problem, detail));
    ProcessExit *exit = &m_exit;
    m_error = new DatabaseErrorPage(path, problem, detail, [exit] { exit->exit(1); }, this);
    layout()->addWidget(m_error);
    m_error->show();
    // The application's own close handling never started: a close ends the process.
    connect(&m_window, &WindowService::closeRequested, this, [exit] { exit->exit(1); });
    try {
        m_window.show();
        m_window.focus();
    } catch (...) {
    }
    m_error->setFocus();
}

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
        exit.exit(0);
    try {
        window.hide();
    } catch (...) {
    }
    palvoRoot->endAfterSwitch([&exit] { exit.exit(0); });
}
