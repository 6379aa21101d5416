#pragma once

// Repairs, once per account database, what earlier sync runs could leave:
// profiles of one name, playlists of one name in a profile (or two Unsorted
// ones), local videos sent as details only while their file is here, and
// twin profiles that two devices each sent to the family.
// UI thread; the statements run on the database worker one by one.

#include "core/scope/scope.h"

#include <QFuture>

class AppDatabase;

class LibraryRepair
{
public:
    static constexpr char kDoneKey[] = "repair.dedupe_library.v2";
    static constexpr char kTwinsDoneKey[] = "repair.twin_profiles.v1";

    explicit LibraryRepair(AppDatabase &db) : m_db(db) {}

    // Never fails to the caller; after an error the flag stays unset and the
    // next start repairs what is left.
    QFuture<void> runOnce();

private:
    AppDatabase &m_db;
};
