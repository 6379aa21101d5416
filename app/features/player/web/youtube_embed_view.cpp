/*
 * Shows a video-site video in a web page and links it with the player in both directions. Commands
 * go out as script calls to functions of the page; the page's messages come back as JSON over a
 * web channel and are passed to the controller. The id, the error text and the ready flag decide
 * which layer shows (page, loading cover or message), so refreshView() has to follow a change to
 * them. Until the page reports ready, a watchdog reloads it. Callbacks of calls under way wait in
 * m_pending, and the destructor completes those still open.
 */
#include "youtube_embed_view.h"

#include "core/i18n/l10n.h"
#include "core/icons/icon_views.h"
#include "core/log.h"
#include "core/platform/gl_share.h"
#include "core/platform/web_view.h"
#include "features/player/model/player_controller.h"
#include "core/time/clock.h"

#include <QEvent>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QPainter>
#include <QUrlQuery>
#include <QVBoxLayout>
#include <QVariantAnimation>
#include <QWebChannel>
#include <QWebEngineLoadingInfo>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWebEngineSettings>
#include <QWebEngineView>

#include <cmath>

namespace {

// Seconds as the page functions take them: at least one decimal, no trailing zeros.
QString decimal(double value)
{
    // Three decimals, then zeros are cut until one digit is left after the point: 1.5 goes from
    // 1.500 to 1.5, and 2 from 2.000 to 2.0.
    QString text = QString::number(value, 'f', 3);
    while (text.endsWith(QLatin1Char('0')) && !text.endsWith(QLatin1String(".0")))
        text.chop(1);
    return text;
}

double roundedSeconds(const QJsonValue &value)
{
    // Rounded to whole milliseconds: 12.34567 becomes 12.346. A missing value or one that is not a
    // number counts as 0.
    return double(std::llround(value.toDouble(0) * 1000.0)) / 1000.0;
}

QString scriptFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        // A missing script is logged and taken as empty, so the view is still built.
        palvoLog("YtEmbed", QStringLiteral("script missing: ") + path);
        return {};
    }
    return QString::fromUtf8(file.readAll());
}

QString codeText(const QJsonValue &code)
{
    if (code.isDouble()) {
        const double d = code.toDouble();
        // JSON numbers arrive as doubles; a whole one is printed without a fraction, so 150 gives
        // "150". The bound keeps the cast well inside the range of qint64.
        return d == std::floor(d) && std::abs(d) < 1e15 ? QString::number(qint64(d)) : QString::number(d);
    }
    if (code.isString())
        return code.toString();
    if (code.isBool())
        return code.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    if (code.isNull() || code.isUndefined())
        return QStringLiteral("null");
    // Arrays and objects are left, and are shown as compact JSON.
    return QString::fromUtf8(QJsonDocument::fromVariant(code.toVariant()).toJson(QJsonDocument::Compact));
}

// Black, with a turning arc; pointer input passes through to the page.
class LoadingCover : public QWidget
{
public:
    explicit LoadingCover(QWidget *parent) : QWidget(parent)
    {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        m_turn.setStartValue(0.0);
        m_turn.setEndValue(360.0);
        m_turn.setDuration(1000);
        m_turn.setLoopCount(-1);
        QObject::connect(&m_turn, &QVariantAnimation::valueChanged, this, [this] { update(); });
    }

protected:
    // The animation runs only while the cover shows, so a hidden cover causes no repaints.
    void showEvent(QShowEvent *) override { m_turn.start(); }
    void hideEvent(QHideEvent *) override { m_turn.stop(); }
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.fillRect(rect(), Qt::black);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(QColor(255, 255, 255, 200), 3, Qt::SolidLine, Qt::RoundCap));
        const QRectF ring(width() / 2.0 - 16.5, height() / 2.0 - 16.5, 33, 33); // 36 with the stroke
        // Angles are in sixteenths of a degree and count anticlockwise, so the minus makes the arc
        // turn clockwise. At 90 degrees it starts at -1440 and spans 4320, three quarters of the
        // ring.
        p.drawArc(ring, int(-m_turn.currentValue().toDouble() * 16), 270 * 16);
    }

private:
    QVariantAnimation m_turn;
};

} // namespace

