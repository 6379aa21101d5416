/*
 * Binds a native capture library and turns its pull-style reads into chunks pushed to a handler.
 * Loading opens the library, resolves its exports and yields an object only when the required ones
 * are found. Starting a stream calls the library, sizes the read buffer and sets a periodic timer;
 * each tick reads once and hands over a copy of the bytes. The timer doubles as the sign that
 * capture runs, and stop() drops it together with the handler and the buffer.
 */
#include "micgate.h"

#include "core/platform/native_library.h"
#include "core/time/clock.h"

#include <QDir>
#include <QFileInfo>
#include <QStringList>

#include <exception>
#include <optional>
#include <vector>

namespace {

// The zero-terminated text the library wrote, never reading past the buffer;
// none when it is not UTF-16 (a lone surrogate).
std::optional<QString> decode(const std::vector<Micgate::Utf16> &buffer)
{
    // Stops at the first zero unit or at the buffer's end: 'A', 'B', 0 gives length 2, and a
    // buffer without a zero is taken whole.
    std::size_t length = 0;
    while (length < buffer.size() && buffer[length] != 0)
        ++length;
    const QStringView text(buffer.data(), qsizetype(length));
    if (!text.isValidUtf16())
        return std::nullopt;
    return text.toString();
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
    NativeLibrary::bindSymbol(handle.library, "wasapi_start_v2", b->xStartV2);
    NativeLibrary::bindSymbol(handle.library, "wasapi_start", b->xStart);
    NativeLibrary::bindSymbol(handle.library, "wasapi_stop", b->xStop);
    NativeLibrary::bindSymbol(handle.library, "wasapi_read", b->xRead);
    NativeLibrary::bindSymbol(handle.library, "wasapi_get_diag", b->xGetDiag);
    NativeLibrary::bindSymbol(handle.library, "wasapi_probe", b->xProbe);
    QStringList missing;
    if (!b->xStart)
        missing << QStringLiteral("wasapi_start");
    if (!b->xStop)
        missing << QStringLiteral("wasapi_stop");
    if (!b->xRead)
        missing << QStringLiteral("wasapi_read");
    if (!b->xGetDiag)
        missing << QStringLiteral("wasapi_get_diag");
    if (!b->xProbe)
        missing << QStringLiteral("wasapi_probe");
    // Returning here destroys the partly bound object, whose destructor calls stop(); that is why
    // stop() tests xStop for null.
    if (!missing.isEmpty())
        return {nullptr, QStringLiteral("missing export: ") + missing.join(QStringLiteral(", "))};
    return {std::move(b), QString()};
}

// Drops the loader's error text; a caller that needs the reason uses tryLoadOrThrow.
std::unique_ptr<Micgate> Micgate::tryLoad(const QString &folder)
{
    const QString path = QDir(folder).filePath(libraryName());
    if (!QFileInfo::exists(path))
        return nullptr;
    return tryLoadOrThrow(path).library;
}

Micgate::~Micgate() { stop(); }

Status<QString> Micgate::startStream(const std::optional<QString> &deviceId, int flags, OnChunk onChunk)
{
    stop();
    const bool useDevice = deviceId && !deviceId->isEmpty();
    const QString device = useDevice ? *deviceId : QString();
    // Points into the local `device`, which therefore has to live until the start call below has
    // returned.
    const Utf16 *devicePtr = useDevice ? reinterpret_cast<const Utf16 *>(device.utf16()) : nullptr;
    // Without wasapi_start_v2 the older export is used and `flags` has no effect.
    const bool started = xStartV2 ? xStartV2(devicePtr, kSampleRate, std::int32_t(flags)) : xStart(devicePtr, kSampleRate);
    if (!started)
        return failure(QStringLiteral("WASAPI起動失敗:\n") + getDiagLog());
    // The buffer must have its full size before the timer exists, because poll() tells the library
    // it may write kReadBytes.
    m_buffer.assign(std::size_t(kReadBytes), 0);
    m_onChunk = std::move(onChunk);
    Clock &clock = m_clock ? *m_clock : QtClock::process();
    m_poll = clock.periodic(kPollUs, [this] { poll(); });
    return std::monostate();
}

void Micgate::poll()
{
    if (!m_poll)
        return;
    // One read takes at most 8192 bytes, 256 ms of audio at 32000 bytes a second, while a 10 ms
    // tick needs about 320, so a late tick can catch up.
    std::int32_t n = xRead(m_buffer.data(), kReadBytes);
    if (n <= 0)
        return;
    // A library that reports more than the buffer holds must not make us read past it.
    n = std::min(n, kReadBytes);
    // This copies the bytes, so the chunk stays valid when the handler calls stop() and frees
    // m_buffer.
    const QByteArray chunk(reinterpret_cast<const char *>(m_buffer.data()), qsizetype(n));
    OnChunk deliver = m_onChunk; // the handler may stop or restart capture
    if (deliver)
        deliver(chunk);
}

void Micgate::stop()
{
    // The timer goes first, so no later tick reads into the released buffer.
    m_poll.reset();
    m_onChunk = nullptr;
    m_buffer.clear();
    m_buffer.shrink_to_fit();
    if (xStop)
        xStop();
}

QString Micgate::getDiagLog() const
{
    try {
        // Zero-filled, so a call that writes nothing decodes to empty text.
        std::vector<Utf16> buffer(kDiagUnits, 0);
        xGetDiag(buffer.data(), kDiagUnits);
        return decode(buffer).value_or(QStringLiteral("(取得失敗)"));
    } catch (const std::exception &) {
        return QStringLiteral("(取得失敗)");
    }
}

QString Micgate::probe(const std::optional<QString> &deviceId) const
{
    const auto failed = [](const QString &error) { return QStringLiteral("(probe失敗: ") + error + QStringLiteral(")"); };
    try {
        std::vector<Utf16> buffer(kProbeUnits, 0);
        const Utf16 *device =
            deviceId && !deviceId->isEmpty() ? reinterpret_cast<const Utf16 *>(deviceId->utf16()) : nullptr;
        xProbe(device, buffer.data(), kProbeUnits);
        if (std::optional<QString> report = decode(buffer))
            return *report;
        return failed(QStringLiteral("the report is not UTF-16 text"));
    } catch (const std::exception &e) {
        return failed(QString::fromLocal8Bit(e.what()));
    }
}
