#pragma once

#include <QJsonObject>
#include <QList>
#include <QString>

#include <optional>

class QWidget;
class RootNavigator;

// Every widget a slash-separated path names, visible ones first. A segment
// matches an object name, with * as a wildcard; ".Class" matches a type.
QList<QWidget *> resolve(const QString &path);
// Where a widget is on the screen, its state and what it shows.
QJsonObject describe(QWidget *w);
// A menu entry named by the path's last segment, in its shown menu.
std::optional<QJsonObject> describeMenuAction(const QString &path);
// The program's main window (before any page, the one the start-up filled).
QWidget *mainWindow();
RootNavigator *shownNavigator();
// The widget tree under a widget, one line each, for a failing test's report.
void outline(const QWidget *w, int depth, QString &out);
// What a dialog shows as a person sees it (see the definition).
QJsonObject layoutOf(QWidget *root);
// The shown navigator's location, or empty.
QString currentRoute();
