#pragma once

#include <QNetworkAccessManager>
#include <QObject>
#include <QUrl>

#include <functional>
#include <optional>

class AppDatabase;
class AppLocalizations;

// The video id in a pasted link (watch, short, shorts or embed address of the
// video site, any sub-domain), or none.
std::optional<QString> extractYoutubeId(const QString &text);

// Where the video site answers. PALVO_VIDEO_SITE_URL and PALVO_VIDEO_IMAGE_URL
// replace the public hosts (tests point them at a loopback stub).
struct VideoSiteEndpoints
{
    QUrl mainSite;
    QUrl imageHost;
    static VideoSiteEndpoints fromEnvironment();
};

// What the title lookup answered.
struct OEmbedLookup
{
    enum class Kind { Found, NotEmbeddable, NotFound, HttpError, Unreachable };
    Kind kind = Kind::Unreachable;
    int status = 0;
    std::optional<QString> title;
};

// The two plain GETs of the video site, each within an overall deadline (the
// transfer time-out alone only covers inactivity). UI thread.
class VideoSiteClient : public QObject
{
    Q_OBJECT
public:
    explicit VideoSiteClient(VideoSiteEndpoints endpoints, int deadlineMs = 10000, QObject *parent = nullptr);

    void lookupTitle(const QString &videoId, std::function<void(const OEmbedLookup &)> done);
    // The still picture's bytes; empty on any failure.
    void fetchPicture(const QString &videoId, std::function<void(const QByteArray &)> done);

private:
    void get(const QUrl &url, std::function<void(int status, const QByteArray &body, bool transportOk)> done);

    VideoSiteEndpoints m_endpoints;
    int m_deadlineMs;
    QNetworkAccessManager m_network;
};

// The whole add of a pasted link: id, lookup, registration, title and picture.
struct VideoSiteAddOutcome
{
    enum class Kind { Added, BadLink, NotEmbeddable, NotFound, HttpError, Unreachable, StoreFailed };
    Kind kind = Kind::BadLink;
    int status = 0;                 // HttpError
    std::optional<QString> title;   // Added: the looked-up title, if any
    QString error;                  // StoreFailed
    bool added() const { return kind == Kind::Added; }
};

// The snack-bar text of an added video, else the dialog's error text.
QString videoSiteAddMessage(const AppLocalizations &texts, const VideoSiteAddOutcome &outcome);

// Nothing is written before the lookup succeeded; a failing picture is ignored.
// Raw writes here wake the watched lists themselves. UI thread.
class VideoSiteAdder : public QObject
{
    Q_OBJECT
public:
    VideoSiteAdder(AppDatabase &db, VideoSiteClient &client, QString thumbnailsFolder, QObject *parent = nullptr);
    void submit(const QString &link, qint64 playlistId, std::function<void(const VideoSiteAddOutcome &)> done);

private:
    void finish(const QString &videoId, const std::optional<QString> &title,
                std::function<void(const VideoSiteAddOutcome &)> done);

    AppDatabase &m_db;
    VideoSiteClient &m_client;
    QString m_thumbnails;
};
