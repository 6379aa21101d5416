#pragma once

#include <QString>

#include <chrono>

// UTC, milliseconds, three more digits when the microseconds are not zero, "Z":
// "2024-05-01T09:30:00.123Z". The stamps of synchronised rows and their change
// messages; they are compared as text.
QString syncStamp(std::chrono::system_clock::time_point at);
QString syncStampNow();
