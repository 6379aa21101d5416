#pragma once

// Guards a state that should never happen but that a user could still reach:
// unlike Q_ASSERT it stays in a release build, logs "[Assert] file:line cond"
// and lets the caller take its fallback branch.
//
//     if (!PALVO_SOFT_ASSERT(player))
//         return;
#define PALVO_SOFT_ASSERT(cond) \
    (static_cast<bool>(cond) ? true : (palvoSoftAssertFailed(#cond, __FILE__, __LINE__), false))

void palvoSoftAssertFailed(const char *condition, const char *file, int line);
