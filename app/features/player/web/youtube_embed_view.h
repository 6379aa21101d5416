#pragma once

#include "features/player/view/video_site_view.h"

#include <QHash>
#include <QPointer>
#include <QUrl>
#include <QWidget>

#include <memory>

class PlayerController;
class ClockTimer;
class Clock;
class QLabel;
class QWebChannel;
class QWebEngineLoadingInfo;
class QWebEngineProfile;
class QWebEngineView;
class PalvoIconView;

// What the page's script posts reach us through; the channel calls post() with
// the JSON of one window.palvoYt(...) argument list.
class YtChannelEndpoint : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;
    Q_INVOKABLE void post(const QString &json) { Q_EMIT posted(json); }
Q_SIGNALS:
    void posted(const QString &json);
};

// The video-site page of one id, in a web view: loads the service's scripted
// player page, forwards its reports to the PlayerController and carries out the
// controller's calls as page functions. Shows the page under a loading cover until
// it is ready, or a message in its place (no id, a load failure, a page error).
// UI thread only.
class YoutubeEmbedView : public VideoSiteView
{
    Q_OBJECT

public:
    static constexpr qint64 kReadyWatchdogUs = 12'000'000;

    // controller may be null (nothing is forwarded); timers outlive the view.
    YoutubeEmbedView(PlayerController *controller, Clock &timers, QUrl serviceBase,
                     QWebEngineProfile *profile, QWidget *parent = nullptr);
    // Sends "palvoPause()", detaches from the controller and completes every call
    // still under way.
    ~YoutubeEmbedView() override;

    void setVideoId(const QString &id) override;
    QString videoId() const { return m_id; }
    // The service's page for an id, the id as a percent-encoded query value.
    static QUrl pageAddress(const QUrl &serviceBase, const QString &id);
    // The script texts of the page functions.
    static QString seekScript(double seconds);
    static QString volumeScript(double volume);
    static QString rateScript(double rate);

    bool isReady() const { return m_ready; }
    QString errorText() const { return m_error; }
    bool coverShown() const;
    // The text shown in place of the page, empty while the page shows.
    QString messageShown() const;
    QWebEngineView *webView() const { return m_web; }

    void play(Done done = {}) override;
    void pause(Done done = {}) override;
    void seek(double seconds, Done done = {}) override;
    void setVolume(double volume, Done done = {}) override;
    void setRate(double rate, Done done = {}) override;

Q_SIGNALS:
    // Ready flag, error text or id changed.
    void viewChanged();

protected:
    void resizeEvent(QResizeEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void evaluate(const QString &script, Done done);
    void onPosted(const QString &json);
    void onLoadingChanged(const QWebEngineLoadingInfo &info);
    void armWatchdog();
    void load();
    void setError(const QString &text);
    void refreshView();
    bool fromPageOrigin() const;

    QPointer<PlayerController> m_controller;
    Clock &m_timers;
    QUrl m_base;
    QString m_id;
    bool m_ready = false;
    bool m_disposed = false;
    QString m_error;
    std::unique_ptr<ClockTimer> m_watchdog;
    QWebEngineView *m_web = nullptr;
    QWebChannel *m_channel = nullptr;
    YtChannelEndpoint *m_endpoint = nullptr;
    QWidget *m_cover = nullptr;
    QWidget *m_message = nullptr;
    PalvoIconView *m_messageIcon = nullptr;
    QLabel *m_messageText = nullptr;
    quint64 m_nextCall = 1;
    QHash<quint64, Done> m_pending; // calls sent, not yet run by the page
};
