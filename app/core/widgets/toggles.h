#pragma once

#include <QCheckBox>
#include <QColor>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

class BareBarIcon;
class EditLock;
class IconWell;
class IconWellBox;
class KioskMode;
class PalvoIconView;
class PinPrompt;
class PalvoLineIconView;
class ModalBarrier;

// The app-bar toggle of the edit lock. Unlocking asks for the kid-lock PIN first;
// locking never asks. Either may be null: then it shows locked and does nothing.
class EditLockToggleButton : public QWidget
{
    Q_OBJECT
public:
    EditLockToggleButton(EditLock *lock, PinPrompt *pin, std::optional<bool> dark = std::nullopt,
                         bool labelSpace = false, bool bare = false, QWidget *parent = nullptr);

    void tap();
    bool showsLocked() const { return m_locked; }
    IconWell *well() const { return m_well; }
    BareBarIcon *bareIcon() const { return m_bare; }
    QString currentTooltip() const;

protected:
    void showEvent(QShowEvent *) override;

private:
    void refresh();

    std::optional<bool> m_dark;
    bool m_locked = true;
    QPointer<EditLock> m_lock;
    QPointer<PinPrompt> m_pin;
    IconWell *m_well = nullptr;
    BareBarIcon *m_bare = nullptr;
    PalvoIconView *m_bareView = nullptr;
};

// The app-bar toggle of kiosk (full-screen) mode: sets the state, stores it, then
// puts the window into or out of full screen. The window always follows the state:
// a failed store is logged and changes nothing else. Without a state it shows off.
class KioskModeToggleButton : public QWidget
{
    Q_OBJECT
public:
    explicit KioskModeToggleButton(KioskMode *kiosk, std::optional<QColor> color = std::nullopt,
                                   std::optional<bool> dark = std::nullopt, bool labelSpace = false, bool bare = false,
                                   QWidget *parent = nullptr);

    void tap();
    bool showsOn() const { return m_on; }
    IconWellBox *well() const { return m_well; }
    PalvoLineIconView *lineIcon() const { return m_icon; }
    BareBarIcon *bareIcon() const { return m_bare; }
    QString currentTooltip() const;
    QColor iconColor() const;

protected:
    void showEvent(QShowEvent *) override;

private:
    void refresh();

    std::optional<QColor> m_color;
    bool m_on = false;
    QPointer<KioskMode> m_kiosk;
    IconWellBox *m_well = nullptr;
    BareBarIcon *m_bare = nullptr;
    PalvoLineIconView *m_icon = nullptr;
};

// The notice shown instead of a locked action: "To <action>, turn off the edit
// lock" on an alert surface over the window, with one close button. Opens without
// blocking; closed runs when it closes.
ModalBarrier *showEditLockedNotice(QWidget *context, const QString &action, std::function<void()> closed = {});

// An on/off switch: its title at the start and, at the end, a painted track
// with a knob (right and filled while on). A QCheckBox underneath, so it is
// keyboard focusable, Space toggles it and `clicked` carries the new value.
class PalvoSwitch : public QCheckBox
{
    Q_OBJECT
public:
    static constexpr int kTrackWidth = 44;
    static constexpr int kTrackHeight = 24;
    static constexpr int kGap = 12; // title to track
    static const QColor onTrack;
    static const QColor offTrack;

    explicit PalvoSwitch(QWidget *parent = nullptr);
    // The track's colour while on; the brand orange unless a view sets its own.
    void setOnColour(const QColor &colour);
    QColor onColour() const { return m_onColour; }
    QRect trackRect() const;
    QRectF knobRect() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent *) override;
    bool hitButton(const QPoint &pos) const override { return rect().contains(pos); }

private:
    QRect textRect() const;

    QColor m_onColour = onTrack;
};
