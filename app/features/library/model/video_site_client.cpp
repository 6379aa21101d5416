/*
 * Turns a pasted YouTube link into a stored video in a chain of asynchronous steps. The adder
 * pulls the id out of the text and asks the client for the title; a successful lookup is the gate
 * before registration, the first database write. After that the row is renamed and given a
 * picture, and trouble with the picture still ends in Added. The two GETs share one helper that
 * folds timeouts and transport errors into a status of 0, and their callers turn statuses into
 * outcome kinds. A separate function turns an outcome into the text to show.
 */
#include "video_site_client.h"

#include "mobile_url_registrar.h"

#include "core/db/app_database.h"
#include "core/i18n/display_names.h"
#include "core/log.h"
#include "l10n/app_localizations.h"

#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkReply>
#include <QPointer>
#include <QRegularExpression>
#include <QSaveFile>
#include <QTimer>
#include <QUrlQuery>

namespace {
constexpr char kVideoSiteClientLogTag[] = "Library";
}

std::optional<QString> extractYoutubeId(const QString &text)
{
    // Static, so the expressions are built once and reused by later calls.
    static const QRegularExpression patterns[] = {
        QRegularExpression(QStringLiteral("youtube\\.com/watch\\?v=([A-Za-z0-9_-]{11})")),
        QRegularExpression(QStringLiteral("youtu\\.be/([A-Za-z0-9_-]{11})")),
        QRegularExpression(QStringLiteral("youtube\\.com/shorts/([A-Za-z0-9_-]{11})")),
        QRegularExpression(QStringLiteral("youtube\\.com/embed/([A-Za-z0-9_-]{11})")),
    };
    const QString trimmed = text.trimmed();
    for (const QRegularExpression &pattern : patterns) {
        const QRegularExpressionMatch match = pattern.match(trimmed);
        if (match.hasMatch())
            return match.captured(1);
    }
    return std::nullopt;
}

VideoSiteEndpoints VideoSiteEndpoints::fromEnvironment()
{
    const auto from = [](const char *name, const char *fallback) {
        // qgetenv gives an empty array both for an unset and for an empty variable, so either one
        // selects the fallback.
        const QByteArray value = qgetenv(name);
        return QUrl(QString::fromUtf8(value.isEmpty() ? QByteArray(fallback) : value));
    };
    return {from("PALVO_VIDEO_SITE_URL", "https://www.youtube.com"), from("PALVO_VIDEO_IMAGE_URL", "https://i.ytimg.com")};
}

VideoSiteClient::VideoSiteClient(VideoSiteEndpoints endpoints, int deadlineMs, QObject *parent)
    : QObject(parent), m_endpoints(std::move(endpoints)), m_deadlineMs(deadlineMs)
{
}

// Calls `done` from the reply's finished signal, whether the request succeeded, failed or ran out
// of time. Status 0 with false means that no HTTP status arrived at all.
void VideoSiteClient::get(const QUrl &url, std::function<void(int, const QByteArray &, bool)> done)
{
    QNetworkReply *reply = m_network.get(QNetworkRequest(url));
    // A child of the reply, so it goes when the reply does and cannot fire on a deleted one.
    auto *deadline = new QTimer(reply);
    deadline->setSingleShot(true);
    // Aborting makes the reply emit finished, so a timeout takes the same path as any other ending
    // and needs no call of `done` here.
    connect(deadline, &QTimer::timeout, reply, &QNetworkReply::abort);
    deadline->start(m_deadlineMs);
    connect(reply, &QNetworkReply::finished, this, [reply, done] {
        reply->deleteLater();
        const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        const QByteArray body = reply->readAll();
        // An HTTP status means the site answered, even with an error page.
        done(status.isValid() ? status.toInt() : 0, body, status.isValid());
    });
}

