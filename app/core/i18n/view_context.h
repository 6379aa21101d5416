#pragma once

class QObject;
class QWidget;

// Services a widget tree offers to every widget below its root: the app view sets
// them on its root, a test on its own root. A widget finds the nearest one by
// walking up its parents (a dialog's parent is its window, so dialogs see it too).
// `name` must be a string literal. The entry clears itself when the service dies.
void setViewContext(QWidget *root, const char *name, QObject *service);
QObject *findViewContext(const QWidget *widget, const char *name);

template<typename T>
T *findViewContext(const QWidget *widget, const char *name)
{
    return qobject_cast<T *>(findViewContext(widget, name));
}
