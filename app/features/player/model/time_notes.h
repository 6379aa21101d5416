#pragma once

#include "core/db/rows.h"

#include <QFuture>
#include <QList>

#include <functional>
#include <optional>

class AppDatabase;
class PlayerPushService;

// mm:ss of a note's moment; the minutes grow past two digits from 100 on.
QString formatNoteTime(qint64 ms);

// The note the entry button edits: the nearest within 1.5 s of the position;
// of two as near, the later in the list.
std::optional<VideoNote> currentNote(const QList<VideoNote> &notes, qint64 positionMs);

// Writes the time notes and sends each change to the family's other devices
// without waiting for the send; a push never undoes the local change.
// UI thread; the writes run on the database's worker.
class TimeNoteEditor
{
public:
    TimeNoteEditor(AppDatabase &db, std::function<PlayerPushService *()> push) : m_db(db), m_push(std::move(push)) {}

    // A new note at `positionMs`, or the edited note's text only. A blank text
    // saves nothing (an invalid-data error); otherwise the write's answer.
    QFuture<DbStatus> save(qint64 videoId, qint64 positionMs, const std::optional<VideoNote> &edited,
                           const QString &text);
    // A sent note's deletion goes to the service with its cloud id.
    QFuture<DbStatus> remove(qint64 noteId);

private:
    AppDatabase &m_db;
    std::function<PlayerPushService *()> m_push;
};