YoutubeEmbedView::YoutubeEmbedView(PlayerController *controller, Clock &timers, QUrl serviceBase,
                                   QWebEngineProfile *profile, QWidget *parent)
    : VideoSiteView(parent), m_controller(controller), m_timers(timers), m_base(std::move(serviceBase))
{
    ensureSharedGlContext();
    m_web = new QWebEngineView(this);
    // Without a profile the page uses the engine's default one.
    auto *page = profile ? new QWebEnginePage(profile, m_web) : new QWebEnginePage(m_web);
    page->setBackgroundColor(Qt::transparent);
    page->settings()->setAttribute(QWebEngineSettings::JavascriptEnabled, true);
    // Lets palvoPlay() start the video although nobody has clicked inside the page.
    page->settings()->setAttribute(QWebEngineSettings::PlaybackRequiresUserGesture, false);
    m_web->setPage(page);

    m_endpoint = new YtChannelEndpoint(this);
    m_channel = new QWebChannel(this);
    // Scripts in the page find the endpoint under this name, so it must match on both sides.
    m_channel->registerObject(QStringLiteral("palvoYtHost"), m_endpoint);
    page->setWebChannel(m_channel);
    connect(m_endpoint, &YtChannelEndpoint::posted, this, &YoutubeEmbedView::onPosted);
    connect(page, &QWebEnginePage::loadingChanged, this, &YoutubeEmbedView::onLoadingChanged);

    // The handler goes into the main frame only, before the page's own scripts.
    QWebEngineScript bridge;
    bridge.setName(QStringLiteral("palvo_yt_bridge"));
    bridge.setInjectionPoint(QWebEngineScript::DocumentCreation);
    // The page's own script world, which is also where setWebChannel() offers the channel by
    // default.
    bridge.setWorldId(QWebEngineScript::MainWorld);
    bridge.setRunsOnSubFrames(false);
    // Joined into one script so that the web channel's code has run before the bridge code starts.
    bridge.setSourceCode(scriptFile(QStringLiteral(":/qtwebchannel/qwebchannel.js")) + QLatin1Char('\n')
                         + scriptFile(QStringLiteral(":/player/yt_bridge.js")));
    page->scripts().insert(bridge);

    m_cover = new LoadingCover(this);
    m_message = new QWidget(this);
    m_message->setAutoFillBackground(true);
    QPalette black = m_message->palette();
    black.setColor(QPalette::Window, Qt::black);
    m_message->setPalette(black);
    auto *column = new QVBoxLayout(m_message);
    column->addStretch();
    m_messageIcon = new PalvoIconView(PalvoIcon::youtube, 48, true, false, m_message);
    column->addWidget(m_messageIcon, 0, Qt::AlignHCenter);
    column->addSpacing(12);
    m_messageText = new QLabel(m_message);
    m_messageText->setTextFormat(Qt::PlainText);
    m_messageText->setWordWrap(true);
    m_messageText->setAlignment(Qt::AlignCenter);
    QFont font = m_messageText->font();
    font.setPointSizeF(14);
    m_messageText->setFont(font);
    m_messageText->setStyleSheet(QStringLiteral("color: rgba(255,255,255,178);"));
    column->addWidget(m_messageText);
    column->addStretch();
    // There is no id yet, so the view starts with the message for that case.
    refreshView();
}

YoutubeEmbedView::~YoutubeEmbedView()
{
    // Set first, so that a callback run below which sends another command gets it completed at
    // once by evaluate() instead of queued.
    m_disposed = true;
    m_watchdog.reset();
    // Sent straight to the page, since evaluate() no longer sends anything by now.
    if (m_web)
        m_web->page()->runJavaScript(QStringLiteral("palvoPause()"));
    if (m_controller)
        m_controller->detachYoutubeBridge(this);
    // The page goes away with us: every call under way counts as done.
    const auto pending = std::exchange(m_pending, {});
    // The map was emptied before this loop, so a late answer finds no entry and no callback runs
    // twice.
    for (const Done &done : pending)
        if (done)
            done();
    // The page answers its scripts as it goes; gone here, while this is still
    // a whole view, not later among the base class's children.
    delete std::exchange(m_web, nullptr);
}

QUrl YoutubeEmbedView::pageAddress(const QUrl &serviceBase, const QString &id)
{
    QUrl url = serviceBase;
    QString path = url.path();
    // Trailing slashes go first: /app/ gives /app/yt_player.html, and an empty path gives
    // /yt_player.html.
    while (path.endsWith(QLatin1Char('/')))
        path.chop(1);
    url.setPath(path + QLatin1String("/yt_player.html"));
    QUrlQuery query;
    // Encoded before it is added, so that a & or = inside an id stays part of the value: a&b
    // becomes v=a%26b.
    query.addQueryItem(QStringLiteral("v"), QString::fromLatin1(QUrl::toPercentEncoding(id)));
    url.setQuery(query.query(QUrl::FullyEncoded), QUrl::StrictMode);
    return url;
}

