/*
 * Loads libraries through the Windows loader, carrying the HMODULE as an opaque pointer and
 * reporting a failed load by its error number.
 */
#include "native_library.h"

#include <QFileInfo>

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

QString folderOf(const void *address)
{
    HMODULE module = nullptr;
    // The unchanged-refcount flag takes no reference on the module, so there is none to release
    // afterwards.
    if (!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                            static_cast<LPCWSTR>(address), &module))
        return {};
    wchar_t path[MAX_PATH];
    const DWORD length = GetModuleFileNameW(module, path, MAX_PATH);
    // A path that does not fit is cut and reported as MAX_PATH long, so that length counts as
    // unknown too.
    if (length == 0 || length == MAX_PATH)
        return {};
    return QFileInfo(QString::fromWCharArray(path, int(length))).absolutePath();
}

} // namespace NativeLibrary
