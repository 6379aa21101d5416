/*
 * Binds the C functions of the keyword library to the KeywordEngine interface. tryLoadFrom opens
 * the library and resolves its exports; only a complete set yields an object, so the methods can
 * call their function pointers without null checks. Objects should therefore come from tryLoad or
 * tryLoadFrom, as a directly constructed one has null pointers.
 */
#include "hearkit_binding.h"

#include "core/platform/native_library.h"

QString Hearkit::libraryName()
{
#if defined(Q_OS_WIN)
    return QStringLiteral("hearkit.dll");
#elif defined(Q_OS_MACOS)
    return QStringLiteral("libhearkit.dylib");
#else
    return QStringLiteral("libhearkit.so");
#endif
}

std::unique_ptr<Hearkit> Hearkit::tryLoad() { return tryLoadFrom(libraryName()); }

std::unique_ptr<Hearkit> Hearkit::tryLoadFrom(const QString &nameOrPath)
{
    const NativeLibrary::Handle handle = NativeLibrary::open(nameOrPath);
    if (!handle.library)
        return nullptr;
    auto h = std::make_unique<Hearkit>();
    Embed embed = nullptr;
    // kws_embed is never called, but a build without it is not the library we know.
    const bool all = NativeLibrary::bindSymbol(handle.library, "kws_init", h->m_init) &&
                     NativeLibrary::bindSymbol(handle.library, "kws_load_templates", h->m_loadTemplates) &&
                     NativeLibrary::bindSymbol(handle.library, "kws_set_threshold", h->m_setThreshold) &&
                     NativeLibrary::bindSymbol(handle.library, "kws_reset", h->m_reset) && NativeLibrary::bindSymbol(handle.library, "kws_push", h->m_push) &&
                     NativeLibrary::bindSymbol(handle.library, "kws_shutdown", h->m_shutdown) &&
                     NativeLibrary::bindSymbol(handle.library, "kws_last_error", h->m_lastError) &&
                     NativeLibrary::bindSymbol(handle.library, "kws_embed", embed);
    // The && chain stops at the first missing export; the partly bound object is then destroyed
    // and the caller gets null.
    return all ? std::move(h) : nullptr;
}

// Zero means success. The temporary UTF-8 buffer lives until the end of the full expression, so
// the pointer is valid during the call but not after it.
bool Hearkit::init(const QString &modelPath) { return m_init(modelPath.toUtf8().constData()) == 0; }

bool Hearkit::loadTemplates(const QString &templatesPath)
{
    return m_loadTemplates(templatesPath.toUtf8().constData()) == 0;
}

int Hearkit::setThreshold() { return m_setThreshold(kThreshold); }

int Hearkit::reset() { return m_reset(); }

int Hearkit::push(const std::int16_t *samples, int count) { return m_push(samples, count); }

int Hearkit::shutdown() { return m_shutdown(); }

std::optional<QString> Hearkit::lastError()
{
    const char *text = m_lastError();
    // A null pointer must be caught here, since fromUtf8 would turn it into an empty string and
    // hide the difference.
    if (!text)
        return std::nullopt;
    return QString::fromUtf8(text);
}
