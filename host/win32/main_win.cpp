// The `palvo` program on Windows: one running instance per user; otherwise the
// host window with the application's content inside.
#include "console.h"
#include "engine_window.h"
#include "long_path.h"
#include "qt_engine.h"
#include "single_instance_win.h"
#include "utf8.h"

#include <windows.h>
#include <objbase.h>

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int)
{
    if (ForwardToRunningInstance())
        return 0;
    PrepareConsole();
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);

    std::wstring folder = ModuleFileName();
    folder = folder.substr(0, folder.find_last_of(L"\\/") + 1) + L"data";
    EngineWindow window(QtEngineFactory(folder, CommandLineArgumentsUtf8()));
    if (!window.CreateNativeWindow(L"Palvo", POINT{10, 10}, SIZE{1280, 720})) {
        CoUninitialize();
        return 1;
    }
    window.SetQuitWhenClosed(true);

    MSG message;
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
    CoUninitialize();
    return 0;
}
