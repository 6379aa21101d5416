/*
 * Answers from the override while one is set, even one set to false, and otherwise asks the
 * platform function on each call.
 */
#include "reduced_motion.h"

#include <optional>

bool platformReducesMotion(); // per-platform file

namespace {
std::optional<bool> g_override;
}

bool ReducedMotion::isRequested() { return g_override ? *g_override : platformReducesMotion(); }
void ReducedMotion::overrideForTesting(bool requested) { g_override = requested; }
void ReducedMotion::clearOverride() { g_override.reset(); }
