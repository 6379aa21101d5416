/*
 * Wraps a child widget and adds media files dropped on it to one playlist. Entering, leaving and
 * dropping all go through setDragging, which keeps the flag and the overlay in step. A drop is
 * filtered to media paths, checked against the edit lock and handed to the repository, whose
 * result comes back as one of two signals.
 */
#include "drop_target_area.h"

#include "core/async/while_alive.h"
#include "core/media/media_types.h"

#include "core/i18n/l10n.h"
#include "core/i18n/write_failures.h"
#include "core/widgets/kit_services.h"
#include "core/widgets/toggles.h"

#include <QDragEnterEvent>
#include <QLabel>
#include <QMimeData>
#include <QVBoxLayout>

DropTargetArea::DropTargetArea(qint64 playlistId, QWidget *child, LibraryRepository &repository, EditLock *lock,
                               QWidget *parent)
    : QWidget(parent), m_playlistId(playlistId), m_child(child), m_repository(repository), m_lock(lock)
{
    setAcceptDrops(true);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    if (m_child)
        layout->addWidget(m_child);
    // Not in the layout, so that it can lie over the child; its geometry therefore has to be set
    // by hand.
    m_overlay = new QWidget(this);
    m_overlay->setAttribute(Qt::WA_TransparentForMouseEvents);
    // Without this the translucent palette colour below would not be painted.
    m_overlay->setAutoFillBackground(true);
    QPalette shade = m_overlay->palette();
    shade.setColor(QPalette::Window, QColor(0, 0, 0, 90));
    m_overlay->setPalette(shade);
    auto *centre = new QVBoxLayout(m_overlay);
    m_label = new QLabel(m_overlay);
    m_label->setTextFormat(Qt::PlainText);
    m_label->setAlignment(Qt::AlignCenter);
    m_label->setStyleSheet(QStringLiteral("background: white; border-radius: 16px; padding: 24px; font-size: 24pt; font-weight: bold;"));
    centre->addWidget(m_label, 0, Qt::AlignCenter);
    m_overlay->hide();
}

QStringList DropTargetArea::mediaPathsOf(const QList<QUrl> &urls)
{
    QStringList kept;
    for (const QUrl &url : urls) {
        // toLocalFile is empty for anything but a file URL, so a dragged web link drops out here.
        const QString path = url.toLocalFile();
        if (!path.isEmpty() && isMediaPath(path))
            kept << path;
    }
    return kept;
}

void DropTargetArea::setDragging(bool dragging)
{
    m_dragging = dragging;
    if (dragging) {
        const AppLocalizations &texts = l10n(this);
        // Fetched at each call, so the card follows the current language.
        m_label->setText(texts.lblDropHereToAdd());
        m_overlay->setGeometry(rect());
        m_overlay->raise();
    }
    m_overlay->setVisible(dragging);
}

// Takes any drag with URLs, media or not; the sorting waits for the drop. Qt sends no drop to a
// widget that did not accept the drag.
void DropTargetArea::dragEnterEvent(QDragEnterEvent *event)
{
    if (!event->mimeData()->hasUrls())
        return;
    event->acceptProposedAction();
    setDragging(true);
}

void DropTargetArea::dragLeaveEvent(QDragLeaveEvent *event)
{
    QWidget::dragLeaveEvent(event);
    setDragging(false);
}

void DropTargetArea::dropEvent(QDropEvent *event)
{
    // A drop is not followed by a leave event, so the card must be hidden here.
    setDragging(false);
    const QStringList paths = mediaPathsOf(event->mimeData()->urls());
    event->acceptProposedAction();
    if (paths.isEmpty())
        return;
    // Asked at the drop and not on entering, so the card also shows under the lock. m_lock is a
    // QPointer: with no lock, or one already deleted, the drop is taken.
    if (m_lock && m_lock->isLocked()) {
        showEditLockedNotice(this, l10n(this).ui87());
        return;
    }
    thenWhileAlive(m_repository.addLocalFiles(m_playlistId, paths), this, [this](const DbResult<AddLocalFilesResult> &result) {
        const AppLocalizations &texts = l10n(this);
        if (!result.ok()) {
            Q_EMIT failed(reportWriteFailure(texts, "DropTarget", QStringLiteral("add"), result.error()));
            return;
        }
        const QString message = addLocalFilesMessage(texts, result.value(), texts.ui91());
        Q_EMIT added(result.value(), message);
        // The tip comes after the signal and only when at least one file was added; a successful
        // run that added none skips it.
        if (result.value().addedCount > 0 && m_tip)
            m_tip();
    });
}

void DropTargetArea::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // Keeps the overlay covering the whole area when the size changes during a drag.
    m_overlay->setGeometry(rect());
}

void DropTargetArea::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    // Already dragging, so this call just sets the card's text again in the new language.
    if (event->type() == QEvent::LanguageChange && m_dragging)
        setDragging(true);
}
