#pragma once

#include "core/scope/scope.h"

#include <QFuture>
#include <QPointer>
#include <QWidget>
#include <functional>

class AppLocalizations;
class LocaleController;
class ProcessExit;
class QLabel;
class QPushButton;
class WindowService;

// Why the account's database file would not open.
enum class DatabaseProblem { folderInPlace, fileNotWritable, folderMissing, folderNotWritable, damaged, other };

// In place of the application when the account's database file cannot be opened:
// what went wrong, the file, and a way out, in the interface language the device
// keeps. Nothing behind it runs.
class DatabaseErrorPage : public QWidget
{
    Q_OBJECT
public:
    DatabaseErrorPage(const LocaleController &locale, const QString &path, DatabaseProblem problem,
                      const QString &detail, std::function<void()> quit, QWidget *parent = nullptr);
    QString path() const { return m_path; }
    DatabaseProblem problem() const { return m_problem; }
    QPushButton *quitButton() const { return m_quit; }

protected:
    void paintEvent(QPaintEvent *) override;
    void changeEvent(QEvent *event) override;

private:
    void retranslate();

    QString m_path;
    DatabaseProblem m_problem;
    QLabel *m_title = nullptr;
    QLabel *m_problemText = nullptr;
    QLabel *m_hint = nullptr;
    QPushButton *m_quit;
};

// Why `path` would not open; `detail` is the database's own message.
DatabaseProblem databaseOpenProblem(const QString &path, const QString &detail);
// The plain words for a problem.
QString databaseProblemText(const AppLocalizations &t, DatabaseProblem problem);

// Opens the scope's database before anything else of the scope runs: the view is
// made once the file opened; otherwise the error page takes its place, the
// window is shown, and closing it (or the page's button) ends the process.
class DatabaseGate : public QWidget
{
    Q_OBJECT
public:
    using MakeView = std::function<QWidget *()>;
    DatabaseGate(Scope &scope, MakeView makeView, WindowService &window, ProcessExit &exit, QWidget *parent = nullptr);

    QWidget *view() const { return m_view; }
    DatabaseErrorPage *errorPage() const { return m_error; }
    // The view or the error page is in place and handles the window's close.
    bool handlesClose() const { return m_view || m_error; }
    // Finishes when the view or the error page is in place.
    QFuture<void> settled() const { return m_settled; }

private:
    // Finishes when the page is in place, in the interface language.
    QFuture<void> showError(const QString &path, const QString &detail);

    Scope &m_scope;
    WindowService &m_window;
    ProcessExit &m_exit;
    QPointer<QWidget> m_view;
    QPointer<DatabaseErrorPage> m_error;
    QFuture<void> m_settled;
};

// Whether a view of the account under `root` (the PalvoRoot, or null before it
// exists) handles the window's close: not while a switch shows its spinner, nor
// while the account's file still opens.
bool viewHandlesClose(QWidget *root);

// Ends the process with exit code 0 where no view of the account handles the
// window's close: at once, or during a switch once the old account's file closed
// (the window hides meanwhile, so the close shows at once).
void endWithoutView(QWidget *root, WindowService &window, ProcessExit &exit);
