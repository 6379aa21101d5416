/*
 * Wraps the dlopen family: open gives an opaque pointer or an error text, and that pointer then
 * serves symbol and close.
 */
#include "native_library.h"

#include <QFileInfo>

#include <dlfcn.h>

namespace NativeLibrary {

Handle open(const QString &name)
{
    // RTLD_NOW resolves undefined functions here, so a missing one fails the open and not a later
    // call.
    void *lib = dlopen(name.toLocal8Bit().constData(), RTLD_NOW | RTLD_LOCAL);
    if (!lib)
        return Handle{nullptr, QString::fromLocal8Bit(dlerror())};
    return Handle{lib, QString()};
}

void *symbol(void *library, const char *name) { return dlsym(library, name); }

void close(void *library) { dlclose(library); }

QString folderOf(const void *address)
{
    Dl_info info{};
    if (!dladdr(address, &info) || !info.dli_fname)
        return {};
    return QFileInfo(QString::fromLocal8Bit(info.dli_fname)).absolutePath();
}

} // namespace NativeLibrary
