#pragma once

#include "features/camera/player_camera.h"

#include <memory>

class PageFactories;
class Scope;
struct ControlsBarDeps;
struct PlayerPageDeps;
struct PlayerPageViews;
struct QueuePanelDeps;

// The player page's links to the scope's services, all but the controller (made
// per page, with its own media player).
PlayerPageDeps playerPageDeps(Scope &scope);
// The model objects the page's own views show, each from the scope.
PlayerPageViews playerPageViews(Scope &scope);
ControlsBarDeps controlsBarDeps(Scope &scope);
QueuePanelDeps queuePanelDeps(Scope &scope);
// The camera's side of the page over the scope's camera services; `makePanel`
// replaces the scope's own camera panel.
std::unique_ptr<PlayerCameraPort> playerCamera(Scope &scope, PlayerCamera::MakePanel makePanel = {});
// Plugs "/player/:videoId" (with an optional "playlistId") into the page table.
void addPlayerPage(PageFactories &pages, Scope &scope);
