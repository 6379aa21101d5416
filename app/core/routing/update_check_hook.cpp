/*
 * Keeps one owner-tagged callback in a function-local static, built on first use; a later set
 * replaces both owner and callback, whoever held them before.
 */
#include "update_check_hook.h"

namespace {
struct Slot
{
    const void *owner = nullptr;
    UpdateCheckHook::Hook hook;
};
Slot &slot()
{
    static Slot s;
    return s;
}
} // namespace

void UpdateCheckHook::set(const void *owner, Hook hook)
{
    slot() = Slot{owner, std::move(hook)};
}

void UpdateCheckHook::clearIfOwner(const void *owner)
{
    // A newer set has changed the owner, so a late clear does nothing.
    if (slot().owner == owner)
        slot() = Slot{};
}

bool UpdateCheckHook::isSet()
{
    return static_cast<bool>(slot().hook);
}

void UpdateCheckHook::run()
{
    // A copy: the hook may replace itself while it runs.
    if (const Hook hook = slot().hook)
        hook();
}
