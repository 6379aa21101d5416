/*
 * Runs the library load and its optional preload step on a helper thread, and hands back the
 * result on joining.
 */
#include "app_preload.h"

AppPreload::AppPreload(AppLibrary &library, const QString &programDir)
    : m_thread([this, &library, programDir] {
          m_loaded = library.load(programDir);
          if (m_loaded && library.preload)
              library.preload();
      })
{
}

AppPreload::~AppPreload()
{
    wait();
}

bool AppPreload::wait()
{
    // Joining makes m_loaded readable here; later calls skip it and return the stored result.
    if (m_thread.joinable())
        m_thread.join();
    return m_loaded;
}
