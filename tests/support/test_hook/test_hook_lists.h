#pragma once

#include <QList>
#include <QString>

#include <functional>

class QWidget;

// The widgets `path` names, once a video list has brought the row they are in
// into view whole, as a person scrolls to it: a row the list has not made (far
// from its view) is made by revealing its entry. `resolve` finds widgets by path.
QList<QWidget *> revealInVideoList(const QString &path, const std::function<QList<QWidget *>(const QString &)> &resolve);
