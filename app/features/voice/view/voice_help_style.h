#pragma once

#include "core/icons/palvo_icon.h"

#include <QColor>
#include <QString>

class QFrame;
class QIcon;
class QLabel;
class QPainter;
class QRectF;
class QWidget;

// The voice help's shared look: its text styles, accents and small drawing helpers.

inline const QString kVoiceHelpDim = QStringLiteral("color: rgba(255,255,255,0.6); font-size: 12px;");
inline const QString kVoiceHelpRed = QStringLiteral("color: #FF5252; font-weight: bold;");
constexpr QRgb kVoiceHelpRedAccent = 0xFF5252;
constexpr QRgb kVoiceHelpDeepOrange = 0xFF6E40;
constexpr QRgb kVoiceHelpSchool = 0xFFE066;
constexpr QRgb kVoiceHelpWakeOrange = 0xFF9500;
inline const QColor kVoiceHelpDimWhite{255, 255, 255, 153};

// A word-wrapped label in a style sheet.
QLabel *voiceHelpLabel(const QString &text, const QString &style, QWidget *parent);
// Style sheets re-polish even when unchanged; only a new one is set.
void restyleVoiceHelpLabel(QLabel *l, const QString &style);
// The icon's shape filled with one colour.
void paintVoiceHelpIconIn(QPainter &p, const QRectF &box, PalvoIcon icon, const QColor &colour, qreal dpr);
QIcon voiceHelpShapeIcon(PalvoIcon icon, const QColor &colour);
QColor mixVoiceHelpColours(const QColor &a, const QColor &b, double t);
QColor voiceHelpAlpha(QColor colour, double alpha);
QFrame *voiceHelpDivider(QWidget *parent);
