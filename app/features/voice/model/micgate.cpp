#include "micgate.h"

#include "core/platform/native_library.h"

#include <QStringList>

#include <vector>

namespace {

template<typename F>
void bind(void *lib, const char *name, F &slot)
{
    slot = reinterpret_cast<F>(NativeLibrary::symbol(lib, name));
}

// The zero-terminated text the library wrote, never reading past the buffer.
QString decode(const std::vector<Micgate::Utf16> &buffer)
{
    std::size_t length = 0;
    while (length < buffer.size() && buffer[length] != 0)
        ++length;
    return QString::fromUtf16(buffer.data(), qsizetype(length));
}

} // namespace

QString Micgate::libraryName()
{
#if defined(Q_OS_WIN)
    return QStringLiteral("micgate.dll");
#elif defined(Q_OS_MACOS)
    return QStringLiteral("libmicgate.dylib");
#else
    return QStringLiteral("libmicgate.so");
#endif
}

MicgateLoad Micgate::tryLoadOrThrow(const QString &path)
{
    const NativeLibrary::Handle handle = NativeLibrary::open(path);
    if (!handle.library)
        return {nullptr, handle.error};
    auto b = std::make_unique<Micgate>();
    bind(handle.library, "wasapi_start_v2", b->startV2);
    bind(handle.library, "wasapi_start", b->start);
    bind(handle.library, "wasapi_stop", b->stop);
    bind(handle.library, "wasapi_read", b->read);
    bind(handle.library, "wasapi_get_diag", b->getDiag);
    bind(handle.library, "wasapi_probe", b->probeDevice);
    QStringList missing;
    if (!b->start)
        missing << QStringLiteral("wasapi_start");
    if (!b->stop)
        missing << QStringLiteral("wasapi_stop");
    if (!b->read)
        missing << QStringLiteral("wasapi_read");
    if (!b->getDiag)
        missing << QStringLiteral("wasapi_get_diag");
    if (!b->probeDevice)
        missing << QStringLiteral("wasapi_probe");
    if (!missing.isEmpty())
        return {nullptr, QStringLiteral("missing export: ") + missing.join(QStringLiteral(", "))};
    return {std::move(b), QString()};
}

QString Micgate::getDiagLog() const
{
    std::vector<Utf16> buffer(kDiagUnits, 0);
    getDiag(buffer.data(), kDiagUnits);
    return decode(buffer);
}

QString Micgate::probe(const std::optional<QString> &deviceId) const
{
    std::vector<Utf16> buffer(kProbeUnits, 0);
    const Utf16 *device = deviceId ? reinterpret_cast<const Utf16 *>(deviceId->utf16()) : nullptr;
    probeDevice(device, buffer.data(), kProbeUnits);
    return decode(buffer);
}
