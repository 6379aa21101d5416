#pragma once

#include "features/player/model/player_controller.h"

#include <memory>

class Scope;

// The player of a player page, made from the scope's services: the account
// database, the metronome engine and sound, the links to other subsystems. It
// becomes the scope's current player until it is destroyed. The page owns it and
// destroys it before the scope goes. Without a media player libmpv's is used.
std::unique_ptr<PlayerController> makePlayerController(Scope &scope, std::unique_ptr<MediaPlayer> mediaPlayer = {});
