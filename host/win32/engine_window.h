#pragma once

#include "win32_window.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>

// The UI engine as the host window sees it: the application's content view,
// created for a client size, with the application's plug-ins. Implemented by
// the embedding of the Qt content.
class EngineView
{
public:
    virtual ~EngineView() = default;
    virtual HWND NativeWindow() const = 0;
    virtual bool RegisterPlugin(const char *name) = 0;
    // The engine and its plug-ins see every top-level message first; a result
    // means they handled it.
    virtual std::optional<LRESULT> OfferMessage(HWND window, UINT message, WPARAM wparam, LPARAM lparam) = 0;
    virtual void ReloadSystemFonts() = 0;
    virtual void ForceRedraw() = 0;
};

using EngineFactory = std::function<std::unique_ptr<EngineView>(int width, int height)>;

// The host window carrying the engine view as its only child.
class EngineWindow : public Win32Window
{
public:
    static constexpr UINT_PTR kRevealTimer = 1;
    static constexpr UINT kRevealFallbackMs = 5000;

    explicit EngineWindow(EngineFactory factory);
    ~EngineWindow() override;

protected:
    LRESULT HandleMessage(HWND window, UINT message, WPARAM wparam, LPARAM lparam) override;
    bool OnCreated() override;
    void OnDestroying() override;

private:
    void RegisterPluginList();

    EngineFactory m_factory;
    std::unique_ptr<EngineView> m_view;
    bool m_everShown = false;
};
