/*
 * Derives the page's layout flags from the window size and the player's state in a single pass;
 * later flags build on earlier ones, so the order of the assignments matters.
 */
#include "page_layout.h"

PageLayout PageLayout::of(const PageLayoutInput &in)
{
    PageLayout l;
    l.narrow = in.width < 600;
    l.narrowPortrait = l.narrow && in.height >= in.width;
    l.narrowLandscape = l.narrow && in.width > in.height;
    // An 800 x 600 window lays the panel over the picture, while a narrow landscape one, such as
    // 599 x 400, docks it.
    l.overlayPanelMode = in.width < 900 && !l.narrowLandscape;
    l.chromeVisible = !(in.playing && !in.resting && !in.countingDown && !in.autoHideOff && !in.controlsVisible);
    l.severalEntries = in.queueLength > 1;
    l.queuePanelShown = !l.narrowPortrait && in.sidePanelOpen && l.chromeVisible && l.severalEntries;
    l.practiceCollapsible = l.narrowPortrait || (l.narrowLandscape && l.queuePanelShown);
    l.compactTopBar = l.narrowPortrait;
    l.offerListButton = l.severalEntries && !l.narrowPortrait;
    l.panelDocked = l.queuePanelShown && !l.overlayPanelMode;
    l.panelTranslucent = l.queuePanelShown && l.overlayPanelMode;
    l.panelCompact = l.narrowLandscape;
    l.panelWidth = l.narrowLandscape ? 208 : 364;
    return l;
}
