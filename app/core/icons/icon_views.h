#pragma once

#include "palvo_icon.h"

#include <QColor>
#include <QIcon>
#include <QWidget>

#include <optional>

class QPainter;

// Paints the chosen variant fitted into box (proportions kept); nothing when the
// file is missing. Shared by the views and the wells.
void paintPalvoIcon(QPainter &painter, const QRectF &box, PalvoIcon icon, bool dark, bool disabled);
// Paints the line drawing shrunk to fit box (never enlarged), every pixel in tint.
void paintPalvoLineIcon(QPainter &painter, const QRectF &box, PalvoLineIcon icon, const QColor &tint);
// The tint of a line icon without an explicit colour: white under a dark icon
// theme, else the theme's on-surface colour.
QColor defaultLineTint(const QWidget *context);
// The icons as a button's icon (QAbstractButton::setIcon), for the plain buttons
// that show one beside their text.
QIcon buttonIconOf(PalvoIcon icon, bool dark = false);
QIcon buttonIconOf(PalvoLineIcon icon, const QColor &tint);

class PalvoIconView : public QWidget
{
    Q_OBJECT
public:
    PalvoIconView(PalvoIcon icon, double size, std::optional<bool> dark = std::nullopt, bool disabled = false,
                  QWidget *parent = nullptr);

    void setIcon(PalvoIcon icon);
    void setDark(std::optional<bool> dark);
    void setDisabledLook(bool disabled);
    PalvoIcon icon() const { return m_icon; }
    bool effectiveDark() const;
    QString currentPath() const { return path(m_icon, effectiveDark()); }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *) override;

private:
    PalvoIcon m_icon;
    double m_size;
    std::optional<bool> m_dark;
    bool m_disabled;
};

class PalvoLineIconView : public QWidget
{
    Q_OBJECT
public:
    PalvoLineIconView(PalvoLineIcon icon, double size, std::optional<QColor> color = std::nullopt,
                      QWidget *parent = nullptr);

    void setIcon(PalvoLineIcon icon);
    void setColor(std::optional<QColor> color);
    PalvoLineIcon icon() const { return m_icon; }
    QColor effectiveTint() const;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *) override;

private:
    PalvoLineIcon m_icon;
    double m_size;
    std::optional<QColor> m_color;
};
