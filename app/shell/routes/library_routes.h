#pragma once

class PageFactories;
class Scope;
struct LibraryPageServices;

// The library's pages from the scope's services, navigating through its router.
LibraryPageServices libraryPageServices(Scope &scope);
// Plugs "/library", "/library/favorites" and "/library/:playlistId" into the page table.
void addLibraryPages(PageFactories &pages, Scope &scope);
