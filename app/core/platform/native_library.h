#pragma once

#include <QString>

// Opens a shared library by name from this library's own code, so that its run-time
// search path ($ORIGIN) applies, not that of a toolkit library. Never unloaded.
namespace NativeLibrary {

struct Handle
{
    void *library = nullptr;
    QString error;
};

Handle open(const QString &name);
void *symbol(void *library, const char *name);
void close(void *library);
// The folder of the library (or program) that holds `address`; empty when unknown.
QString folderOf(const void *address);

} // namespace NativeLibrary
