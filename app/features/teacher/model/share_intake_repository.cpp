/*
 * Turns a share link or code into a new profile in the local database. A token is cut out of the
 * input, then two GET requests follow: the first tells whether the share exists, is revoked or
 * wants a passphrase, the second brings the manifest. The manifest is decoded on a pool thread and
 * written in one transaction, so an import leaves either the whole profile or nothing. The network
 * helper reports a missing answer as status 0 with an error text, while the manifest readers throw
 * on a value of the wrong type.
 */
#include "share_intake_repository.h"

#include "core/async/coro.h"
#include "core/config/service_config.h"
#include "core/db/app_database.h"
#include "core/db/migrations.h"
#include "core/log.h"
#include "core/network/palvo_api.h"
#include "core/time/clock.h"

#include <QCryptographicHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QMetaEnum>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPromise>
#include <QtConcurrent>

#include <cmath>

namespace {

constexpr const char *kShareIntakeRepositoryLogTag = "ShareIntake";

// The alphabet of a token is ASCII letters, digits, underscore and hyphen. QChar::isLetterOrNumber
// would also accept letters such as é or あ, so text written right behind a link would be taken
// into the token.
bool isShareTokenChar(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= u'A' && u <= u'Z') || (u >= u'a' && u <= u'z') || (u >= u'0' && u <= u'9') || u == u'_' ||
           u == u'-';
}

// Gives the index just past the run of token characters that starts at `from`. The result equals
// `from` when the run is empty, which extractToken reads as no token at this place.
qsizetype shareTokenEnd(const QString &text, qsizetype from)
{
    while (from < text.size() && isShareTokenChar(text.at(from)))
        ++from;
    return from;
}

// One answer of a share request; status 0 with `error` when none came.
struct ShareFetch
{
    int status = 0;
    QByteArray body;
    QString error;
};

// Why no answer came, without the address: the address carries the token.
QString shareNetworkErrorName(QNetworkReply::NetworkError error)
{
    // valueToKey gives null for a number outside the enum; such an error is then named by its
    // number.
    const char *name = QMetaEnum::fromType<QNetworkReply::NetworkError>().valueToKey(error);
    return name ? QString::fromLatin1(name) : QStringLiteral("network error %1").arg(int(error));
}

// Sends one GET and answers through the future; network trouble becomes a ShareFetch, not an
// exception. The timer, the readyRead handler and the finished handler share one State, but only
// the finished handler fulfils the promise. A timeout or an oversized body therefore just sets a
// flag and asks for an abort, which in turn brings the finished handler.
QFuture<ShareFetch> shareGet(QNetworkAccessManager &network, Clock &clock, const QString &address,
                             const QByteArray &passphraseHash, qint64 timeoutMs, qint64 maxBytes)
{
    auto promise = std::make_shared<QPromise<ShareFetch>>();
    promise->start();
    QFuture<ShareFetch> future = promise->future();
    const QUrl url(address);
    // Checked before a request exists, so neither the token nor the passphrase hash goes out to a
    // refused address. The caller gets a future that is already finished and treats it like any
    // other missing answer.
    if (!ServiceConfig::isAllowedAddress(url)) {
        promise->addResult(ShareFetch{0, {}, QStringLiteral("the service address is neither https nor loopback")});
        promise->finish();
        return future;
    }
    QNetworkRequest request(url);
    // A redirect could lead anywhere; the share requests go to the service only.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    // The info request passes an empty hash and so goes out without this header, as does the
    // manifest request of a share that has no passphrase.
    if (!passphraseHash.isEmpty())
        request.setRawHeader("X-Passphrase-Hash", passphraseHash);
    QNetworkReply *reply = network.get(request);

    struct State
    {
        QByteArray body;
        bool timedOut = false;
        bool tooLarge = false;
        std::unique_ptr<ClockTimer> timer;
    };
    // Held jointly by the handlers and the timer callback, since this function returns before they
    // have done their work.
    auto state = std::make_shared<State>();
    QPointer<QNetworkReply> guard(reply);
    // Aborting from the timer or a read is queued: the finished handler then drops the timer.
    const auto abortLater = [guard] {
        if (guard)
            QMetaObject::invokeMethod(guard.data(), &QNetworkReply::abort, Qt::QueuedConnection);
    };
    state->timer = clock.singleShot(usFromMs(timeoutMs), [state, abortLater] {
        state->timedOut = true;
        abortLater();
    });
    QObject::connect(reply, &QNetworkReply::readyRead, reply, [reply, state, maxBytes, abortLater] {
        // Data that still arrives between setting a flag and the queued abort is dropped.
        if (state->tooLarge || state->timedOut)
            return;
        state->body += reply->readAll();
        // A body of exactly maxBytes passes and one byte more ends the request. Testing at each
        // read stops a long answer early instead of buffering it whole.
        if (state->body.size() > maxBytes) {
            state->tooLarge = true;
            state->body.clear();
            abortLater();
        }
    });
    QObject::connect(reply, &QNetworkReply::finished, reply, [reply, state, promise, maxBytes] {
        // The timer's callback holds the state and the state holds the timer; this reset also
        // breaks that cycle, without which neither would be freed.
        state->timer.reset();
        ShareFetch fetched;
        const QNetworkReply::NetworkError error = reply->error();
        // Bytes that came in since the last readyRead are taken here, so the limit has to be
        // tested once more.
        if (!state->tooLarge && !state->timedOut) {
            state->body += reply->readAll();
            state->tooLarge = state->body.size() > maxBytes;
        }
        // The flags are tested before the error code, because the abort they cause shows up as
        // OperationCanceledError, which would hide the real reason.
        if (state->timedOut) {
            fetched.error = QStringLiteral("timed out");
        } else if (state->tooLarge) {
            fetched.error = QStringLiteral("the answer is longer than %1 bytes").arg(maxBytes);
        } else if (error != QNetworkReply::NoError && int(error) < 200) {
            // Connection and proxy errors: no (whole) answer, whatever status came first.
            fetched.error = shareNetworkErrorName(error);
        } else {
            // HTTP errors land here too: a 404 sets ContentNotFoundError, which is 203, so the
            // caller gets status 404 and judges it. Where there is no HTTP status, toInt yields 0
            // and the error name is added to keep the rule of ShareFetch.
            fetched.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
            fetched.body = std::move(state->body);
            if (fetched.status == 0)
                fetched.error = shareNetworkErrorName(error);
        }
        promise->addResult(std::move(fetched));
        promise->finish();
        reply->deleteLater();
    });
    return future;
}

