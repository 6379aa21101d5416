/*
 * Builds a dark column that lists one video's notes and holds a form to add or edit one.
 * setVideo() picks the stream to follow, and each change of it rebuilds the rows and then
 * refreshes the rest. Saving and deleting go through m_editor and leave the rows alone, so the
 * list changes when the stream reports it. refresh() derives texts, colours and visibility from
 * the position, the form state and the stream, so code that changes one of these calls it
 * afterwards. Rows are made and destroyed in rebuildList() alone.
 */
#include "notes_panel.h"

#include "core/async/while_alive.h"
#include "core/icons/icon_views.h"
#include "core/widgets/elided_label.h"
#include "core/widgets/message_bar.h"

#include "features/player/model/notes_by_video.h"

#include "core/i18n/l10n.h"

#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace {

QPushButton *notesButton(const QString &style, QWidget *parent)
{
    auto *b = new QPushButton(parent);
    b->setCursor(Qt::PointingHandCursor);
    b->setStyleSheet(style);
    return b;
}

} // namespace

NotesPanel::NotesPanel(NotesByVideo &notes, TimeNoteEditor editor, QWidget *parent)
    : QWidget(parent), m_notes(notes), m_editor(std::move(editor))
{
    setObjectName(QStringLiteral("notesPanel"));
    // The window colour of the palette is painted because auto-fill is on; the same palette is
    // reused for the list and its viewport below.
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, QColor(0x1E, 0x1E, 0x22));
    pal.setColor(QPalette::WindowText, Qt::white);
    setPalette(pal);

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(12, 12, 12, 12);
    column->setSpacing(10);

    auto *header = new QHBoxLayout;
    auto *icon = new PalvoIconView(PalvoIcon::note, 22, true, false, this);
    m_title = new QLabel(this);
    m_title->setObjectName(QStringLiteral("notesTitle"));
    // The panel is narrow: a long title takes a second line rather than losing its end.
    m_title->setWordWrap(true);
    m_title->setStyleSheet(QStringLiteral("color: white; font-weight: bold; font-size: 14pt;"));
    m_close = notesButton(QStringLiteral("QPushButton { color: white; background: transparent; border: none; "
                                         "font-size: 16pt; }"),
                          this);
    m_close->setObjectName(QStringLiteral("closeNotes"));
    m_close->setIcon(buttonIconOf(PalvoLineIcon::close, Qt::white));
    connect(m_close, &QPushButton::clicked, this, &NotesPanel::closeRequested);
    header->addWidget(icon);
    header->addWidget(m_title, 1);
    header->addWidget(m_close);
    column->addLayout(header);

    m_entry = notesButton({}, this);
    m_entry->setObjectName(QStringLiteral("noteEntry"));
    // The note is looked up at the click, so it matches the position of that moment; no match
    // opens an empty form. The explicit this-> is needed because the constructor's parameter is
    // also called notes.
    connect(m_entry, &QPushButton::clicked, this, [this] { openForm(currentNote(this->notes(), m_positionMs)); });
    column->addWidget(m_entry);

    m_form = new QWidget(this);
    auto *form = new QVBoxLayout(m_form);
    form->setContentsMargins(0, 0, 0, 0);
    auto *field = new QHBoxLayout;
    m_formTime = new QLabel(m_form);
    m_formTime->setStyleSheet(QStringLiteral("color: #FFC107; font-weight: bold;"));
    m_text = new QPlainTextEdit(m_form);
    // Up to three lines.
    m_text->setFixedHeight(m_text->fontMetrics().lineSpacing() * 3 + 14);
    field->addWidget(m_formTime, 0, Qt::AlignTop);
    field->addWidget(m_text, 1);
    form->addLayout(field);
    auto *actions = new QHBoxLayout;
    actions->addStretch(1);
    m_cancel = notesButton({}, m_form);
    m_save = notesButton(QStringLiteral("QPushButton { background: #FFC107; color: black; font-weight: bold; "
                                        "border-radius: 8px; padding: 6px 14px; }"),
                         m_form);
    m_cancel->setObjectName(QStringLiteral("cancelNote"));
    m_save->setObjectName(QStringLiteral("saveNote"));
    m_text->setObjectName(QStringLiteral("noteText"));
    connect(m_cancel, &QPushButton::clicked, this, &NotesPanel::closeForm);
    connect(m_save, &QPushButton::clicked, this, &NotesPanel::save);
    actions->addWidget(m_cancel);
    actions->addWidget(m_save);
    form->addLayout(actions);
    m_form->hide();
    column->addWidget(m_form);

    auto *divider = new QFrame(this);
    divider->setFrameShape(QFrame::HLine);
    divider->setStyleSheet(QStringLiteral("color: rgba(255,255,255,40);"));
    column->addWidget(divider);

    m_status = new QLabel(this);
    // The label also shows the stream's error message; as plain text, angle brackets in it are not
    // taken for markup.
    m_status->setTextFormat(Qt::PlainText);
    m_status->setWordWrap(true);
    m_status->setAlignment(Qt::AlignCenter);
    column->addWidget(m_status);
    auto *scroll = new QScrollArea(this);
    // Lets the list take the viewport's width, so the rows wrap and elide to the panel instead of
    // keeping a width of their own.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    m_list = new QWidget;
    m_listLayout = new QVBoxLayout(m_list);
    m_listLayout->setContentsMargins(0, 0, 0, 0);
    m_listLayout->setSpacing(6);
    // The stretch stays the last item and pushes the rows to the top; rebuildList() inserts in
    // front of it.
    m_listLayout->addStretch(1);
    scroll->setWidget(m_list);
    // The list lies on the panel's dark ground, which its white text and icons need;
    // a scroll area's viewport would paint the page's light ground instead.
    m_list->setObjectName(QStringLiteral("notesList"));
    m_list->setAutoFillBackground(true);
    m_list->setPalette(pal);
    scroll->viewport()->setAutoFillBackground(true);
    scroll->viewport()->setPalette(pal);
    column->addWidget(scroll, 1);
    refresh();
}

