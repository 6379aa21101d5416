#pragma once

// The cloud ids this device gives its rows, made and stored when a row has
// none. The write only fills an empty id and the id is read back, so an edit
// and the first full push racing for the same row end with one id. Each
// answers empty when the row is gone. Database worker.

#include <QString>

#include <optional>

class SqlSession;

namespace CloudIds {

// These two also stamp the row with `now` when they give it its id.
QString ensureProfile(SqlSession &s, qint64 id, const QString &now);
QString ensurePlaylist(SqlSession &s, qint64 id, const QString &now);
// A note's stamp is set too when one is given.
QString ensureNote(SqlSession &s, qint64 id, const std::optional<QString> &stamp);
QString ensureVideo(SqlSession &s, qint64 id);

// The video's cloud id, empty when it has none; `exists` tells whether the row is there.
QString ofVideo(SqlSession &s, qint64 videoId, bool *exists = nullptr);

} // namespace CloudIds
