#include "session_expired_hook.h"

void SessionExpiredHook::install(Hook hook) { s_hook = std::move(hook); }

void SessionExpiredHook::clear() { s_hook = nullptr; }

bool SessionExpiredHook::isInstalled() { return bool(s_hook); }

QFuture<void> SessionExpiredHook::run()
{
    if (!s_hook)
        return QtFuture::makeReadyFuture();
    const Hook hook = s_hook; // the hook may replace itself while it runs
    return hook();
}
