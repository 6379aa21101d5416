/*
 * Makes the bar a child of the returned view, so deleting the view frees both.
 */
#include "busy_view.h"

#include <QProgressBar>
#include <QVBoxLayout>

QWidget *makeBusyView(QWidget *parent, const QString &barName)
{
    auto *view = new QWidget(parent);
    auto *bar = new QProgressBar(view);
    if (!barName.isEmpty())
        bar->setObjectName(barName);
    // Equal bounds put QProgressBar in its busy animation.
    bar->setRange(0, 0);
    bar->setTextVisible(false);
    bar->setMaximumWidth(120);
    (new QVBoxLayout(view))->addWidget(bar, 0, Qt::AlignCenter);
    return view;
}
