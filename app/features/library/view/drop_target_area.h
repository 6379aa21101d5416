#pragma once

#include "features/library/model/library_repository.h"

#include <QPointer>
#include <QWidget>

class EditLock;
class QLabel;

// Shows `child` and takes media files dropped onto it into the playlist. While
// files are dragged over it a translucent card says where to drop them. Under
// the edit lock a drop only shows the edit-locked notice. UI thread.
class DropTargetArea : public QWidget
{
    Q_OBJECT
public:
    // `lock` none: drops are always taken.
    DropTargetArea(qint64 playlistId, QWidget *child, LibraryRepository &repository, EditLock *lock,
                   QWidget *parent = nullptr);

    bool isDragging() const { return m_dragging; }
    // Shows the one-time multi-device tip; called after a run that added files.
    void setFirstUploadTip(std::function<void()> tip) { m_tip = std::move(tip); }
    // The dropped paths that the library takes (media extensions, any case), in order.
    static QStringList mediaPathsOf(const QList<QUrl> &urls);

Q_SIGNALS:
    // An add run ended; `message` is the text for the snack bar.
    void added(const AddLocalFilesResult &result, const QString &message);
    void failed(const QString &error);

protected:
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragLeaveEvent(QDragLeaveEvent *event) override;
    void dropEvent(QDropEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void setDragging(bool dragging);

    qint64 m_playlistId;
    QWidget *m_child;
    LibraryRepository &m_repository;
    QPointer<EditLock> m_lock;
    QWidget *m_overlay;
    QLabel *m_label;
    bool m_dragging = false;
    std::function<void()> m_tip;
};
