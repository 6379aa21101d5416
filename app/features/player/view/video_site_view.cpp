/*
 * Opens the web library at run time and makes video-site views through the one function looked up
 * in it. The first create() does the loading, and later calls reuse its outcome.
 */
#include "video_site_view.h"

#include "core/log.h"
#include "core/platform/gl_share.h"
#include "core/platform/native_library.h"

#include <QDir>

namespace {

constexpr char kVideoSiteViewLogTag[] = "YtEmbed";

#ifdef _WIN32
constexpr char kWebLibrary[] = "libpalvo_web.dll";
#else
constexpr char kWebLibrary[] = "libpalvo_web.so";
#endif

PalvoMakeVideoSiteView loadMaker()
{
    // The engine checks for the shared context as its library loads.
    ensureSharedGlContext();
    // Next to the application library, where the build and the package put both.
    static const int here = 0;
    // The address of a static variable in this code leads to the folder of the library that holds
    // it. If none is found, the bare name leaves the search to the system's loader.
    const QString folder = NativeLibrary::folderOf(&here);
    const QString name = QLatin1String(kWebLibrary);
    const NativeLibrary::Handle handle = NativeLibrary::open(folder.isEmpty() ? name : QDir(folder).filePath(name));
    if (!handle.library) {
        palvoLog(kVideoSiteViewLogTag, QStringLiteral("web library not loaded: ") + handle.error);
        return nullptr;
    }
    auto make = reinterpret_cast<PalvoMakeVideoSiteView>(NativeLibrary::symbol(handle.library, kPalvoMakeVideoSiteView));
    if (!make)
        palvoLog(kVideoSiteViewLogTag, QStringLiteral("web library without ") + QLatin1String(kPalvoMakeVideoSiteView));
    return make;
}

} // namespace

VideoSiteView *VideoSiteView::create(PlayerController *controller, Clock &timers, const QUrl &serviceBase,
                                     const QString &dataFolder, QWidget *parent)
{
    // Initialised once, so a failed load is also kept: it is logged once, and create() returns
    // null from then on.
    static const PalvoMakeVideoSiteView make = loadMaker();
    return make ? make(controller, timers, serviceBase, dataFolder, parent) : nullptr;
}
