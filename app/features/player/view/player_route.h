#pragma once

class PageFactories;
class Scope;
struct PlayerPageDeps;

// The player page's links to the scope's services, all but the controller (made
// per page, with its own media player).
PlayerPageDeps playerPageDeps(Scope &scope);
// Plugs "/player/:videoId" (with an optional "playlistId") into the page table.
void addPlayerPage(PageFactories &pages, Scope &scope);
