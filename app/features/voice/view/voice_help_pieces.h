#pragma once

#include "core/icons/icon_views.h"
#include "core/icons/palvo_icon.h"
#include "core/time/clock.h"
#include "features/voice/model/voice_commands.h"
#include "voice_help_content.h"

#include <QColor>
#include <QWidget>

#include <optional>

class AliasMarquee;
class ElidedLabel;

// The voice help's drawn pieces: icons, tinted boxes, the match chip and a command card.

// The test panel's result: a check and a green, fully rounded chip with the
// recognised command's icon and name.
class VoiceMatchChip : public QWidget
{
    Q_OBJECT
public:
    static const QColor kGreen;
    static constexpr int kHeight = 28;
    static constexpr int kIconSize = 16;
    VoiceMatchChip(VoiceCommand command, PalvoIcon icon, QString label, QWidget *parent = nullptr);
    void setCommand(VoiceCommand command, PalvoIcon icon, const QString &label);
    VoiceCommand command() const { return m_command; }
    PalvoIcon icon() const { return m_icon; }
    QString label() const { return m_label; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QFont labelFont() const;

    VoiceCommand m_command;
    PalvoIcon m_icon;
    QString m_label;
};

// An icon's shape in one colour, named by the icon font's name for it.
class VoiceIconView : public QWidget
{
    Q_OBJECT
public:
    VoiceIconView(QString name, PalvoIcon icon, int size, QColor colour, QWidget *parent = nullptr);
    void setIcon(const QString &name, PalvoIcon icon, const QColor &colour);
    // A line drawing in the colour instead of the icon's shape.
    void setLine(std::optional<PalvoLineIcon> line);
    std::optional<PalvoLineIcon> line() const { return m_line; }
    QString iconName() const { return m_name; }
    PalvoIcon icon() const { return m_icon; }
    QColor colour() const { return m_colour; }
    QSize sizeHint() const override { return {m_size, m_size}; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_name;
    PalvoIcon m_icon;
    int m_size;
    QColor m_colour;
    std::optional<PalvoLineIcon> m_line;
};

// A box with a rounded, tinted ground and a thin border.
class TintedBox : public QWidget
{
    Q_OBJECT
public:
    TintedBox(QColor fill, QColor border, int radius, QWidget *parent = nullptr);
    QColor fill() const { return m_fill; }
    QColor border() const { return m_border; }
    int radius() const { return m_radius; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QColor m_fill;
    QColor m_border;
    int m_radius;
};

// One command card: the icon in its group's colour, the main phrase on one
// line and, with other phrases, the alias line; tinted in the group's colour.
class VoiceCommandCard : public TintedBox
{
    Q_OBJECT
public:
    static constexpr int kRadius = 14;
    VoiceCommandCard(VoiceCommand command, const VoiceCard &card, const QColor &group, Clock &clock,
                     QWidget *parent = nullptr);
    VoiceIconView *iconView() const { return m_icon; }
    ElidedLabel *phraseLine() const { return m_phrase; }
    AliasMarquee *aliasLine() const { return m_aliases; }

private:
    VoiceIconView *m_icon;
    ElidedLabel *m_phrase;
    AliasMarquee *m_aliases = nullptr;
};
