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

// Points slot at the library's export name; false when it has none.
template<typename F>
bool bindSymbol(void *library, const char *name, F &slot)
{
    slot = reinterpret_cast<F>(symbol(library, name));
    return slot != nullptr;
}

} // namespace NativeLibrary
