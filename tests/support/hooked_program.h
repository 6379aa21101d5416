#pragma once

#include <QString>

// The `palvo` program with the test hook (palvo-hooked), which the roads and the
// benchmarks start; a target that starts it depends on palvo-hooked.
QString hookedProgramPath();
