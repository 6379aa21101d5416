/*
 * Gives page tests an English top-level window and a launcher that records addresses instead of
 * starting a browser. The saved locale is restored and awaited before the localizations are
 * installed on the root, so texts() is English by the time a page is built.
 */
#pragma once

// A top-level window with the English catalogue, for the sign-in and devices pages.

#include "auth_test_support.h"

#include "core/i18n/l10n.h"
#include "core/i18n/locale_controller.h"
#include "core/platform/url_launcher.h"

#include <QApplication>
#include <QVBoxLayout>
#include <QWidget>

struct EnglishWindow
{
    MemoryAppLocaleStore store{QStringLiteral("en")};
    LocaleController controller{store};
    QWidget root;

    EnglishWindow()
    {
        awaitFuture(controller.restore());
        installLocalizations(&root, &controller);
        new QVBoxLayout(&root);
        root.layout()->setContentsMargins(0, 0, 0, 0);
    }
    const AppLocalizations &texts() const { return l10n(&root); }
    void show(QWidget *page, QSize size = {1000, 760})
    {
        // The layout makes root the page's parent, so the window deletes it.
        root.layout()->addWidget(page);
        root.resize(size);
        root.show();
    }
};

class RecordingLauncher : public UrlLauncher
{
public:
    bool openUrl(const QUrl &url) override
    {
        opened.append(url.toString());
        return succeeds;
    }
    QStringList opened;
    bool succeeds = true;
};
