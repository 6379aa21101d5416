#pragma once

#include <QString>

class AccountBadge;
class LabeledIconButton;
class LabeledIconButtonRow;
class QBoxLayout;
struct LibraryPageServices;
class QWidget;

#include <functional>
#include <optional>

// How the library's pages move: `go` replaces the current route, `push` opens
// one above it (the player). Paths are the router's ("/library", "/player/7").
struct LibraryNavigation
{
    std::function<void(const QString &path)> go;
    std::function<void(const QString &path)> push;
};

// "/player/<id>", with "?playlistId=<pid>" when a playlist is the queue.
QString playerRoute(qint64 videoId, std::optional<qint64> playlistId);

// The header's Back button to "/library"; its width follows the window between
// the two given widths.
LabeledIconButton *backToLibraryButton(const LibraryNavigation &navigation, QWidget *window, int narrowWidth,
                                       int wideWidth, QWidget *parent);

// The account chip at the end of a header (header form) or a bottom bar; nothing
// (null) without a session.
AccountBadge *addAccountBadge(const LibraryPageServices &services, bool bottomBar, QBoxLayout *layout, QWidget *parent);

// A wide header's title and names keep their whole texts where they can: the
// account chip shows its avatar alone first, then `button` its icon alone, while
// they lack room. Either may be null.
void giveHeaderTitleItsRoom(QWidget *header, AccountBadge *badge, LabeledIconButtonRow *button);
