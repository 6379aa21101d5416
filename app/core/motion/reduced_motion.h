#pragma once

// The platform's request to reduce animations (an accessibility setting).
// Read from the OS where it has one; elsewhere false unless a test overrides it.
class ReducedMotion
{
public:
    static bool isRequested();
    static void overrideForTesting(bool requested);
    static void clearOverride();
};
