#pragma once

namespace palvo::service {

// `palvo-service admin <command> --store DIR ...`: works on the store directly, also while the
// service runs (SQLite's own locking keeps the two apart). Returns the exit code.
int runAdmin(int argc, char **argv);

} // namespace palvo::service
