#pragma once

#include "features/player/model/time_notes.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

class NotesByVideo;
class QLabel;
class QPlainTextEdit;
class QPushButton;
class QVBoxLayout;
class VideoNotesStream;

// The side column of time notes: the video's notes in time order, the entry
// button that adds a note at the current moment or edits the one next to it,
// and a delete button per note; a tap on a note seeks there. The list follows
// the database, sync writes included. UI thread only.
class NotesPanel : public QWidget
{
    Q_OBJECT

public:
    NotesPanel(NotesByVideo &notes, TimeNoteEditor editor, QWidget *parent = nullptr);

    void setVideo(qint64 videoId);
    // Whole seconds, as the page passes them.
    void setPositionMs(qint64 positionMs);

    bool formOpen() const { return m_formOpen; }
    std::optional<VideoNote> editing() const { return m_editing; }
    QPushButton *entryButton() const { return m_entry; }
    QPlainTextEdit *textField() const { return m_text; }
    QLabel *formTime() const { return m_formTime; }
    QPushButton *saveButton() const { return m_save; }
    QPushButton *cancelButton() const { return m_cancel; }
    QLabel *listStatus() const { return m_status; }
    // The note rows in list order.
    QList<QWidget *> rows() const;
    QPushButton *deleteButton(int row) const;

Q_SIGNALS:
    void closeRequested();
    void seekRequested(qint64 positionMs);

protected:
    void changeEvent(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void openForm(const std::optional<VideoNote> &note);
    void closeForm();
    void save();
    void refresh();
    void rebuildList();
    QList<VideoNote> notes() const;

    NotesByVideo &m_notes;
    TimeNoteEditor m_editor;
    std::optional<qint64> m_videoId;
    QPointer<VideoNotesStream> m_stream;
    QMetaObject::Connection m_streamChanged;
    qint64 m_positionMs = 0;
    bool m_formOpen = false;
    std::optional<VideoNote> m_editing;
    bool m_saving = false;

    QLabel *m_title = nullptr;
    QPushButton *m_close = nullptr;
    QPushButton *m_entry = nullptr;
    QWidget *m_form = nullptr;
    QLabel *m_formTime = nullptr;
    QPlainTextEdit *m_text = nullptr;
    QPushButton *m_cancel = nullptr;
    QPushButton *m_save = nullptr;
    QLabel *m_status = nullptr;
    QWidget *m_list = nullptr;
    QVBoxLayout *m_listLayout = nullptr;
    QList<QWidget *> m_rows;
};
