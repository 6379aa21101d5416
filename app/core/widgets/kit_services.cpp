#include "kit_services.h"

#include "core/i18n/view_context.h"

namespace {
constexpr const char *kAnimations = "palvo.kit.animations";
constexpr const char *kEditLock = "palvo.kit.editLock";
constexpr const char *kPinPrompt = "palvo.kit.pinPrompt";
constexpr const char *kKiosk = "palvo.kit.kiosk";
constexpr const char *kHelpSeen = "palvo.kit.helpSeen";
} // namespace

void installKitServices(QWidget *root, const KitServices &services)
{
    const std::pair<const char *, QObject *> entries[] = {{kAnimations, services.animations},
                                                          {kEditLock, services.editLock},
                                                          {kPinPrompt, services.pinPrompt},
                                                          {kKiosk, services.kiosk},
                                                          {kHelpSeen, services.helpSeen}};
    for (const auto &[name, service] : entries)
        if (service)
            setViewContext(root, name, service);
}

KitServices kitServicesFor(const QWidget *widget)
{
    return {findViewContext<AnimationsSetting>(widget, kAnimations), findViewContext<EditLock>(widget, kEditLock),
            findViewContext<PinPrompt>(widget, kPinPrompt), findViewContext<KioskMode>(widget, kKiosk),
            findViewContext<HelpSeenStore>(widget, kHelpSeen)};
}