void YoutubeEmbedView::setVideoId(const QString &id)
{
    // The same id again leaves a loaded page alone, so the video does not start over. It is loaded
    // only if the web view has no valid address yet.
    if (id == m_id && (m_web->url().isValid() || id.isEmpty()))
        return;
    m_id = id;
    // Error and ready flag belong to the previous video; they must be reset before refreshView(),
    // which reads them.
    m_error.clear();
    m_ready = false;
    refreshView();
    if (!m_id.isEmpty()) {
        load();
        armWatchdog();
    } else {
        m_watchdog.reset();
    }
    Q_EMIT viewChanged();
}

void YoutubeEmbedView::load()
{
    m_web->setUrl(pageAddress(m_base, m_id));
}

void YoutubeEmbedView::armWatchdog()
{
    // When the time is up, the page is loaded again and the timer set anew, over and over, until
    // the page is ready, an error is shown or the id is empty.
    m_watchdog = m_timers.singleShot(kReadyWatchdogUs, [this] {
        m_watchdog.reset();
        if (m_disposed || m_ready || !m_error.isEmpty() || m_id.isEmpty())
            return;
        palvoLog("YtEmbed", QStringLiteral("ready timeout → reload id=") + m_id);
        load();
        armWatchdog();
    });
}

bool YoutubeEmbedView::fromPageOrigin() const
{
    // Path and query are not compared. A port that is not written counts as -1 on both sides, so
    // two addresses without one match.
    const QUrl current = m_web->url();
    return current.scheme() == m_base.scheme() && current.host() == m_base.host()
           && current.port(-1) == m_base.port(-1);
}

void YoutubeEmbedView::onPosted(const QString &json)
{
    if (m_disposed || !fromPageOrigin())
        return;
    const QJsonDocument doc = QJsonDocument::fromJson(json.toUtf8());
    // A message is an array whose first item is the object; anything else is dropped.
    if (!doc.isArray() || doc.array().isEmpty() || !doc.array().first().isObject())
        return;
    const QJsonObject message = doc.array().first().toObject();
    const QString vid = message.value(QLatin1String("vid")).toString();
    // Drops messages about another video, such as one the page sent just before the id changed. A
    // message without an id is accepted.
    if (!vid.isEmpty() && vid != m_id)
        return;
    const QString type = message.value(QLatin1String("type")).toString();
    if (type == QLatin1String("ready")) {
        m_watchdog.reset();
        const double duration = roundedSeconds(message.value(QLatin1String("duration")));
        palvoLog("YtEmbed", QStringLiteral("ready id=%1 dur=%2s").arg(m_id).arg(duration));
        // The controller's reaction may delete this view, so it is checked before members are
        // touched again. A repeated ready is reported to the controller but does not refresh the
        // view a second time.
        const QPointer<YoutubeEmbedView> self(this);
        if (m_controller)
            m_controller->onYoutubeReady(this, duration);
        if (self && !m_disposed && !m_ready) {
            m_ready = true;
            refreshView();
            Q_EMIT viewChanged();
        }
    } else if (type == QLatin1String("tick")) {
        if (m_controller)
            m_controller->onYoutubeTick(roundedSeconds(message.value(QLatin1String("position"))),
                                        message.value(QLatin1String("playing")).toBool(false),
                                        message.value(QLatin1String("contentActive")).toBool(true));
    } else if (type == QLatin1String("ended")) {
        if (m_controller)
            m_controller->onYoutubeEnded();
    } else if (type == QLatin1String("error")) {
        const QString code = codeText(message.value(QLatin1String("code")));
        palvoLog("YtEmbed", QStringLiteral("error id=%1 code=%2").arg(m_id, code));
        // A watchdog still running finds the error text when it fires and does not reload.
        setError(l10n(this).fx36(code));
    }
}

void YoutubeEmbedView::onLoadingChanged(const QWebEngineLoadingInfo &info)
{
    if (info.status() != QWebEngineLoadingInfo::LoadFailedStatus
        && info.status() != QWebEngineLoadingInfo::LoadStoppedStatus)
        return;
    palvoLog("YtEmbed", QStringLiteral("loadError main=true type=%1 desc=%2").arg(info.errorCode()).arg(info.errorString()));
    // A stopped load is logged but is not shown as an error.
    if (m_disposed || info.status() == QWebEngineLoadingInfo::LoadStoppedStatus)
        return;
    // Cancellations: a newer load replaced this one.
    const int code = std::abs(info.errorCode());
    // The two codes below are compared only in these domains, since other domains, such as HTTP,
    // number their errors differently. The text is checked for any domain, in upper case so that
    // its spelling does not matter.
    const bool network = info.errorDomain() == QWebEngineLoadingInfo::ConnectionErrorDomain
                         || info.errorDomain() == QWebEngineLoadingInfo::InternalErrorDomain;
    const QString desc = info.errorString().toUpper();
    if ((network && (code == 3 || code == 103)) || desc.contains(QLatin1String("ABORT"))
        || desc.contains(QLatin1String("STOPPED")))
        return;
    setError(l10n(this).mx8());
}