// Only an object at the top level counts: broken JSON, an empty body and an array such as [1] give
// nullopt. It uses nothing but its argument, so intake can also run it on a pool thread.
std::optional<QJsonObject> shareJsonObject(const QByteArray &body)
{
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(body, &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        return std::nullopt;
    return doc.object();
}

// Throws the database layer's own exception type, so intake meets a bad manifest as a failed
// DbResult, just like a failed insert.
[[noreturn]] void wrongShareType(const QString &what)
{
    throw SqlFailure{DbError{-1, QStringLiteral("the manifest's %1 has the wrong type").arg(what)}};
}

// Absent or null: the fallback; text: the text; anything else is the wrong type.
std::optional<QString> manifestText(const QJsonObject &object, const QString &key, const QString &what)
{
    const QJsonValue v = object.value(key);
    if (v.isUndefined() || v.isNull())
        return std::nullopt;
    if (!v.isString())
        wrongShareType(what);
    return v.toString();
}

// A number with its fraction cut off. One that is not finite or does not fit
// in 64 bits cannot be cut to a whole number and counts as the wrong type.
std::optional<qint64> manifestWhole(const QJsonObject &object, const QString &key, const QString &what)
{
    const QJsonValue v = object.value(key);
    if (v.isUndefined() || v.isNull())
        return std::nullopt;
    if (!v.isDouble())
        wrongShareType(what);
    const double d = v.toDouble();
    constexpr double kTwo63 = 9223372036854775808.0;
    // The bounds are uneven because -2^63 fits in a qint64 and 2^63 does not. The test has to come
    // before the cast below, which is undefined for a value out of range.
    if (!std::isfinite(d) || d >= kTwo63 || d < -kTwo63)
        wrongShareType(what);
    // Cuts towards zero: 1500.9 becomes 1500 and -2.9 becomes -2. The cut value is only the
    // fallback of toInteger, used when the JSON number is not a whole one.
    const double cut = std::trunc(d);
    // Integers parsed as such keep every digit; a double only has 53 bits.
    return v.toInteger(static_cast<qint64>(cut));
}

// Absent and null both give nullopt, which persistManifest turns into an empty list; a manifest
// without playlists is therefore still valid.
std::optional<QJsonArray> manifestList(const QJsonObject &object, const QString &key, const QString &what)
{
    const QJsonValue v = object.value(key);
    if (v.isUndefined() || v.isNull())
        return std::nullopt;
    if (!v.isArray())
        wrongShareType(what);
    return v.toArray();
}

// List entries have no fallback, unlike the fields above: a null inside the playlists or videos
// array is the wrong type and ends the import.
QJsonObject manifestEntry(const QJsonValue &v, const QString &what)
{
    if (!v.isObject())
        wrongShareType(what);
    return v.toObject();
}

// Stand in when the manifest gives no colour. They are 64-bit because a value such as 0xFFFF9C2A
// is above the largest signed 32-bit number.
constexpr qint64 kShareProfileColor = 0xFFFF9C2A;
constexpr qint64 kSharePlaylistColor = 0xFF94D82D;

} // namespace

