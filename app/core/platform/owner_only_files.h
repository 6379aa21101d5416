#pragma once

#include <QString>
#include <QStringList>

// The family's files are the computer user's own. What the program writes under its
// own folders is created so through the process's file-mode mask (set by the host);
// these take group's and others' rights off what an older version left behind.
namespace OwnerOnlyFiles {

// Every entry under `root`, `root` included: group's and others' rights removed, the
// owner's kept (a read-only file stays read-only). Symbolic links are neither changed
// nor followed. The number of entries changed; entries that cannot be changed are
// passed over. Any thread.
int tighten(const QString &root);

// The program's own folders (data, settings, cache), tightened on a worker thread.
// Returns at once.
void tightenInBackground(const QStringList &roots);

} // namespace OwnerOnlyFiles