// Switches the panel to another video. The same id returns early, which keeps a form that is being
// filled in.
void NotesPanel::setVideo(qint64 videoId)
{
    if (m_videoId == videoId)
        return;
    m_videoId = videoId;
    // Without this the former video's stream would go on rebuilding the list. On the first call
    // the connection is empty and nothing happens.
    disconnect(m_streamChanged);
    m_stream = &m_notes.forVideo(videoId);
    m_streamChanged = connect(m_stream, &VideoNotesStream::changed, this, [this] {
        rebuildList();
        refresh();
    });
    // The draft belongs to the former video, while save() writes under m_videoId, so it must not
    // survive the switch.
    closeForm();
    rebuildList();
    refresh();
}

void NotesPanel::setPositionMs(qint64 positionMs)
{
    if (positionMs == m_positionMs)
        return;
    m_positionMs = positionMs;
    refresh();
}

// Gives an empty list when there is no stream or its notes have not arrived. Callers can't tell
// that from a video without notes, so refresh() asks the stream itself for the status line.
QList<VideoNote> NotesPanel::notes() const
{
    return m_stream && m_stream->notes() ? *m_stream->notes() : QList<VideoNote>();
}

QList<QWidget *> NotesPanel::rows() const { return m_rows; }

// Finds the button by the object name that rebuildList() gives it; a row out of range gives null.
QPushButton *NotesPanel::deleteButton(int row) const
{
    return row >= 0 && row < m_rows.size() ? m_rows[row]->findChild<QPushButton *>(QStringLiteral("deleteNote"))
                                           : nullptr;
}

// An empty note means a new one. m_editing keeps a copy, which later tells save() what is edited
// and refresh() which button text and time to show.
void NotesPanel::openForm(const std::optional<VideoNote> &note)
{
    m_editing = note;
    m_text->setPlainText(note ? note->body : QString());
    m_formOpen = true;
    // Shows the form before the text field is given the focus.
    refresh();
    m_text->setFocus();
}

// Drops the draft and the edited note together, so the next save can't be taken for an edit.
// Cancel, a stored save and a change of video all end here.
void NotesPanel::closeForm()
{
    m_text->clear();
    m_editing.reset();
    m_formOpen = false;
    refresh();
}

void NotesPanel::save()
{
    // While a write is under way, a second click is ignored, so one draft isn't stored twice.
    if (!m_videoId || m_saving)
        return;
    const QString text = m_text->toPlainText();
    // Trimming serves this test; the text is handed on with its spaces and line breaks as typed.
    if (text.trimmed().isEmpty())
        return; // the form stays open
    m_saving = true;
    // The position is the one at the click on save, not at the opening: a form opened at 12000 and
    // saved at 15000 passes 15000, along with the edited note if there is one.
    thenWhileAlive(m_editor.save(*m_videoId, m_positionMs, m_editing, text), this, [this](const DbStatus &saved) {
        // Cleared before the result is looked at, so the user can try again after a failure.
        m_saving = false;
        // A failed write leaves the form as it was, and says so.
        if (writeStored(this, "NotesPanel", QStringLiteral("save note"), saved))
            closeForm();
    });
}

