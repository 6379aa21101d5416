/*
 * Shows Qt's file dialogs without blocking and passes the choice to a callback. Each call builds a
 * self-deleting dialog, sets it up, connects its finished signal and opens it. That signal comes
 * for acceptance and cancelling alike, so the callback also hears of a cancel, as an empty result.
 */
#include "file_selector.h"

#include <QFileDialog>

namespace {
// Non-blocking: the dialog runs in the event loop and deletes itself.
QFileDialog *makeDialog(QWidget *parent, const QString &title)
{
    auto *dialog = new QFileDialog(parent, title);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    return dialog;
}
} // namespace

void QtFileSelector::openFiles(const OpenOptions &options, std::function<void(QStringList)> done)
{
    QFileDialog *dialog = makeDialog(m_parent, options.title);
    dialog->setFileMode(options.multiple ? QFileDialog::ExistingFiles : QFileDialog::ExistingFile);
    if (!options.startFolder.isEmpty())
        dialog->setDirectory(options.startFolder);
    if (!options.extensions.isEmpty()) {
        QStringList patterns;
        // The extensions become one filter: "png" and "jpg" give "*.png *.jpg".
        for (const QString &ext : options.extensions)
            patterns << QStringLiteral("*.") + ext;
        dialog->setNameFilter(patterns.join(QLatin1Char(' ')));
    }
    // The dialog is the connection's context, so the callback is dropped together with it.
    QObject::connect(dialog, &QFileDialog::finished, dialog, [dialog, done = std::move(done)](int result) {
        done(result == QDialog::Accepted ? dialog->selectedFiles() : QStringList());
    });
    dialog->open();
}

void QtFileSelector::getDirectory(const QString &title, std::function<void(QString)> done)
{
    QFileDialog *dialog = makeDialog(m_parent, title);
    dialog->setFileMode(QFileDialog::Directory);
    dialog->setOption(QFileDialog::ShowDirsOnly);
    QObject::connect(dialog, &QFileDialog::finished, dialog, [dialog, done = std::move(done)](int result) {
        const QStringList files = dialog->selectedFiles();
        // The result is tested as well as the list, because selectedFiles() can name the current
        // folder even when nothing was chosen.
        done(result == QDialog::Accepted && !files.isEmpty() ? files.first() : QString());
    });
    dialog->open();
}

void QtFileSelector::getSavePath(const QString &title, const QString &suggestedName,
                                 std::function<void(QString)> done)
{
    QFileDialog *dialog = makeDialog(m_parent, title);
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    // Only prefills the name; the user can still change it.
    dialog->selectFile(suggestedName);
    QObject::connect(dialog, &QFileDialog::finished, dialog, [dialog, done = std::move(done)](int result) {
        const QStringList files = dialog->selectedFiles();
        done(result == QDialog::Accepted && !files.isEmpty() ? files.first() : QString());
    });
    dialog->open();
}
