#include "native_library.h"

#include <windows.h>

namespace NativeLibrary {

Handle open(const QString &name)
{
    HMODULE lib = LoadLibraryW(reinterpret_cast<const wchar_t *>(name.utf16()));
    if (!lib)
        return Handle{nullptr, QStringLiteral("LoadLibrary failed (error %1)").arg(GetLastError())};
    return Handle{lib, QString()};
}

void *symbol(void *library, const char *name)
{
    return reinterpret_cast<void *>(GetProcAddress(static_cast<HMODULE>(library), name));
}

void close(void *library) { FreeLibrary(static_cast<HMODULE>(library)); }

} // namespace NativeLibrary