// The texts that follow the position, the form and the catalogue.
void NotesPanel::refresh()
{
    if (!localizationsOf(this))
        return; // not in the window yet
    const AppLocalizations &t = l10n(this);
    m_title->setText(t.st122());
    m_cancel->setText(t.cancelAction());
    m_save->setText(m_editing ? t.lblSave() : t.lblAdd());
    m_text->setPlaceholderText(t.st123());
    m_entry->setVisible(!m_formOpen);
    m_form->setVisible(m_formOpen);
    // The entry button is hidden while the form is open, so its text is worked out when it is
    // back. A note near the position gives its own time on orange, otherwise the current time
    // stands on yellow.
    if (!m_formOpen) {
        const std::optional<VideoNote> near = currentNote(notes(), m_positionMs);
        m_entry->setText(near ? t.gx23(formatNoteTime(near->positionMs)) : t.gx24(formatNoteTime(m_positionMs)));
        m_entry->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: black; font-weight: bold; "
                                              "border-radius: 10px; padding: 8px; }")
                                   .arg(near ? QStringLiteral("#FF9800") : QStringLiteral("#FFD54F")));
    }
    // A new note sits where the video is now, so its time follows the video.
    m_formTime->setText(formatNoteTime(m_editing ? m_editing->positionMs : m_positionMs) + QLatin1Char(' '));

    // The order decides: no stream, or one with neither notes nor error, shows the waiting dots.
    // An error comes before the notes, so if the stream holds both, the message stands above the
    // rows.
    if (!m_stream || (!m_stream->notes() && !m_stream->error())) {
        m_status->setText(QStringLiteral("\u2026"));
        m_status->setStyleSheet(QStringLiteral("color: rgba(255,255,255,150);"));
        m_status->show();
    } else if (m_stream->error()) {
        m_status->setText(m_stream->error()->message);
        m_status->setStyleSheet(QStringLiteral("color: #EF5350;"));
        m_status->show();
    } else if (m_stream->notes()->isEmpty()) {
        m_status->setText(t.st121());
        m_status->setStyleSheet(QStringLiteral("color: rgba(255,255,255,150);"));
        m_status->show();
    } else {
        m_status->hide();
    }
}

// Rebuilds from nothing instead of comparing. Deleting a row also takes it out of the layout,
// which leaves the stretch alone before new rows go in.
void NotesPanel::rebuildList()
{
    qDeleteAll(m_rows);
    m_rows.clear();
    for (const VideoNote &note : notes()) {
        auto *row = new QWidget(m_list);
        row->setCursor(Qt::PointingHandCursor);
        // Read back in eventFilter() to know where to seek.
        row->setProperty("positionMs", note.positionMs);
        // A plain widget has no click signal, so the panel watches the row's presses. The delete
        // button takes its own left click, which therefore doesn't seek.
        row->installEventFilter(this);
        auto *h = new QHBoxLayout(row);
        h->setContentsMargins(4, 4, 4, 4);
        auto *time = new QLabel(formatNoteTime(note.positionMs), row);
        time->setStyleSheet(QStringLiteral("background: #FFC107; color: black; font-weight: bold; "
                                           "border-radius: 6px; padding: 2px 6px;"));
        // A long note takes a few lines of the narrow panel and ends in "…"; the
        // whole text is its tooltip and the caption's.
        auto *body = new ElidedLabel(row, 4);
        body->setObjectName(QStringLiteral("noteBody"));
        body->setFullText(note.body);
        // The text's natural width is ignored, so a long note can't widen the row; the stretch
        // factor gives it the room that is left.
        body->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        body->setStyleSheet(QStringLiteral("color: white;"));
        auto *remove = notesButton(QStringLiteral("QPushButton { color: rgba(255,255,255,180); background: "
                                                  "transparent; border: none; }"),
                                   row);
        remove->setObjectName(QStringLiteral("deleteNote"));
        remove->setIcon(buttonIconOf(PalvoIcon::trash, true));
        // At once, without asking; the list follows through the stream.
        connect(remove, &QPushButton::clicked, this, [this, id = note.id] {
            thenWhileAlive(m_editor.remove(id), this, [this](const DbStatus &removed) {
                writeStored(this, "NotesPanel", QStringLiteral("delete note"), removed);
            });
        });
        h->addWidget(time, 0, Qt::AlignTop);
        h->addWidget(body, 1);
        h->addWidget(remove, 0, Qt::AlignTop);
        // m_rows doesn't hold the new row yet, so its size is the next free place: with two rows
        // the third goes to index 2 and the stretch moves to 3.
        m_listLayout->insertWidget(m_rows.size(), row);
        m_rows << row;
    }
}

// Turns a left press on a row into a seek. The cast pointer is merely compared with the known
// rows, so other watched objects fall through to the base class.
bool NotesPanel::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::MouseButtonPress && m_rows.contains(static_cast<QWidget *>(watched))) {
        if (static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton)
            Q_EMIT seekRequested(watched->property("positionMs").toLongLong());
        // Other mouse buttons are swallowed as well, without a seek.
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

// Language changes need new texts. A new parent may bring the catalogue within reach, which
// refresh() lacked when the constructor called it.
void NotesPanel::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::LanguageChange || event->type() == QEvent::ParentChange)
        refresh();
}
