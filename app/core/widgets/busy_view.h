#pragma once

#include <QString>

class QWidget;

// A page body's loading state: an indeterminate bar, 120 wide, centred in a view of
// its own. `barName` names the bar for tests and tools.
QWidget *makeBusyView(QWidget *parent, const QString &barName = {});
