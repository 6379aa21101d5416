/*
 * Stores services as widget properties and finds them by walking up the parents.
 */
#include "core/i18n/view_context.h"

#include <QPointer>
#include <QVariant>
#include <QWidget>

void setViewContext(QWidget *root, const char *name, QObject *service)
{
    root->setProperty(name, QVariant::fromValue(QPointer<QObject>(service)));
}

QObject *findViewContext(const QWidget *widget, const char *name)
{
    for (const QWidget *w = widget; w; w = w->parentWidget()) {
        const QVariant v = w->property(name);
        // A property whose service has died holds null, so the search goes on upwards.
        if (v.isValid())
            if (QObject *service = v.value<QPointer<QObject>>())
                return service;
    }
    return nullptr;
}
