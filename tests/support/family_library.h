#pragma once

// A family's library as a first device posts it through the service, and the
// home of the family's second device, signed in and synced once, in which the
// real program then starts on its library page. Both devices are sync_device
// programs (depend on its target).

#include <QProcessEnvironment>
#include <QString>

class ServiceFixture;

struct FamilyLibrary
{
    QString email;
    QString password = QStringLiteral("dance2gether");
    int videos = 5000;
    int playlists = 20;
    // Videos in "Playlist 01" and "Playlist 02", from the first on; the others
    // share the rest.
    int longPlaylist = 2000;
    int shortPlaylist = 20;

    static QString playlistName(int number); // "Playlist 01", counted from 1
    static QString videoTitle(int number);   // "Video 0001", counted from 1
};

// Registers the family from `home` as its first device, files the videos in
// the playlists and sends everything. What went wrong, or empty.
QString postFamilyLibrary(ServiceFixture &service, const QString &home, const FamilyLibrary &family);

// Signs a second device in from `home`, lets it sync until it holds the whole
// library, answers the first-use questions as a grown-up did, and gives the
// last video of each of the two named playlists `clip` as its file. What went
// wrong, or empty.
QString prepareSecondDevice(ServiceFixture &service, const QString &home, const FamilyLibrary &family,
                            const QString &clip);

// The folders a sync_device used in `home`, for the real program run there.
void useSyncDeviceFolders(QProcessEnvironment &env, const QString &home);
