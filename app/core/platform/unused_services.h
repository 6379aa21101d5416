#pragma once

#include <QString>

// Plug-in kinds the host registers that no application code calls yet. Each
// base is its own null implementation: nothing is available, nothing happens.

class Sharing
{
public:
    virtual ~Sharing() = default;
    virtual bool shareText(const QString &) { return false; }
};

class Permissions
{
public:
    enum class Kind { Camera, Microphone };
    virtual ~Permissions() = default;
    // Desktop programs need no run-time grant.
    virtual bool isGranted(Kind) const { return true; }
};

class SpeechToText
{
public:
    virtual ~SpeechToText() = default;
    virtual bool isAvailable() const { return false; }
};

class VolumeControl
{
public:
    virtual ~VolumeControl() = default;
    // System volume 0..1, or a negative value when it cannot be read.
    virtual double volume() const { return -1.0; }
};
