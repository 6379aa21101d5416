/*
 * Opens the click engine library and fills a table of function pointers from its exports. load()
 * keeps one table for the process and takes it from loadFrom(), which gives either a complete
 * table or null, so callers need not test single pointers.
 */
#include "tonmill_bindings.h"

#include "core/log.h"

#include "core/platform/native_library.h"

#include <QStringList>

#include <memory>

QString TonmillBindings::libraryName()
{
#if defined(Q_OS_WIN)
    return QStringLiteral("tonmill.dll");
#elif defined(Q_OS_MACOS)
    return QStringLiteral("libtonmill.dylib");
#else
    return QStringLiteral("libtonmill.so");
#endif
}

const TonmillBindings *TonmillBindings::loadFrom(const QString &name)
{
    // Never unloaded: a running engine thread lives in it.
    const NativeLibrary::Handle handle = NativeLibrary::open(name);
    if (!handle.library) {
        palvoLog("tonmill", QStringLiteral("load failed: ") + handle.error);
        return nullptr;
    }
    void *lib = handle.library;
    auto b = std::make_unique<TonmillBindings>();
    QStringList missing;
    // Each slot's own pointer type reaches bindSymbol through auto. A missing export is noted and
    // the binding goes on, so the log line can name them all at once.
    const auto bind = [&](const char *symbol, auto &slot) {
        if (!NativeLibrary::bindSymbol(lib, symbol, slot))
            missing << QString::fromLatin1(symbol);
    };
    bind("tonmill_init", b->init);
    bind("tonmill_shutdown", b->shutdown);
    bind("tonmill_start_metronome", b->startMetronome);
    bind("tonmill_stop_metronome", b->stopMetronome);
    bind("tonmill_set_metronome_bpm", b->setMetronomeBpm);
    bind("tonmill_set_metronome_sound", b->setMetronomeSound);
    bind("tonmill_set_metronome_volume", b->setMetronomeVolume);
    bind("tonmill_play_oneshot", b->playOneshot);
    bind("tonmill_last_error", b->lastError);
    if (!missing.isEmpty()) {
        palvoLog("tonmill", QStringLiteral("load failed: %1 lacks %2").arg(name, missing.join(QLatin1String(", "))));
        NativeLibrary::close(lib); // it bound incompletely, so nothing of it ever ran
        return nullptr;
    }
    // From here nothing deletes the table, as load() hands out the same pointer for the life of
    // the process. On the incomplete path above, the unique_ptr frees it.
    return b.release();
}

const TonmillBindings *TonmillBindings::load()
{
    static const TonmillBindings *bindings = nullptr;
    if (!bindings)
        bindings = loadFrom(libraryName());
    return bindings;
}
