/*
 * Owns both engines and forwards the signals of whichever one m_current points at, so the owner
 * sees a single stream of reports. Page reports go the other way, into the site player, whose
 * signals then pass the same filter. use() switches between the two, and release() ends all
 * reporting.
 */
#include "player_engines.h"

PlayerEngines::PlayerEngines(std::unique_ptr<MediaPlayer> media, Clock &clock, QObject *parent)
    : QObject(parent), m_media(std::move(media)), m_site(std::make_unique<VideoSitePlayer>(clock)), m_current(m_media.get())
{
    Q_ASSERT(m_media);
    m_media->setProperty(QStringLiteral("hwdec"), QStringLiteral("auto-safe"));
    listen(m_media.get());
    listen(m_site.get());
    // These reports pass with contentActive and everyReport fixed at true; the site player below
    // supplies its own contentActive.
    connect(m_media.get(), &MediaPlayer::playingChanged, this, [this](bool playing) {
        if (m_current == m_media.get())
            Q_EMIT activityChanged(playing, true, true);
    });
    connect(m_site.get(), &VideoSitePlayer::activityChanged, this, [this](bool playing, bool contentActive) {
        if (m_current == m_site.get())
            Q_EMIT activityChanged(playing, contentActive, false);
    });
}

PlayerEngines::~PlayerEngines() { release(); }

void PlayerEngines::listen(MediaPlayer *engine)
{
    // Compared when a signal arrives, not when it is connected, so a switch in use() needs no
    // reconnecting.
    auto mine = [this, engine] { return engine == m_current; };
    connect(engine, &MediaPlayer::positionChanged, this, [this, mine](qint64 ms) {
        if (mine())
            Q_EMIT positionChanged(ms);
    });
    connect(engine, &MediaPlayer::durationChanged, this, [this, mine](qint64 ms) {
        if (mine())
            Q_EMIT durationChanged(ms);
    });
    connect(engine, &MediaPlayer::completedChanged, this, [this, mine](bool done) {
        if (done && mine())
            Q_EMIT completed();
    });
    connect(engine, &MediaPlayer::widthChanged, this, [this, mine](int w) {
        if (mine())
            Q_EMIT widthChanged(w);
    });
    connect(engine, &MediaPlayer::heightChanged, this, [this, mine](int h) {
        if (mine())
            Q_EMIT heightChanged(h);
    });
}

bool PlayerEngines::use(bool site)
{
    MediaPlayer *engine = site ? static_cast<MediaPlayer *>(m_site.get()) : m_media.get();
    if (!m_current || engine == m_current)
        return false;
    // m_current moves before the pause, so whatever the old engine reports while pausing is
    // already filtered out.
    std::exchange(m_current, engine)->pause();
    return true;
}

void PlayerEngines::pageReady(YoutubeBridge *page, double durationSeconds)
{
    if (isSiteCurrent())
        m_site->attach(page, durationSeconds);
}

void PlayerEngines::pageTick(double positionSeconds, bool playing, bool contentActive)
{
    if (isSiteCurrent())
        m_site->report(positionSeconds, playing, contentActive);
}

void PlayerEngines::pageEnded()
{
    if (isSiteCurrent())
        m_site->ended();
}

void PlayerEngines::pageGone(YoutubeBridge *page)
{
    // Not limited to the current engine: a page can go after the media player took over, and the
    // site player is still told.
    if (m_site)
        m_site->detach(page);
}

void PlayerEngines::release()
{
    // Cleared first so the filters reject late reports; the null checks let the destructor run
    // this again after an earlier release().
    m_current = nullptr;
    if (m_site) {
        m_site->disconnect(this);
        m_site.reset();
    }
    if (m_media) {
        m_media->disconnect(this);
        m_media.reset();
    }
}
