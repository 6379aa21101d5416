#pragma once

#include "query.h"

// Brings a file to the current schema version. Runs on the worker right after
// the file opened. The create or upgrade steps and the user_version write form
// one transaction, so a failing step leaves the file as it was and the next
// opening retries from the same version.
namespace schema_migration {

constexpr int kSchemaVersion = 21;

void migrate(SqlSession &session);

// Nearest palette colour by hue; the earlier colour wins a tie.
quint32 nearestByHue(quint32 argb, const QVector<quint32> &palette);
double hueOf(quint32 argb);

extern const QVector<quint32> kProfilePalette;
extern const QVector<quint32> kPlaylistPalette;
constexpr quint32 kUnsortedColor = 0xFFC4B5A3;
constexpr quint32 kSeedProfileColor = 0xFFFF9C2A;

} // namespace schema_migration
