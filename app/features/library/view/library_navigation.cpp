/*
 * Builds the player's route and the controls for moving around that library headers and bottom
 * bars share. The callbacks in LibraryNavigation are passed on to the Back button and the account
 * badge, and the result of addAccountBadge can go straight into giveHeaderTitleItsRoom, null
 * included.
 */
#include "library_navigation.h"

#include "library_page.h"
#include "features/auth/view/account_badge.h"

#include <QBoxLayout>

#include "core/labels/label.h"
#include "core/widgets/bar_buttons.h"
#include "core/widgets/header_room.h"
#include "core/widgets/labeled_icon_button.h"

QString playerRoute(qint64 videoId, std::optional<qint64> playlistId)
{
    // Video 7 in playlist 3 gives "/player/7?playlistId=3"; without a playlist the path ends after
    // the id.
    QString path = QStringLiteral("/player/%1").arg(videoId);
    if (playlistId)
        path += QStringLiteral("?playlistId=%1").arg(*playlistId);
    return path;
}

LabeledIconButton *backToLibraryButton(const LibraryNavigation &navigation, QWidget *window, int narrowWidth,
                                       int wideWidth, QWidget *parent)
{
    return backToLibraryButton(navigation.go, window, narrowWidth, wideWidth, parent);
}

AccountBadge *addAccountBadge(const LibraryPageServices &services, bool bottomBar, QBoxLayout *layout, QWidget *parent)
{
    if (!services.session)
        return nullptr;
    if (!bottomBar)
        layout->addSpacing(8);
    auto *badge = new AccountBadge(*services.session, services.kit.editLock, services.navigation.go, bottomBar, parent);
    badge->setObjectName(QStringLiteral("accountBadge"));
    badge->setPush(services.navigation.push);
    layout->addWidget(badge);
    if (bottomBar)
        layout->addStretch();
    return badge;
}

void giveHeaderTitleItsRoom(QWidget *header, AccountBadge *badge, LabeledIconButtonRow *button)
{
    // The callbacks below hold plain pointers, so the badge and the button must live as long as
    // the HeaderRoom that gets them.
    QList<HeaderRoom::Part> parts;
    if (badge)
        parts.append({[badge] { return badge->shortFormSaving(); }, [badge](bool s) { badge->setShortForm(s); }});
    if (button)
        parts.append({[button] { return button->shortFormSaving(); }, [button](bool s) { button->setShortForm(s); }});
    new HeaderRoom(header, parts);
}
