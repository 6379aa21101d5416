#pragma once

#include <functional>

// The process-wide update-check hook: set by the update listener while it lives,
// run on resume and on every pop of the root navigator. It outlives account
// switches. UI thread.
class UpdateCheckHook
{
public:
    UpdateCheckHook() = delete;
    using Hook = std::function<void()>;

    // owner identifies who set it, so an older owner's clear never removes a newer hook.
    static void set(const void *owner, Hook hook);
    static void clearIfOwner(const void *owner);
    static bool isSet();
    static void run(); // nothing when unset
};
