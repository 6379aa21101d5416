/*
 * Stacks the player's picture or site page with the overlays and slots above it. Controller states
 * enter through onState, which condenses them into a Shown snapshot and goes on only when that
 * differs from the last one. rebuild then sets the children's contents and visibility and ends in
 * place, which has PictureLayout compute the geometry and applies it. Changed flags, resizes and a
 * badge asking for another size skip rebuild and go to place directly, so place reads just
 * m_shown, m_flags and the children's size hints.
 */
#include "picture_area.h"

#include "core/platform/mpv/mpv_media_player.h"
#include "features/player/model/player_controller.h"
#include "features/player/view/ab_guide_overlay.h"
#include "features/player/view/audio_placeholder.h"
#include "features/player/view/mpv_video_widget.h"
#include "features/player/view/overlays.h"
#include "core/i18n/l10n.h"
#include "features/player/view/video_site_view.h"

#include "core/icons/icon_views.h"

#include <QFrame>
#include <QLabel>
#include <QMouseEvent>
#include <QVBoxLayout>

// The snapshot onState compares. A state field that rebuild or place starts to read has to be
// added here and in of(), or its changes go unnoticed; a field that changes on each position
// report would make every report rebuild.
struct PictureArea::Shown
{
    std::optional<qint64> videoId;
    bool site = false;
    QString youtubeId;
    int rotation = 0;
    bool mirrored = false;
    std::optional<int> videoWidth, videoHeight;
    bool resting = false;
    int restRemaining = 0;
    std::optional<int> countdown;
    bool contentActive = true;
    std::optional<PlaybackError> error;
    bool audioOnly = false;
    bool playing = false;
    bool operator==(const Shown &) const = default;

    static Shown of(const PlayerState &s)
    {
        Shown v;
        // The id is only compared: it makes a switch to another video count as a change even when
        // all other fields are equal.
        v.videoId = s.video ? std::optional<qint64>(s.video->id) : std::nullopt;
        v.site = s.isYoutube();
        v.youtubeId = s.video ? s.video->youtubeId.value_or(QString()) : QString();
        v.rotation = s.rotation;
        v.mirrored = s.mirrored;
        v.videoWidth = s.videoWidth;
        v.videoHeight = s.videoHeight;
        v.resting = s.isResting;
        v.restRemaining = s.restRemaining;
        v.countdown = s.abCountdown;
        // A local video always counts as active; only a site page can be inactive, which hides the
        // rest break, countdown, guide and caption.
        v.contentActive = !v.site || s.ytContentActive;
        v.error = s.playbackError;
        v.audioOnly = s.isAudioOnly;
        v.playing = s.isPlaying;
        return v;
    }
};

PictureArea::PictureArea(PlayerController &controller, Clock &timers, QUrl serviceBase,
                         QString webDataFolder, QWidget *parent)
    : QWidget(parent), m_controller(controller), m_timers(timers), m_base(std::move(serviceBase)), m_webDataFolder(std::move(webDataFolder))
{
    // The black background shows wherever the picture leaves bands, and through the plain QWidget
    // used when the player is not the libmpv one.
    setAutoFillBackground(true);
    QPalette black = palette();
    black.setColor(QPalette::Window, Qt::black);
    setPalette(black);

    auto *mpv = qobject_cast<MpvMediaPlayer *>(controller.mediaPlayer());
    m_picture = mpv ? new MpvVideoWidget(mpv, this) : new QWidget(this);
    m_audio = new AudioWaveformPlaceholder(this);
    // The playback-error box: the cloud-off icon above the message.
    m_error = new QFrame(this);
    m_error->setObjectName(QStringLiteral("playbackError"));
    m_error->setStyleSheet(QStringLiteral("#playbackError { background: rgba(0,0,0,209); border: 1px solid "
                                          "rgba(255,255,255,60); border-radius: 16px; }"));
    auto *errorColumn = new QVBoxLayout(m_error);
    errorColumn->setContentsMargins(20, 20, 20, 20);
    errorColumn->setSpacing(12);
    errorColumn->addWidget(new PalvoIconView(PalvoIcon::cloudOff, 40, true, false, m_error), 0, Qt::AlignHCenter);
    m_errorText = new QLabel(m_error);
    m_errorText->setObjectName(QStringLiteral("playbackErrorText"));
    m_errorText->setTextFormat(Qt::PlainText);
    m_errorText->setAlignment(Qt::AlignCenter);
    m_errorText->setWordWrap(true);
    m_errorText->setStyleSheet(QStringLiteral("QLabel { color: white; font-size: 15pt; }"));
    errorColumn->addWidget(m_errorText);
    m_error->hide();
    // nowUs counts microseconds and the overlay wants milliseconds, hence the division. The lambda
    // keeps a reference to the clock, so the clock must outlive the overlay.
    m_fetch = new FetchingOverlay([&timers] { return timers.nowUs() / 1000; }, this);
    m_fetch->hide();
    m_rest = new RestOverlay(this);
    m_countdown = new AbCountdownOverlay(this);
    m_badgeSlot = new QWidget(this);
    m_cameraSlot = new QWidget(this);
    m_beatSlot = new QWidget(this);
    m_guide = new AbGuideOverlay(this);
    m_caption = new MemoTelopOverlay(this);
    m_metronomeSlot = new QWidget(this);
    m_tapHint = new TapHint(this);
    m_layoutToggle = new LayoutModeToggle(this);
    // Only passed on: the toggle's look changes once the page answers with a new pipOverlay
    // through setFlags.
    connect(m_layoutToggle, &LayoutModeToggle::toggleRequested, this, &PictureArea::layoutModeToggleRequested);
    // Empty slots let presses through to what lies below, otherwise a slot over the picture would
    // swallow the tap that toggles play. fillSlot lifts this for views that take touches.
    for (QWidget *slot : {m_badgeSlot, m_cameraSlot, m_beatSlot, m_metronomeSlot})
        slot->setAttribute(Qt::WA_TransparentForMouseEvents);
    connect(m_rest, &RestOverlay::skipRequested, &m_controller, &PlayerController::skipRest);
    connect(&m_controller, &PlayerController::changed, this, &PictureArea::onState);
    // The signal reports later changes only, so the current state is read once by hand. This has
    // to come last, since onState reaches into all the children made above.
    onState(m_controller.state());
}

