#pragma once

#include "features/player/model/player_state.h"
#include "features/player/view/picture_layout.h"

#include <QUrl>
#include <QString>
#include <QWidget>

class AbCountdownOverlay;
class AudioWaveformPlaceholder;
class AbGuideOverlay;
class FetchingOverlay;
class LayoutModeToggle;
class MemoTelopOverlay;
class PlayerController;
class Clock;
class QLabel;
class RestOverlay;
class TapHint;
class VideoSiteView;

// The page's flags the picture area lays itself out by.
struct PictureFlags
{
    bool cameraOpen = false;
    bool audioRecording = false;
    bool pipOverlay = false;
    bool maximized = false;
    int barOver = 0; // the height of the page's top bar lying over the area's top
    bool operator==(const PictureFlags &) const = default;
};

// The middle of the player page: the open entry's picture (the libmpv view or the
// video-site page) and the practice overlays over it, placed by PictureLayout. A tap
// on the picture toggles play. Slots for views that other parts of the player add
// (camera panel, practice badge, metronome button, beat display) are held empty.
// Rebuilds only when a field it shows changes, never for position reports alone.
// UI thread only.
class PictureArea : public QWidget
{
    Q_OBJECT

public:
    // `webDataFolder`: where a video-site page keeps its web data (the engine's
    // default profile when empty).
    PictureArea(PlayerController &controller, Clock &timers, QUrl serviceBase, QString webDataFolder,
                QWidget *parent = nullptr);
    ~PictureArea() override;

    void setFlags(const PictureFlags &flags);
    // The page hides its controls in the hide mode: a local video shows the tap hint.
    void setTapHintWanted(bool wanted);
    const PictureLayout::Result &layout() const { return m_layout; }
    int rebuildCount() const { return m_rebuilds; }

    QWidget *picture() const { return m_picture; }
    VideoSiteView *siteView() const { return m_site; }
    QString errorText() const;
    // Named slots, empty until their views arrive.
    QWidget *cameraSlot() const { return m_cameraSlot; }
    QWidget *badgeSlot() const { return m_badgeSlot; }
    QWidget *metronomeButtonSlot() const { return m_metronomeSlot; }
    QWidget *beatDisplaySlot() const { return m_beatSlot; }
    // Puts a view into one of the slots, filling it; a view that takes touches
    // (a button, the badge) makes its slot take them too.
    void fillSlot(QWidget *slot, QWidget *view, bool takesTouches);
    AbGuideOverlay *abGuide() const { return m_guide; }
    MemoTelopOverlay *caption() const { return m_caption; }
    RestOverlay *rest() const { return m_rest; }
    AbCountdownOverlay *countdown() const { return m_countdown; }
    AudioWaveformPlaceholder *audioPlaceholder() const { return m_audio; }
    // Shown while the video is fetched for playing; the download's progress goes in.
    FetchingOverlay *fetchOverlay() const { return m_fetch; }
    TapHint *tapHint() const { return m_tapHint; }
    LayoutModeToggle *layoutToggle() const { return m_layoutToggle; }

Q_SIGNALS:
    // A touch on the picture (counts for the auto-hide).
    void touched();
    // The camera layout toggle was tapped: the page switches and stores the mode.
    void layoutModeToggleRequested();

protected:
    void resizeEvent(QResizeEvent *event) override;
    void changeEvent(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;

private:
    struct Shown; // the fields the area shows
    void onState(const PlayerState &state);
    void rebuild();
    void place();

    PlayerController &m_controller;
    Clock &m_timers;
    QUrl m_base;
    QString m_webDataFolder;
    PictureFlags m_flags;
    PlayerState m_state;
    std::unique_ptr<Shown> m_shown;
    PictureLayout::Result m_layout;
    int m_rebuilds = 0;
    bool m_tapHintWanted = false;

    QWidget *m_picture = nullptr;       // the libmpv view, or black while none can draw
    VideoSiteView *m_site = nullptr; // only for a site video
    AudioWaveformPlaceholder *m_audio = nullptr;
    QWidget *m_error = nullptr;
    QLabel *m_errorText = nullptr;
    FetchingOverlay *m_fetch = nullptr;
    bool m_fetchWatched = false;
    TapHint *m_tapHint = nullptr;
    LayoutModeToggle *m_layoutToggle = nullptr;
    RestOverlay *m_rest = nullptr;
    AbCountdownOverlay *m_countdown = nullptr;
    QWidget *m_badgeSlot = nullptr;
    QWidget *m_cameraSlot = nullptr;
    QWidget *m_beatSlot = nullptr;
    AbGuideOverlay *m_guide = nullptr;
    MemoTelopOverlay *m_caption = nullptr;
    QWidget *m_metronomeSlot = nullptr;
};
