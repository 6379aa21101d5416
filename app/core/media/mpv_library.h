#pragma once

#include <QString>
#include <QStringList>

#include <mpv/client.h>
#include <mpv/render.h>

// libmpv, opened at run time. Every user of libmpv (the player, thumbnails, clip
// playback) calls it through this one table. The headers are used for types only.
struct MpvApi
{
    decltype(&mpv_client_api_version) client_api_version = nullptr;
    decltype(&mpv_error_string) error_string = nullptr;
    decltype(&mpv_free) free = nullptr;
    decltype(&mpv_create) create = nullptr;
    decltype(&mpv_initialize) initialize = nullptr;
    decltype(&mpv_destroy) destroy = nullptr;
    decltype(&mpv_terminate_destroy) terminate_destroy = nullptr;
    decltype(&mpv_set_option_string) set_option_string = nullptr;
    decltype(&mpv_set_property) set_property = nullptr;
    decltype(&mpv_set_property_string) set_property_string = nullptr;
    decltype(&mpv_set_property_async) set_property_async = nullptr;
    decltype(&mpv_get_property) get_property = nullptr;
    decltype(&mpv_get_property_string) get_property_string = nullptr;
    decltype(&mpv_observe_property) observe_property = nullptr;
    decltype(&mpv_unobserve_property) unobserve_property = nullptr;
    decltype(&mpv_command) command = nullptr;
    decltype(&mpv_command_async) command_async = nullptr;
    decltype(&mpv_command_node) command_node = nullptr;
    decltype(&mpv_free_node_contents) free_node_contents = nullptr;
    decltype(&mpv_request_log_messages) request_log_messages = nullptr;
    decltype(&mpv_wait_event) wait_event = nullptr;
    decltype(&mpv_wakeup) wakeup = nullptr;
    decltype(&mpv_set_wakeup_callback) set_wakeup_callback = nullptr;
    decltype(&mpv_event_name) event_name = nullptr;
    decltype(&mpv_hook_add) hook_add = nullptr;
    decltype(&mpv_hook_continue) hook_continue = nullptr;
    decltype(&mpv_render_context_create) render_context_create = nullptr;
    decltype(&mpv_render_context_set_update_callback) render_context_set_update_callback = nullptr;
    decltype(&mpv_render_context_update) render_context_update = nullptr;
    decltype(&mpv_render_context_render) render_context_render = nullptr;
    decltype(&mpv_render_context_report_swap) render_context_report_swap = nullptr;
    decltype(&mpv_render_context_free) render_context_free = nullptr;
};

class MpvLibrary
{
public:
    // The names tried in order: LIBMPV_LIBRARY_PATH when set, else the platform's names.
    static QStringList candidateNames();

    // Loads libmpv once for the process; later calls return the same outcome.
    // Null when it could not be loaded; error() then says why.
    static const MpvApi *api();
    static QString error();
    // Opens libmpv as api() does, without reporting anything; api() then returns
    // at once with the same outcome. Safe on any thread.
    static void preload();

    // Loads from one explicit path, bypassing the process cache (tests, diagnostics).
    struct Loaded
    {
        const MpvApi *api = nullptr; // kept for the process once loaded
        QString error;
    };
    static Loaded loadFrom(const QString &path);
};
