#pragma once

// The player page's layout classes for a window of w x h logical points; pure.
struct PageLayoutInput
{
    double width = 0;
    double height = 0;
    bool playing = false;
    bool resting = false;
    bool countingDown = false;
    bool autoHideOff = false;
    bool controlsVisible = true;
    int queueLength = 0;
    bool sidePanelOpen = false; // the stored "player_side_panel_open"
};

struct PageLayout
{
    bool narrow = false;
    bool narrowPortrait = false;
    bool narrowLandscape = false;
    bool overlayPanelMode = false;
    bool chromeVisible = true;
    bool severalEntries = false;
    bool queuePanelShown = false;
    bool practiceCollapsible = false;
    bool compactTopBar = false;   // Back, title, Favorite, More, lock, kiosk
    bool offerListButton = false;
    bool panelDocked = false;
    bool panelTranslucent = false;
    bool panelCompact = false;
    double panelWidth = 364;

    static PageLayout of(const PageLayoutInput &in);
};
