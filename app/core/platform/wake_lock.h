#pragma once

// Keeps the screen from blanking while enabled.
class WakeLock
{
public:
    virtual ~WakeLock() = default;
    virtual void setEnabled(bool on) = 0;
    virtual bool isEnabled() const = 0;
};

// The desktop's screen-saver inhibitor over D-Bus; without a session bus it only
// remembers the wish.
class DesktopWakeLock : public WakeLock
{
public:
    ~DesktopWakeLock() override;
    void setEnabled(bool on) override;
    bool isEnabled() const override { return m_enabled; }

private:
    bool m_enabled = false;
    unsigned m_cookie = 0;
};
