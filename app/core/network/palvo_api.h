#pragma once

#include <QString>

#include <optional>

// Addresses of the web service: the base address followed by a path. Ids and
// tokens are inserted as they are.
class ApiConfig
{
public:
    ApiConfig() = delete;
    static QString baseUrl(); // ServiceConfig::baseUrl()
    static QString shareInfo(const QString &token);
    static QString shareManifest(const QString &token);
};

class PalvoApi
{
public:
    PalvoApi() = delete;
    static QString videoUrl(const QString &id, bool light = false);
    static QString videoThumb(const QString &id);
    static QString uploadComplete(const QString &id);
    static QString deviceRevoke(const QString &id);
    // The browser sign-in start: "platform" first, then the ids that are given,
    // values form-encoded (a space becomes "+").
    static QString oauthStart(const QString &provider, const std::optional<QString> &anonymousUid,
                              const std::optional<QString> &deviceUid);
};