// Asks the oEmbed address about the video's watch page and sorts the answer into a kind. The watch
// address names the public host even when m_endpoints points elsewhere; only the request itself
// goes to the configured site.
void VideoSiteClient::lookupTitle(const QString &videoId, std::function<void(const OEmbedLookup &)> done)
{
    QUrl watch;
    watch.setScheme(QStringLiteral("https"));
    watch.setHost(QUrl(QStringLiteral("https://www.youtube.com")).host());
    watch.setPath(QStringLiteral("/watch"));
    watch.setQuery(QStringLiteral("v=") + videoId);
    QUrl url = m_endpoints.mainSite;
    // setPath replaces whatever path the endpoint had and keeps its scheme, host and port.
    url.setPath(QStringLiteral("/oembed"));
    QUrlQuery query;
    // Encoded beforehand because the watch address has a "?" and "=" of its own, which must travel
    // as part of this one item's value.
    query.addQueryItem(QStringLiteral("url"), QString::fromLatin1(QUrl::toPercentEncoding(watch.toString())));
    query.addQueryItem(QStringLiteral("format"), QStringLiteral("json"));
    url.setQuery(query);
    get(url, [done](int status, const QByteArray &body, bool answered) {
        OEmbedLookup lookup;
        lookup.status = status;
        if (!answered) {
            lookup.kind = OEmbedLookup::Kind::Unreachable;
        } else if (status == 200) {
            const QJsonDocument json = QJsonDocument::fromJson(body);
            const QJsonValue title = json.object().value(QStringLiteral("title"));
            // A missing title is still a find: {} gives Found without a title. A title of another
            // type, such as {"title": 5} or null, counts as Unreachable. isObject is tested as
            // well because object() of a broken or non-object document is just empty and would
            // look like {}.
            if (!json.isObject() || (!title.isUndefined() && !title.isString())) {
                lookup.kind = OEmbedLookup::Kind::Unreachable;
            } else {
                lookup.kind = OEmbedLookup::Kind::Found;
                if (title.isString())
                    lookup.title = title.toString();
            }
        } else if (status == 401 || status == 403) {
            // The site answered, but refuses this video to outsiders; kept apart from 404 so that
            // the user gets a different text.
            lookup.kind = OEmbedLookup::Kind::NotEmbeddable;
        } else if (status == 404) {
            lookup.kind = OEmbedLookup::Kind::NotFound;
        } else {
            lookup.kind = OEmbedLookup::Kind::HttpError;
        }
        done(lookup);
    });
}

void VideoSiteClient::fetchPicture(const QString &videoId, std::function<void(const QByteArray &)> done)
{
    QUrl url = m_endpoints.imageHost;
    url.setPath(QStringLiteral("/vi/") + videoId + QStringLiteral("/hqdefault.jpg"));
    get(url, [done](int status, const QByteArray &body, bool) { done(status == 200 ? body : QByteArray()); });
}

namespace {

// The defaults let each caller name only the fields its kind uses: the status for HttpError, the
// title for Added, the error for StoreFailed.
VideoSiteAddOutcome outcome(VideoSiteAddOutcome::Kind kind, int status = 0, std::optional<QString> title = {},
                            QString error = {})
{
    VideoSiteAddOutcome o;
    o.kind = kind;
    o.status = status;
    o.title = std::move(title);
    o.error = std::move(error);
    return o;
}

} // namespace

QString videoSiteAddMessage(const AppLocalizations &texts, const VideoSiteAddOutcome &outcome)
{
    using Kind = VideoSiteAddOutcome::Kind;
    switch (outcome.kind) {
    case Kind::Added:
        // An empty title counts as none, so the message never quotes a blank name.
        return outcome.title && !outcome.title->isEmpty() ? texts.fx32(displayName(texts, outcome.title)) : texts.ui95();
    case Kind::BadLink:
        return texts.ui101();
    case Kind::NotEmbeddable:
        return texts.ui100();
    case Kind::NotFound:
        return texts.ui99();
    case Kind::HttpError:
        return texts.fx31(QString::number(outcome.status));
    case Kind::Unreachable:
        return texts.ui98();
    case Kind::StoreFailed:
        return texts.fx33(outcome.error);
    }
    // Reached only by a value outside the enum, since each named kind returns above.
    return texts.ui98();
}

// The database and the client are held by reference, so both must outlive the adder.
VideoSiteAdder::VideoSiteAdder(AppDatabase &db, VideoSiteClient &client, QString thumbnailsFolder, QObject *parent)
    : QObject(parent), m_db(db), m_client(client), m_thumbnails(std::move(thumbnailsFolder))
{
}