void PictureArea::fillSlot(QWidget *slot, QWidget *view, bool takesTouches)
{
    // The slot's layout is made on first use and kept, so a second view put into the same slot
    // lands below the first instead of replacing it.
    auto *layout = qobject_cast<QVBoxLayout *>(slot->layout());
    if (!layout) {
        layout = new QVBoxLayout(slot);
        layout->setContentsMargins(0, 0, 0, 0);
    }
    layout->addWidget(view);
    // Qt applies this attribute to a widget's children too, so clearing it on the view alone would
    // leave the view without touches.
    slot->setAttribute(Qt::WA_TransparentForMouseEvents, !takesTouches);
    view->setAttribute(Qt::WA_TransparentForMouseEvents, !takesTouches);
    slot->installEventFilter(this); // a view asking for another size is placed again
    place();
}

// Defined here because unique_ptr needs the complete Shown to destroy it, and the header only
// declares that type.
PictureArea::~PictureArea()
{
    // The views that draw from the player go first.
    delete m_site;
    // A deleted child leaves its parent's list, so the base destructor does not delete these two
    // again.
    delete m_picture;
}

void PictureArea::setTapHintWanted(bool wanted)
{
    if (wanted == m_tapHintWanted)
        return;
    m_tapHintWanted = wanted;
    place();
}

void PictureArea::setFlags(const PictureFlags &flags)
{
    if (flags == m_flags)
        return;
    m_flags = flags;
    place();
}

// isHidden tells only whether the box itself was hidden, so the text is reported even while the
// page around it is not on screen.
QString PictureArea::errorText() const { return m_error->isHidden() ? QString() : m_errorText->text(); }

void PictureArea::onState(const PlayerState &state)
{
    m_state = state;
    m_caption->setPositionSeconds(state.position / 1000); // whole seconds; the caption redraws only on a change
    Shown next = Shown::of(state);
    // The position is not part of Shown, so a plain position report ends here. The caption has had
    // its second by then; setting it after this return would freeze the notes during playback.
    if (m_shown && *m_shown == next)
        return;
    // Stored before rebuild runs, as rebuild and place read the snapshot through m_shown.
    m_shown = std::make_unique<Shown>(std::move(next));
    rebuild();
}