void YoutubeEmbedView::setError(const QString &text)
{
    m_error = text;
    refreshView();
    Q_EMIT viewChanged();
}

// Asks whether the cover was hidden explicitly, so the answer also holds before the window is on
// screen.
bool YoutubeEmbedView::coverShown() const { return !m_cover->isHidden(); }

QString YoutubeEmbedView::messageShown() const
{
    return m_message->isHidden() ? QString() : m_messageText->text();
}

void YoutubeEmbedView::refreshView()
{
    const bool noId = m_id.isEmpty();
    const bool failed = !m_error.isEmpty();
    // A missing id comes before an error: its message stands without the icon, an error's with it.
    // With neither, the page shows, under the cover until it is ready.
    m_messageText->setText(noId ? l10n(this).mx9() : m_error);
    m_messageIcon->setVisible(!noId);
    m_message->setVisible(noId || failed);
    m_web->setVisible(!noId && !failed);
    m_cover->setVisible(!noId && !failed && !m_ready);
    m_cover->raise();
    // Raised last, so the message lies above both the cover and the page.
    m_message->raise();
}

void YoutubeEmbedView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // The three layers overlap and so are in no layout; each gets the whole area by hand.
    for (QWidget *w : {static_cast<QWidget *>(m_web), m_cover, m_message})
        w->setGeometry(rect());
}

void YoutubeEmbedView::changeEvent(QEvent *event)
{
    // The message for a missing id is looked up anew in refreshView(), so it follows the language.
    if (event->type() == QEvent::LanguageChange)
        refreshView();
    QWidget::changeEvent(event);
}

void YoutubeEmbedView::evaluate(const QString &script, Done done)
{
    if (m_disposed) {
        if (done)
            done();
        return;
    }
    // The number ties the page's answer to its callback. Whoever takes the entry out first, the
    // answer or the destructor, completes the call.
    const quint64 id = m_nextCall++;
    m_pending.insert(id, std::move(done));
    const QPointer<YoutubeEmbedView> self(this);
    // Failures are the page's own; the call completes either way.
    m_web->page()->runJavaScript(script, [self, id](const QVariant &) {
        if (!self)
            return;
        // Taken out before it runs, so the callback may start another call or even delete the
        // view.
        if (Done d = self->m_pending.take(id))
            d();
    });
}

void YoutubeEmbedView::play(Done done) { evaluate(QStringLiteral("palvoPlay()"), std::move(done)); }
void YoutubeEmbedView::pause(Done done) { evaluate(QStringLiteral("palvoPause()"), std::move(done)); }

QString YoutubeEmbedView::seekScript(double seconds)
{
    // Whole milliseconds.
    return QStringLiteral("palvoSeek(%1)").arg(decimal(double(std::llround(seconds * 1000.0)) / 1000.0));
}

QString YoutubeEmbedView::volumeScript(double volume)
{
    // For example, 62.5 gives palvoVolume(63).
    return QStringLiteral("palvoVolume(%1)").arg(qint64(std::round(volume))); // halves away from zero
}

// For example, 1.25 gives palvoRate(1.25) and 1 gives palvoRate(1.0).
QString YoutubeEmbedView::rateScript(double rate) { return QStringLiteral("palvoRate(%1)").arg(decimal(rate)); }

void YoutubeEmbedView::seek(double seconds, Done done) { evaluate(seekScript(seconds), std::move(done)); }
void YoutubeEmbedView::setVolume(double volume, Done done) { evaluate(volumeScript(volume), std::move(done)); }
void YoutubeEmbedView::setRate(double rate, Done done) { evaluate(rateScript(rate), std::move(done)); }

// The web library's entry, which VideoSiteView::create looks up.
extern "C" Q_DECL_EXPORT VideoSiteView *palvoMakeVideoSiteView(PlayerController *controller, Clock &timers,
                                                              const QUrl &serviceBase, const QString &dataFolder,
                                                              QWidget *parent)
{
    // C linkage keeps the exported name unmangled, so that the lookup by text finds it. The
    // parameters must stay the same as in PalvoMakeVideoSiteView, because the cast on the loading
    // side checks nothing. An empty folder means no profile, and the engine's default is used.
    QWebEngineProfile *profile = dataFolder.isEmpty() ? nullptr : WebView::videoSiteProfile(dataFolder);
    return new YoutubeEmbedView(controller, timers, serviceBase, profile, parent);
}