// For a bad link `done` runs before submit returns; otherwise it runs later, from a callback.
// Callers must cope with both.
void VideoSiteAdder::submit(const QString &link, qint64 playlistId, std::function<void(const VideoSiteAddOutcome &)> done)
{
    const QString trimmed = link.trimmed();
    const std::optional<QString> id = extractYoutubeId(trimmed);
    if (!id) {
        done(outcome(VideoSiteAddOutcome::Kind::BadLink));
        return;
    }
    // The client's reply is tied to the client and not to this adder, so it can arrive after the
    // adder is gone. Then `done` is not called.
    QPointer<VideoSiteAdder> self(this);
    m_client.lookupTitle(*id, [self, trimmed, videoId = *id, playlistId, done](const OEmbedLookup &lookup) {
        if (!self)
            return;
        using L = OEmbedLookup::Kind;
        using K = VideoSiteAddOutcome::Kind;
        switch (lookup.kind) {
        case L::NotEmbeddable:
            return done(outcome(K::NotEmbeddable));
        case L::NotFound:
            return done(outcome(K::NotFound));
        case L::HttpError:
            return done(outcome(K::HttpError, lookup.status));
        case L::Unreachable:
            return done(outcome(K::Unreachable));
        case L::Found:
            break;
        }
        // The registrar is given the link and the id but no title, which is why finish writes the
        // title afterwards.
        MobileUrlRegistrar(self->m_db).registerEmbed(trimmed, videoId, playlistId)
            .then(self.data(), [self, videoId, title = lookup.title, done](const DbResult<DownloadResult> &registered) {
                if (!registered.ok())
                    return done(outcome(K::StoreFailed, 0, std::nullopt, registered.error().message));
                self->finish(videoId, title, done);
            });
    });
}

// Runs once the registration went through. From here on only a failing database job gives
// StoreFailed.
void VideoSiteAdder::finish(const QString &videoId, const std::optional<QString> &title,
                            std::function<void(const VideoSiteAddOutcome &)> done)
{
    using K = VideoSiteAddOutcome::Kind;
    const VideosTable videos = m_db.videos();
    const bool rename = title && !title->isEmpty();
    const QString newTitle = title.value_or(QString());
    // Read back and rename in one job: the row is the one the registrar used.
    m_db.run([videos, videoId, rename, newTitle](SqlSession &s) -> std::optional<qint64> {
            const QList<Video> rows = s.get(Select(videos).where(videos.youtubeId.eq(videoId)).limit(1));
            if (rows.isEmpty())
                return std::nullopt;
            // Without a looked-up title the row keeps the one it has.
            if (rename)
                s.execute(QStringLiteral("UPDATE videos SET title=? WHERE id=?"), {newTitle, rows.first().id});
            return rows.first().id;
        })
        .then(this, [this, videoId, title, done](const DbResult<std::optional<qint64>> &found) {
            if (!found.ok())
                return done(outcome(K::StoreFailed, 0, std::nullopt, found.error().message));
            // The UPDATE above is raw SQL, so the lists are told by hand. Doing it before the
            // picture is fetched shows the video at once instead of after a download that may last
            // up to the client's deadline.
            m_db.notifySyncTablesChanged();
            // No row was found to hang a picture on, but the registration succeeded, so the result
            // is still Added.
            if (!found.value())
                return done(outcome(K::Added, 0, title));
            const qint64 rowId = *found.value();
            QPointer<VideoSiteAdder> self(this);
            m_client.fetchPicture(videoId, [self, videoId, rowId, title, done](const QByteArray &picture) {
                if (!self)
                    return;
                // The name depends on the id alone, so adding the same video again replaces its
                // picture file.
                const QString path = QDir(self->m_thumbnails).filePath(QStringLiteral("yt_") + videoId + QStringLiteral(".jpg"));
                QSaveFile file(path);
                // The order matters: an empty picture stops the chain before a folder or file is
                // made, and the folder must exist before the file opens. QSaveFile writes to a
                // temporary file and puts it in place at commit, so a failed write leaves no half
                // picture under this name.
                if (picture.isEmpty() || !QDir().mkpath(self->m_thumbnails) || !file.open(QIODevice::WriteOnly) ||
                    file.write(picture) != picture.size() || !file.commit()) {
                    // An empty picture means the fetch brought nothing, so there is no storage
                    // error to log.
                    if (!picture.isEmpty())
                        palvoLog(kVideoSiteClientLogTag, QStringLiteral("video-site picture not stored: ") + file.errorString());
                    return done(outcome(K::Added, 0, title));
                }
                // Stored only after the commit, so the row does not point to a file that was never
                // written.
                self->m_db.customStatement(QStringLiteral("UPDATE videos SET thumbnail_path=? WHERE id=?"), {path, rowId})
                    .then(self.data(), [self, title, done](const DbStatus &) {
                        // A failing picture write leaves the video without one; the add still stands.
                        self->m_db.notifySyncTablesChanged();
                        done(outcome(K::Added, 0, title));
                    });
            });
        });
}