void PictureArea::rebuild()
{
    ++m_rebuilds;
    const Shown &s = *m_shown;
    if (s.site) {
        // The site view is made for the first site video and reused while site videos follow one
        // another. create may yield null; then the picture is hidden all the same and the area
        // stays black.
        if (!m_site)
            m_site = VideoSiteView::create(&m_controller, m_timers, m_base, m_webDataFolder, this);
        if (m_site) {
            m_site->setVideoId(s.youtubeId);
            m_site->show();
        }
        m_picture->hide();
    } else {
        // Leaving the site video ends its page for good. The pointer is cleared because place and
        // siteView go by it, and the next site video makes a new view.
        delete m_site;
        m_site = nullptr;
        m_picture->show();
        if (auto *view = qobject_cast<MpvVideoWidget *>(m_picture)) {
            view->setRotation(s.rotation);
            view->setMirrored(s.mirrored);
        }
    }

    m_audio->setVisible(s.audioOnly);
    m_audio->setPlaying(s.playing);

    const AppLocalizations &t = l10n(this);
    QString error;
    if (s.error) {
        switch (*s.error) {
        case PlaybackError::openFailed: error = t.pe1(); break;
        case PlaybackError::fileMissing: error = t.pe2(); break;
        case PlaybackError::notDownloadedYet: error = t.pe3(); break;
        case PlaybackError::fetching: break; // the fetch overlay instead
        }
    }
    // An empty message hides the box. Fetching sets none, so the error box and the fetch overlay
    // do not show together.
    m_errorText->setText(error);
    m_error->setVisible(!error.isEmpty());
    m_fetch->setVisible(s.error == PlaybackError::fetching);
    // Watched from the first fetch on: the ring follows the fetched bytes.
    if (s.error == PlaybackError::fetching && !m_fetchWatched) {
        // The flag is set only once an engine was there, so without one a later rebuild that finds
        // the video fetching tries again; after that the one watch serves all later fetches.
        if (PlayerSyncEngine *sync = m_controller.syncEngine()) {
            m_fetchWatched = true;
            sync->watchFetch(m_fetch, [fetch = m_fetch](qint64 received, qint64 total) {
                fetch->setActivity(FetchActivity{received, total});
            });
        }
    }

    m_rest->setVisible(s.resting && s.contentActive);
    m_rest->setRemaining(s.restRemaining);
    // nullopt clears the number, so an inactive site page does not keep an old countdown on the
    // picture.
    m_countdown->setCountdown(s.contentActive ? s.countdown : std::nullopt);
    m_guide->setVisible(s.contentActive);
    // The beat display belongs to a local video; the site page has its own picture.
    m_beatSlot->setVisible(!s.site);
    // Last, because the error box's height depends on the message just set and the layout on which
    // kind of video is open.
    place();
}

