#pragma once

// The browser's cookies a web import hands to yt-dlp: packed in the import link, unpacked
// into a cookie file, summed up for the log without a value.

#include "core/result.h"

#include <QString>

#include <optional>

// A decoded cookie file larger than this is refused.
constexpr qsizetype kMaxCookieFileBytes = 1 << 20;

// The text of a packed cookie value: base64url (padded or not) of gzip.
Result<QString, QString> unpackCookies(const QString &packed);
// "Cookie 2 件: .example.com/sessionid, .example.com/csrftoken" (never a value).
QString cookieSummary(const QString &cookieFile);
// The cookie file without its "sessionid" lines; none when there is none.
std::optional<QString> withoutSessionCookie(const QString &cookieFile);
