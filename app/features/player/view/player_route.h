#pragma once

class PageFactories;
class Scope;

// Plugs "/player/:videoId" (with an optional "playlistId") into the page table.
void addPlayerPage(PageFactories &pages, Scope &scope);