ShareIntakeRepository::ShareIntakeRepository(AppDatabase &db, Clock &clock, ShareIntakeLimits limits)
    : m_db(db), m_clock(clock), m_limits(limits), m_network(std::make_unique<QNetworkAccessManager>())
{
}

// Defined here because the header only forward-declares QNetworkAccessManager, and unique_ptr
// needs the complete type to delete it.
ShareIntakeRepository::~ShareIntakeRepository() = default;

std::optional<QString> ShareIntakeRepository::extractToken(const QString &text)
{
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return std::nullopt;
    const QLatin1String join("palvo://join/");
    if (trimmed.startsWith(join)) {
        const qsizetype end = shareTokenEnd(trimmed, join.size());
        if (end > join.size())
            return trimmed.mid(join.size(), end - join.size());
    }
    const QLatin1String share("/s/");
    // An "/s/" with no token behind it is passed over and the search goes on one character later:
    // in "/s//s/abc" the first match is empty and the second gives "abc".
    for (qsizetype at = trimmed.indexOf(share); at >= 0; at = trimmed.indexOf(share, at + 1)) {
        const qsizetype start = at + share.size();
        const qsizetype end = shareTokenEnd(trimmed, start);
        if (end > start)
            return trimmed.mid(start, end - start);
    }
    // A bare code must consist of token characters from end to end, so a sentence with spaces is
    // refused. The length limits apply to this form only; a token from a link may be shorter or
    // longer.
    if (trimmed.size() >= 6 && trimmed.size() <= 40 && shareTokenEnd(trimmed, 0) == trimmed.size())
        return trimmed;
    return std::nullopt;
}

