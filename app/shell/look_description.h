#pragma once

#include <QJsonObject>
#include <QString>

class QWidget;

// Everything a look at the screen needs to judge it, for a test through the hook:
// every visible window with every visible widget in it (class and object path,
// box on screen, the part its parents let through, the text it shows with the room
// that text asks for and where it is drawn, whether a layout squeezes it or a scroll
// area holds it, whether another widget covers it), and the entries of open menus.
QJsonObject describeVisibleWindows();

// A widget's path as the description names it: class#name from its window down.
QString lookPathOf(const QWidget *w);

// Whether a person presses it: a button, field, list or switch.
bool lookIsControl(const QWidget *w);
