#pragma once

#include <QString>

class QUrl;

// Where the web service lives. UI thread or any: reads only the environment.
class ServiceConfig
{
public:
    ServiceConfig() = delete;

    // PALVO_SERVICE_URL when set, else the address built in; no trailing slash.
    static QString baseUrl();
    static QString builtInBaseUrl();

    // Requests go only to https, or to http on a loopback host (the local stand-in).
    static bool isAllowedAddress(const QUrl &url);
};
