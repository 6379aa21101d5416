#pragma once

#include "core/icons/icon_well.h"
#include "core/labels/label.h"
#include "glyph.h"

#include <QColor>
#include <QMargins>
#include <QWidget>

#include <functional>
#include <optional>

class RubyLabel;
class TapBounce;

// A header or action-bar button: a 38 px well over a small reading-aid label.
// Without onTap it is disabled: dimmed well and label, no bounce, no taps.
// Given less room than its natural size it is drawn shrunk as a whole (never
// enlarged); its size hint stays the natural size.
class LabeledIconButton : public QWidget
{
    Q_OBJECT
public:
    struct Options
    {
        std::optional<PalvoIcon> icon;
        KitGlyph glyph = KitGlyph::backArrow; // drawn when icon is absent
        double glyphSize = 24;
        std::optional<QColor> color;      // label and glyph ink
        std::optional<QColor> glyphColor; // the glyph's own ink, where the label's would fade into the well
        std::optional<QColor> background; // body fill
        double minWidth = 56;
        QMargins padding{4, 4, 4, 4};
        WellTone tone = WellTone::normal;
    };

    LabeledIconButton(const Label &label, std::function<void()> onTap, Options options, QWidget *parent = nullptr);

    bool isActive() const { return bool(m_onTap); }
    WellShell *well() const { return m_well; }
    RubyLabel *label() const { return m_label; }
    TapBounce *bounce() const { return m_bounce; }
    QColor inkColor() const;
    // How far the body is drawn shrunk to fit its room: 1 at the natural size.
    double fitScale() const;

protected:
    void mousePressEvent(QMouseEvent *) override;
    void mouseReleaseEvent(QMouseEvent *) override;
    void paintEvent(QPaintEvent *) override;

private:
    std::function<void()> m_onTap;
    Options m_options;
    WellShell *m_well = nullptr;
    RubyLabel *m_label = nullptr;
    QWidget *m_body = nullptr;
    TapBounce *m_bounce = nullptr;
    bool m_down = false;
};

// "+ label" in a row: the add well, a 6 px gap and the label; always bouncy.
class LabeledIconButtonRow : public QWidget
{
    Q_OBJECT
public:
    LabeledIconButtonRow(const Label &label, std::function<void()> onTap, QWidget *parent = nullptr);
    IconWell *well() const { return m_well; }
    // The well alone, its words as the tooltip, where a crowded header needs the room.
    void setShortForm(bool iconOnly);
    // How much narrower the short form is.
    int shortFormSaving() const;

protected:
    void mousePressEvent(QMouseEvent *) override;
    void mouseReleaseEvent(QMouseEvent *) override;

private:
    std::function<void()> m_onTap;
    IconWell *m_well;
    RubyLabel *m_label;
    QWidget *m_body;
    bool m_down = false;
};
