#pragma once

#include "features/web_import/model/web_importer.h"

#include "core/widgets/dialog_card.h"

#include <QFuture>
#include <QStringList>

#include <optional>

class QLabel;
class QProgressBar;
class QPushButton;

// The web-import dialogs now open (the update prompt waits while any is).
int openImportDialogCount();

// The progress of one import, then its failure when it fails, in the family's
// language. UI thread.
class WebImportDialog : public DialogCard
{
    Q_OBJECT
public:
    static constexpr int kWidth = 420;

    WebImportDialog(WebImporter &importer, const QString &url, QWidget *parent = nullptr);

    // A failed result switches to the failed look; one with files finishes.
    void showResult(const WebImportResult &result);
    bool hasFailed() const { return m_failed; }
    QString title() const;
    QString progressText() const;
    QString errorText() const;
    QString actionText() const;
    QProgressBar *progressBar() const { return m_bar; }

Q_SIGNALS:
    void finishRequested(const QStringList &paths);

private:
    void render(const WebImportProgress &progress);
    void act();

    WebImporter &m_importer;
    bool m_failed = false;
    QLabel *m_title;
    QLabel *m_url;
    QProgressBar *m_bar;
    QLabel *m_progress;
    QLabel *m_error;
    QPushButton *m_action;
};

// Runs one import behind a dialog over `window` that only its own button or a
// success closes; the future gives the files, empty when the import failed,
// was stopped or the dialog went otherwise.
QFuture<QStringList> showWebImportDialog(QWidget *window, const WebImportEnv &env, const QString &url,
                                         const std::optional<QString> &packedCookies);
