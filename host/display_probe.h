#pragma once

#include <string>

// Why no window could be opened, or empty when the display is reachable.
// Checked before the application object, which would abort without one.
std::string displayProblem();
