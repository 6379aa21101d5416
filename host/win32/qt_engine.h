#pragma once

#include "engine_window.h"

#include <string>
#include <vector>

// The Qt content's embedding: loads the application library from dataFolder
// and starts it with the arguments (UTF-8) inside a view of the given size.
// Defined by the one source that includes Qt headers.
EngineFactory QtEngineFactory(std::wstring dataFolder, std::vector<std::string> arguments);
