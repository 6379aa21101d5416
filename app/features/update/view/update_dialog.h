#pragma once

#include "features/update/model/update_download.h"

#include "core/widgets/dialog_card.h"

#include <QStringList>

class QLabel;
class QProgressBar;
class QPushButton;
class ModalBarrier;

// The texts under the progress bar: the whole percentage and "received / total"
// with a known total, else the received size and "Size unknown".
struct UpdateProgressTexts
{
    QString left;
    QString right;
    bool indeterminate = false;
};
UpdateProgressTexts updateProgressTexts(const UpdateDownloadState &state, const QString &sizeUnknown);

// The update offer over a window: renders the download's state; every text from
// the service (notes, errors) is plain text. UI thread.
class UpdateDialog : public DialogCard
{
    Q_OBJECT
public:
    UpdateDialog(UpdateInfo info, UpdateDownload::Deps deps, QWidget *parent = nullptr);

    UpdateDownload &download() { return m_download; }
    QString title() const;
    QStringList bodyTexts() const;    // the visible content lines, top to bottom
    QStringList actionTexts() const;  // the visible buttons, in order
    void trigger(int action);         // presses the visible button at that index

Q_SIGNALS:
    void closeRequested();

protected:
    void changeEvent(QEvent *event) override;

private:
    void render();

    UpdateDownload m_download;
    QLabel *m_title;
    QLabel *m_body;
    QLabel *m_notesHeading;
    QLabel *m_notes;
    QProgressBar *m_bar;
    QLabel *m_left;
    QLabel *m_right;
    QLabel *m_detail;
    QPushButton *m_secondary;
    QPushButton *m_primary;
};

// Shows the dialog over `window` (a tap outside does not close it); `closed`
// runs when it goes away.
ModalBarrier *showUpdateDialog(QWidget *window, const UpdateInfo &info, UpdateDownload::Deps deps,
                               std::function<void()> closed);