void PictureArea::place()
{
    if (!m_shown)
        return;
    PictureLayout::Input in;
    in.width = width();
    in.height = height();
    in.siteVideo = m_shown->site;
    in.cameraOpen = m_flags.cameraOpen;
    in.audioRecording = m_flags.audioRecording;
    in.pipOverlay = m_flags.pipOverlay;
    // An unknown size goes in as 0, which makes compute keep its default aspect.
    in.videoWidth = m_shown->videoWidth.value_or(0);
    in.videoHeight = m_shown->videoHeight.value_or(0);
    in.maximized = m_flags.maximized;
    in.topInset = m_flags.barOver;
    // The layout toggle over the top's middle, clear of a top bar over the area.
    const int toggleTop = m_flags.maximized ? std::max(64, m_flags.barOver + 16) : 16;
    // Tells the layout how far down the toggle reaches, with a gap of 8. In a maximized window
    // under a bar 64 high the toggle starts at 80; if it is 40 high, toggleBottom is 128.
    if (m_flags.cameraOpen)
        in.toggleBottom = toggleTop + m_layoutToggle->sizeHint().height() + 8;
    m_layout = PictureLayout::compute(in);

    if (m_site)
        m_site->setGeometry(m_layout.siteFrame.toRect());
    m_picture->setGeometry(m_layout.pictureBox.toRect());
    for (QWidget *w : std::initializer_list<QWidget *>{m_audio, m_rest, m_countdown})
        w->setGeometry(rect());
    // The A-B guide's badge keeps its distance from the page's top bar, which a
    // maximized window lays over the picture.
    // Centred over the picture, clear of a camera panel beside it.
    QRect guide = m_layout.pictureBox.toRect() & rect();
    // A camera panel over the picture shifts the box past the right edge, which the intersection
    // above cuts off. The inner min keeps the top within the area when the bar is taller than the
    // area.
    guide.setTop(std::max(guide.top(), std::min(m_flags.barOver, height())));
    m_guide->setGeometry(guide);
    m_rest->setTopClearance(m_flags.barOver);
    // The beat display is centred over the video: beside the camera panel, not
    // half over it.
    m_beatSlot->setGeometry(m_flags.cameraOpen && !m_shown->site ? m_layout.pictureBox.toRect() : rect());
    // At most 420 wide with 24 free on each side: an area 400 wide gives 352. The outer max keeps
    // a tiny area from giving a negative width.
    const int errorWidth = std::max(0, std::min(420, width() - 48));
    // The message wraps, so its height follows from the width chosen above; the plain size hint
    // would not know that width.
    const int errorHeight = m_error->layout()->hasHeightForWidth() ? m_error->layout()->totalHeightForWidth(errorWidth)
                                                                   : m_error->sizeHint().height();
    const QSize box(errorWidth, std::min(height(), errorHeight));
    m_error->setGeometry(QRect(QPoint((width() - box.width()) / 2, (height() - box.height()) / 2), box));
    const int fetchWidth = std::max(0, std::min(380, width() - 48));
    // heightForWidth is negative for a widget whose height does not depend on its width; the size
    // hint is used then.
    const QSize fetch(fetchWidth, std::min(height(), m_fetch->heightForWidth(fetchWidth) > 0
                                                          ? m_fetch->heightForWidth(fetchWidth)
                                                          : m_fetch->sizeHint().height()));
    m_fetch->setGeometry(QRect(QPoint((width() - fetch.width()) / 2, (height() - fetch.height()) / 2), fetch));
    m_tapHint->setVisible(m_tapHintWanted && !m_shown->site);
    const QSize hint = m_tapHint->sizeHint();
    m_tapHint->setGeometry(QRect(QPoint(width() - 16 - hint.width(), height() - 12 - hint.height()), hint));
    m_layoutToggle->setOverlayMode(m_flags.pipOverlay);
    m_layoutToggle->setVisible(m_flags.cameraOpen);
    const QSize toggle = m_layoutToggle->sizeHint();
    m_layoutToggle->setGeometry(QRect(QPoint((width() - toggle.width()) / 2, toggleTop), toggle));
    m_cameraSlot->setVisible(m_layout.camera.has_value());
    if (m_layout.camera)
        m_cameraSlot->setGeometry(m_layout.camera->toRect());
    // Places a widget by its distance from the right edge and from the top, or from the bottom
    // when top is empty, so an anchor must carry one of the two. Right 16 and bottom 16 with a 64
    // x 64 button in a 1000 x 600 area give x 920 and y 520.
    const auto anchor = [this](QWidget *w, const std::optional<PictureLayout::Anchor> &a, QSize size) {
        w->setVisible(a.has_value());
        if (!a)
            return;
        const double x = width() - a->right - size.width();
        const double y = a->top ? *a->top : height() - *a->bottom - size.height();
        w->setGeometry(QRect(QPoint(int(x), int(y)), size));
    };
    // The full badge grows where its label is long (French "Aujourd'hui").
    // And grows down where its words carry readings (Japanese "今週").
    const int badgeWidth = std::max(160, m_badgeSlot->layout() ? m_badgeSlot->sizeHint().width() : 0);
    const int badgeHeight = std::max(72, m_badgeSlot->layout() ? m_badgeSlot->sizeHint().height() : 0);
    anchor(m_badgeSlot, m_layout.badge,
           m_layout.badge && m_layout.badge->compact ? QSize(76, badgeHeight) : QSize(badgeWidth, badgeHeight));
    anchor(m_metronomeSlot, m_layout.metronomeButton, QSize(64, 64));
    // The rest break's overlay holds its own words and Next: no note over them.
    const bool captionShown = m_layout.caption && m_shown->contentActive && !m_shown->resting;
    m_caption->setVisible(captionShown);
    if (captionShown) {
        const QRectF box = PictureLayout::captionBox(*m_layout.caption, width(), height());
        m_caption->setGeometry(QRect(int(box.left()), int(box.top()), int(box.width()), int(box.height())));
    }
    // Bottom to top, as the overlays lie.
    for (QWidget *w : std::initializer_list<QWidget *>{m_audio, m_error, m_fetch, m_rest, m_countdown, m_badgeSlot,
                                                       m_tapHint, m_cameraSlot, m_layoutToggle, m_beatSlot, m_guide,
                                                       m_caption, m_metronomeSlot})
        w->raise();
}

bool PictureArea::eventFilter(QObject *watched, QEvent *event)
{
    // Only the badge's size depends on its content. The filter sees the request before the slot
    // does, so place is queued to run after the slot has handled it and its size hint is up to
    // date.
    if (event->type() == QEvent::LayoutRequest && watched == m_badgeSlot)
        QMetaObject::invokeMethod(this, &PictureArea::place, Qt::QueuedConnection);
    return QWidget::eventFilter(watched, event);
}

void PictureArea::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    // The error's words come from the catalogue: read again in the new language.
    if (event->type() == QEvent::LanguageChange && m_shown)
        rebuild();
}

void PictureArea::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    place();
}

// Presses that the children ignore, or are transparent to, also end up here. Handling them counts
// as a touch first, then toggles play.
void PictureArea::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return;
    Q_EMIT touched();
    m_controller.togglePlay();
}
