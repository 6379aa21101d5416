/*
 * Opens libmpv at run time and fills a table with its functions. open() loads one library, looks
 * up each function and checks the client API version; a table comes back only when all three
 * succeed. loadOnce() walks candidateNames() until one opens and stores that outcome in g_loaded,
 * which preload(), api() and error() share. loadFrom() calls open() directly and leaves g_loaded
 * alone.
 */
#include "mpv_library.h"

#include "core/log.h"

#include <QLibrary>

#include <mutex>

namespace {
constexpr char kMpvLibraryLogTag[] = "MpvLibrary";

template<typename F>
bool resolve(QLibrary &lib, const char *name, F &slot, QStringList &missing)
{
    // Null when the library has no such symbol; the name is collected so that one error can list
    // every absentee.
    slot = reinterpret_cast<F>(lib.resolve(name));
    if (!slot)
        missing << QString::fromLatin1(name);
    return slot != nullptr;
}

MpvLibrary::Loaded open(const QString &name)
{
    // Never unloaded: handles and callbacks may outlive any owner.
    auto *lib = new QLibrary(name);
    if (!lib->load()) {
        // errorString() has to be read before the QLibrary is deleted.
        MpvLibrary::Loaded out{nullptr, QStringLiteral("cannot load %1: %2").arg(name, lib->errorString())};
        delete lib;
        return out;
    }
    auto api = std::make_unique<MpvApi>();
    QStringList missing;
// Field name and symbol differ only by the "mpv_" prefix, so an entry added to MpvApi needs a line
// here or stays null.
#define PALVO_MPV(field) resolve(*lib, "mpv_" #field, api->field, missing)
    PALVO_MPV(client_api_version);
    PALVO_MPV(error_string);
    PALVO_MPV(free);
    PALVO_MPV(create);
    PALVO_MPV(initialize);
    PALVO_MPV(destroy);
    PALVO_MPV(terminate_destroy);
    PALVO_MPV(set_option_string);
    PALVO_MPV(set_property);
    PALVO_MPV(set_property_string);
    PALVO_MPV(set_property_async);
    PALVO_MPV(get_property);
    PALVO_MPV(get_property_string);
    PALVO_MPV(observe_property);
    PALVO_MPV(unobserve_property);
    PALVO_MPV(command);
    PALVO_MPV(command_async);
    PALVO_MPV(command_node);
    PALVO_MPV(free_node_contents);
    PALVO_MPV(request_log_messages);
    PALVO_MPV(wait_event);
    PALVO_MPV(wakeup);
    PALVO_MPV(set_wakeup_callback);
    PALVO_MPV(event_name);
    PALVO_MPV(hook_add);
    PALVO_MPV(hook_continue);
    PALVO_MPV(render_context_create);
    PALVO_MPV(render_context_set_update_callback);
    PALVO_MPV(render_context_update);
    PALVO_MPV(render_context_render);
    PALVO_MPV(render_context_report_swap);
    PALVO_MPV(render_context_free);
#undef PALVO_MPV
    // From here on an early return lets unique_ptr free the table.
    if (!missing.isEmpty()) {
        return {nullptr, QStringLiteral("%1 lacks %2").arg(lib->fileName(), missing.join(QLatin1String(", ")))};
    }
    const unsigned long version = api->client_api_version();
    // The major version is in the upper 16 bits: 0x20001 is 2.1. A different major is refused, a
    // different minor accepted.
    if ((version >> 16) != MPV_CLIENT_API_VERSION >> 16) {
        return {nullptr, QStringLiteral("%1 has client API %2.%3, expected %4.x")
                             .arg(lib->fileName())
                             .arg(version >> 16)
                             .arg(version & 0xffff)
                             .arg(MPV_CLIENT_API_VERSION >> 16)};
    }
    return {api.release(), QString()};
}

std::once_flag g_once;
std::once_flag g_reported;
// Written only inside call_once, so readers that passed loadOnce() see the finished value without
// a lock.
MpvLibrary::Loaded g_loaded;

void loadOnce()
{
    std::call_once(g_once, [] {
        QStringList errors;
        for (const QString &name : MpvLibrary::candidateNames()) {
            MpvLibrary::Loaded loaded = open(name);
            if (loaded.api) {
                g_loaded = loaded;
                return;
            }
            errors << loaded.error;
        }
        g_loaded.error = QStringLiteral("libmpv is not available (%1)").arg(errors.join(QLatin1String("; ")));
    });
}

} // namespace

QStringList MpvLibrary::candidateNames()
{
    const QString fromEnv = qEnvironmentVariable("LIBMPV_LIBRARY_PATH");
    // An explicit path replaces the platform names; if it fails, none of them is tried.
    if (!fromEnv.isEmpty())
        return {fromEnv};
#ifdef Q_OS_WIN
    return {QStringLiteral("libmpv-2.dll"), QStringLiteral("mpv-2.dll"), QStringLiteral("mpv-1.dll")};
#elif defined(Q_OS_MACOS)
    return {QStringLiteral("libmpv.2.dylib"), QStringLiteral("libmpv.dylib")};
#else
    return {QStringLiteral("libmpv.so.2"), QStringLiteral("libmpv.so.1")};
#endif
}

MpvLibrary::Loaded MpvLibrary::loadFrom(const QString &path)
{
    return open(path);
}

void MpvLibrary::preload()
{
    loadOnce();
}

const MpvApi *MpvLibrary::api()
{
    loadOnce();
    // Said by the first user, not by a preload that may run on another thread.
    std::call_once(g_reported, [] {
        if (!g_loaded.api)
            palvoLog(kMpvLibraryLogTag, g_loaded.error);
    });
    return g_loaded.api;
}

QString MpvLibrary::error()
{
    // Runs the load first, and logs a failure if nobody has yet.
    api();
    return g_loaded.error;
}
