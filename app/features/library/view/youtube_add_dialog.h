#pragma once

#include "core/widgets/surfaces.h"

#include <functional>

class QLabel;
class QLineEdit;
class ProgressSpinner;
class QPushButton;
class VideoSiteAdder;

// Takes a pasted video-site link, checks it and files it into the playlist.
// Errors stay inside the dialog with the field enabled again; on success it
// closes accepted and reports the snack-bar text. UI thread.
class YoutubeAddDialog : public AdaptiveFormDialog
{
    Q_OBJECT
public:
    YoutubeAddDialog(VideoSiteAdder &adder, qint64 playlistId, QWidget *parent = nullptr);

    QLineEdit *linkField() const { return m_link; }
    QPushButton *addButton() const { return m_add; }
    // Shown over the Add button, in place of its text, while busy.
    ProgressSpinner *busyRing() const { return m_ring; }
    QString errorText() const;
    bool isBusy() const { return m_busy; }
    // Shows the one-time multi-device tip; called after a video was added.
    void setFirstUploadTip(std::function<void()> tip) { m_tip = std::move(tip); }

Q_SIGNALS:
    // Shown by the caller as a snack bar, followed by the one-time multi-device tip.
    void added(const QString &message);

private:
    struct Parts
    {
        QWidget *title;
        QWidget *content;
        QPushButton *cancel;
        QPushButton *add;
    };
    static Parts makeParts(QWidget *parent);
    YoutubeAddDialog(Parts parts, VideoSiteAdder &adder, qint64 playlistId, QWidget *parent);
    void submit();
    void setBusy(bool busy);

    VideoSiteAdder &m_adder;
    qint64 m_playlistId;
    QPushButton *m_cancel;
    QPushButton *m_add;
    QLineEdit *m_link = nullptr;
    QLabel *m_error = nullptr;
    ProgressSpinner *m_ring = nullptr;
    QString m_addText;
    bool m_busy = false;
    std::function<void()> m_tip;
};