// Each step either ends the coroutine with a result or hands on to the next: token, share info,
// passphrase check, manifest, decoding, database. Nothing is written before the last step, so an
// earlier exit leaves the database as it was.
QFuture<IntakeResult> ShareIntakeRepository::intake(const QString &input, const std::optional<QString> &passphrase)
{
    const std::optional<QString> token = extractToken(input);
    if (!token)
        return QtFuture::makeReadyFuture(IntakeResult{.failure = IntakeFailure::badCode});
    QNetworkAccessManager &network = *m_network;
    Clock &clock = m_clock;
    const ShareIntakeLimits limits = m_limits;
    // The lambda captures nothing and takes what it needs as parameters. Parameters live in the
    // coroutine's frame across the waits, while captures would be lost with `run` as soon as
    // intake returns.
    auto run = [](ShareIntakeRepository *self, QNetworkAccessManager &network, Clock &clock,
                  ShareIntakeLimits limits, QString token, std::optional<QString> passphrase) -> Async<IntakeResult> {
        QFuture<ShareFetch> infoFetch =
            shareGet(network, clock, ApiConfig::shareInfo(token), {}, limits.infoTimeoutMs, limits.maxBodyBytes);
        const ShareFetch info = co_await infoFetch;
        if (info.status == 404)
            co_return IntakeResult{.failure = IntakeFailure::notFound};
        // Any other status that is not 200 ends here, including a redirect, which is not followed:
        // a 302 gives serverError with the detail "302".
        if (info.status != 0 && info.status != 200)
            co_return IntakeResult{.failure = IntakeFailure::serverError, .detail = QString::number(info.status)};
        const std::optional<QJsonObject> shareInfo =
            info.status == 200 ? shareJsonObject(info.body) : std::optional<QJsonObject>();
        // Reached with no answer at all or with a 200 whose body is no JSON object; both are
        // reported as offline, and only the log tells them apart.
        if (!shareInfo) {
            palvoLog(kShareIntakeRepositoryLogTag,
                     QStringLiteral("info fetch failed: ") +
                         (info.status == 0 ? info.error : QStringLiteral("the answer is no JSON object")));
            co_return IntakeResult{.failure = IntakeFailure::offline};
        }
        // Only the JSON value true counts.
        if (shareInfo->value(QLatin1String("revoked")) == QJsonValue(true))
            co_return IntakeResult{.failure = IntakeFailure::stopped};
        const bool hasPassphrase = shareInfo->value(QLatin1String("hasPassphrase")) == QJsonValue(true);
        const bool given = passphrase && !passphrase->isEmpty();
        // Stops before the manifest is requested. The caller asks for the passphrase and calls
        // intake again, which starts over with the info request.
        if (hasPassphrase && !given)
            co_return IntakeResult{.needsPassphrase = true};
        // The service gets the SHA-256 of the UTF-8 text as 64 hex digits, not the passphrase
        // itself. A passphrase given for a share that has none is ignored.
        const QByteArray hash = hasPassphrase
                                    ? QCryptographicHash::hash(passphrase->toUtf8(), QCryptographicHash::Sha256).toHex()
                                    : QByteArray();
        QFuture<ShareFetch> manifestFetch = shareGet(network, clock, ApiConfig::shareManifest(token), hash,
                                                     limits.manifestTimeoutMs, limits.maxBodyBytes);
        ShareFetch manifest = co_await manifestFetch;
        // Tested before the general case below, so a refusal leads to the passphrase message and
        // carries no status.
        if (manifest.status == 401 || manifest.status == 403)
            co_return IntakeResult{.failure = IntakeFailure::wrongPassphrase};
        if (manifest.status != 0 && manifest.status != 200)
            co_return IntakeResult{.failure = IntakeFailure::manifestFailed,
                                   .detail = QString::number(manifest.status)};
        std::optional<QJsonObject> decoded;
        // The body is moved into the task to spare a copy of up to maxBodyBytes; from here on only
        // the status and error of `manifest` are used.
        if (manifest.status == 200) {
            // A large manifest takes a while to decode: not on the UI thread.
            QFuture<std::optional<QJsonObject>> decoding =
                QtConcurrent::run([body = std::move(manifest.body)] { return shareJsonObject(body); });
            decoded = co_await decoding;
        }
        // Empty both when no answer came and when the body was no JSON object, so the log line
        // looks at the status to tell which.
        if (!decoded) {
            palvoLog(kShareIntakeRepositoryLogTag,
                     QStringLiteral("manifest fetch failed: ") +
                         (manifest.status == 0 ? manifest.error : QStringLiteral("the answer is no JSON object")));
            co_return IntakeResult{.failure = IntakeFailure::manifestFailed};
        }
        QFuture<DbResult<qint64>> persisting = self->persistManifest(*decoded, token);
        const DbResult<qint64> written = co_await persisting;
        if (!written.ok()) {
            // Rolled back; the page shows the general failure instead of staying busy.
            palvoLog(kShareIntakeRepositoryLogTag, QStringLiteral("persist failed: ") + written.error().message);
            co_return IntakeResult{};
        }
        co_return IntakeResult{.ok = true, .profileId = written.value()};
    };
    return run(this, network, clock, limits, *token, passphrase).future;
}

