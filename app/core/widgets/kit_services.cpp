#include "kit_services.h"

#include <QVariant>
#include <QWidget>

namespace {
constexpr char kProperty[] = "palvoKitServices";
}

void attachKitServices(QWidget *subtreeRoot, const KitServices *services)
{
    subtreeRoot->setProperty(kProperty, QVariant::fromValue(reinterpret_cast<quintptr>(services)));
}

const KitServices *kitServicesFor(const QWidget *widget)
{
    for (const QWidget *w = widget; w; w = w->parentWidget()) {
        const QVariant v = w->property(kProperty);
        if (v.isValid())
            return reinterpret_cast<const KitServices *>(v.value<quintptr>());
    }
    return nullptr;
}
