/*
 * Takes the start from the media engine to a content widget, and fills that widget later. The
 * engine comes first because its failure stops everything else. The window is then sized and
 * placed synchronously, while migration and account lookup run as two chained futures before the
 * root view is made. The callbacks share the steps and a pointer to the root, which is null until
 * that chain has ended.
 */
#include "app_entry.h"

#include "core/errors.h"
#include "core/log.h"
#include "core/platform/screen_info.h"
#include "core/platform/window_service.h"

#include <QFutureWatcher>
#include <QPointer>
#include <QVBoxLayout>
#include <QWidget>

WindowPlacement planWindow(const ScreenInfo *screen)
{
    const WindowPlacement fallback{QSize(1280, 800), std::nullopt};
    if (!screen)
        return fallback;
    try {
        std::optional<QSize> size = screen->primaryVisibleSize();
        // A size with a zero side counts as empty: a work area of 0 x 1040 falls through to the
        // full size, and an empty full size to the fallback.
        if (!size || size->isEmpty())
            size = screen->primaryFullSize();
        if (!size || size->isEmpty())
            return fallback;
        return WindowPlacement{*size, screen->primaryVisibleOrigin()};
    } catch (...) {
        palvoLog("Window", QStringLiteral("screen size unknown: ") + errorText(std::current_exception()));
        return fallback;
    }
}

void readyToShow(WindowService &window, QSize size)
{
    window.setTitleBarStyle(WindowService::TitleBarStyle::Normal);
    if (window.isFullScreen())
        window.setFullScreen(false);
    if (window.isMaximized())
        window.unmaximize();
    if (window.isMinimized())
        window.unminimize();
    window.setSize(size);
    window.setMinimumSize(QSize(800, 600));
    window.setTitle(QStringLiteral("Palvo"));
}

namespace {
// Runs `next` on the UI thread once `future` finished, whatever its outcome.
void after(QFuture<void> future, QObject *context, std::function<void()> next)
{
    auto *watcher = new QFutureWatcher<void>(context);
    // Connected before setFuture(), so that a future which has already finished still delivers its
    // signal.
    QObject::connect(watcher, &QFutureWatcherBase::finished, context, [watcher, next] {
        watcher->deleteLater();
        next();
    });
    watcher->setFuture(future);
}
} // namespace

QWidget *runAppEntry(EntrySteps steps)
{
    QString error;
    if (!steps.initMediaEngine(&error)) {
        // Nothing else starts: without the media engine the application is useless,
        // and a hidden window would leave a process behind.
        steps.reportFatal(error);
        return nullptr;
    }
    steps.acquireMutex();
    steps.registerScheme();
    WindowService &window = *steps.window;
    window.setPreventClose(true);
    const WindowPlacement placement = planWindow(steps.screen);
    readyToShow(window, placement.size);
    if (placement.origin) {
        try {
            window.move(*placement.origin);
        } catch (...) {
            palvoLog("Window", QStringLiteral("move failed: ") + errorText(std::current_exception()));
        }
    }

    auto *content = new QWidget;
    content->setObjectName(QStringLiteral("palvoContent"));
    auto *layout = new QVBoxLayout(content);
    layout->setContentsMargins(0, 0, 0, 0);
    QPointer<QWidget> guard(content);
    // The callbacks run after this function has returned, so the steps move to the heap. `window`
    // refers to the service itself and stays valid after the move.
    auto shared = std::make_shared<EntrySteps>(std::move(steps));
    auto root = std::make_shared<QPointer<QWidget>>();
    // Connected before any view's own handler, so it decides first.
    QObject::connect(&window, &WindowService::closeRequested, content, [shared, root] {
        // A missing closeHandled counts as unhandled. The root is null until the account is
        // resolved, so a close during migration reaches endNow unless closeHandled accepts a null
        // root.
        if (shared->endNow && !(shared->closeHandled && shared->closeHandled(root->data())))
            shared->endNow(root->data());
    });
    after(shared->migrate(), content, [shared, guard, root] {
        after(shared->resolveCurrentUid(), guard, [shared, guard, root] {
            if (!guard)
                return;
            *root = shared->makeRoot();
            guard->layout()->addWidget(root->data());
        });
    });
    return content;
}