// Inserts the profile first, then its playlists with their videos, then its settings, since the
// later rows carry the ids of the earlier ones. Calling it twice with one manifest makes two
// profiles, as it does not look for an existing one.
QFuture<DbResult<qint64>> ShareIntakeRepository::persistManifest(const QJsonObject &manifest, const QString &token)
{
    // The table objects are taken here and copied into the lambda along with the manifest and the
    // token, so the work on the database worker needs nothing of this repository.
    const ProfilesTable profiles = m_db.profiles();
    const PlaylistsTable playlists = m_db.playlists();
    const VideosTable videos = m_db.videos();
    const VideoStatesTable states = m_db.videoStates();
    const PlaylistVideosTable members = m_db.playlistVideos();
    const ProfileSettingsTable settings = m_db.profileSettings();
    const AppSettingsTable appSettings = m_db.appSettings();
    // Read and checked on the worker, inside the transaction: a wrong type
    // anywhere rolls back what was already inserted.
    return m_db.transaction([=](SqlSession &s) -> qint64 {
        // The fallback replaces only an absent or null name; a name that is present is trimmed and
        // otherwise kept as it is.
        const QString name = manifestText(manifest, QStringLiteral("profileName"), QStringLiteral("profile name"))
                                 .value_or(QStringLiteral("先生からのプロファイル"))
                                 .trimmed();
        const QString emoji = manifestText(manifest, QStringLiteral("profileEmoji"), QStringLiteral("profile emoji"))
                                  .value_or(QStringLiteral("🎓"))
                                  .trimmed();
        const qint64 color = manifestWhole(manifest, QStringLiteral("profileColor"), QStringLiteral("profile colour"))
                                 .value_or(kShareProfileColor);
        const qint64 profileId =
            s.insert(profiles, ProfilesCompanion::insert(name, color, {.emoji = emoji, .sortOrder = 0}));
        // The new profile gets its uncategorized playlist here, whatever the manifest lists, and
        // it is the only one inserted with that flag.
        s.insert(playlists, PlaylistsCompanion::insert(profileId, QStringLiteral("未分類"),
                                                       schema_migration::kUnsortedColor,
                                                       {.sortOrder = 0, .isUncategorized = true}));
        const QJsonArray lists =
            manifestList(manifest, QStringLiteral("playlists"), QStringLiteral("playlists")).value_or(QJsonArray());
        for (const QJsonValue &listValue : lists) {
            const QJsonObject list = manifestEntry(listValue, QStringLiteral("playlist"));
            const qint64 playlistId = s.insert(
                playlists,
                PlaylistsCompanion::insert(
                    profileId, manifestText(list, QStringLiteral("name"), QStringLiteral("playlist name")).value_or(QString()),
                    manifestWhole(list, QStringLiteral("color"), QStringLiteral("playlist colour")).value_or(kSharePlaylistColor),
                    {.sortOrder = 0, .isUncategorized = false}));
            const QJsonArray entries =
                manifestList(list, QStringLiteral("videos"), QStringLiteral("video list")).value_or(QJsonArray());
            for (const QJsonValue &entryValue : entries) {
                const QJsonObject entry = manifestEntry(entryValue, QStringLiteral("video"));
                VideosCompanion row = VideosCompanion::insert(
                    manifestText(entry, QStringLiteral("title"), QStringLiteral("video title")).value_or(QString()),
                    manifestText(entry, QStringLiteral("kind"), QStringLiteral("video kind")).value_or(QStringLiteral("local")));
                // The optional columns are set only when the manifest has a value, so a missing
                // one stays unset in the row instead of becoming an empty text or 0.
                if (auto id = manifestText(entry, QStringLiteral("youtubeId"), QStringLiteral("video-site id")))
                    row.youtubeId = *id;
                if (auto hash = manifestText(entry, QStringLiteral("contentHash"), QStringLiteral("content hash")))
                    row.contentHash = *hash;
                if (auto ms = manifestWhole(entry, QStringLiteral("durationMs"), QStringLiteral("duration")))
                    row.durationMs = *ms;
                // Never matched to a video already there: each entry is a row of its own.
                const qint64 videoId = s.insert(videos, row);
                // Each video needs two more rows: its state, and the membership that ties it to
                // this playlist.
                s.insert(states, VideoStatesCompanion::insert({.videoId = videoId}));
                s.insert(members, PlaylistVideosCompanion::insert(playlistId, videoId, {.sortOrder = 0}));
            }
        }
        // Absent or null settings are fine, because toObject then gives an empty object and the
        // loop does not run. Another type, such as a list, ends the import.
        const QJsonValue settingsValue = manifest.value(QLatin1String("settings"));
        if (!settingsValue.isUndefined() && !settingsValue.isNull() && !settingsValue.isObject())
            wrongShareType(QStringLiteral("settings"));
        const QJsonObject shared = settingsValue.toObject();
        // A single setting that is not an object is skipped and the rest are still taken over.
        // Inside an object the types are strict again: a number as "value" ends the import.
        for (auto it = shared.begin(); it != shared.end(); ++it) {
            if (!it.value().isObject())
                continue;
            const QJsonObject setting = it.value().toObject();
            s.insert(settings,
                     ProfileSettingsCompanion::insert(
                         profileId, it.key(),
                         manifestText(setting, QStringLiteral("value"), QStringLiteral("setting value")).value_or(QString()),
                         {.scope = manifestText(setting, QStringLiteral("scope"), QStringLiteral("setting scope"))
                                       .value_or(QStringLiteral("default"))}));
        }
        // Remembers which share the profile came from, under a key such as "intake_token_7" for
        // profile 7. OrReplace keeps an entry already under that key from failing the whole
        // import.
        s.insert(appSettings,
                 AppSettingsCompanion::insert(QStringLiteral("intake_token_") + QString::number(profileId), token),
                 InsertMode::OrReplace);
        return profileId;
    });
}
