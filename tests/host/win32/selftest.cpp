// Self-test of the Windows host code, run under wine. Child modes of this same
// program stand in for a running instance: "--child-window CLASS MODE EVENT"
// and "--child-mutex".
#include "engine_window.h"
#include "long_path.h"
#include "plugin_list.h"
#include "single_instance_win.h"
#include "title_bar_theme_win.h"
#include "utf8.h"
#include "win32_window.h"

#include <windows.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

using namespace std::chrono_literals;

namespace {

int g_passed = 0;
int g_failed = 0;

// Records one result and carries on, so statements after a failed check still run and must cope
// with it. Only failures are printed. wmain turns g_failed into the exit code.
void check(bool ok, const char *what, const std::string &detail = {})
{
    if (ok) {
        ++g_passed;
    } else {
        ++g_failed;
        std::printf("FAIL: %s %s\n", what, detail.c_str());
    }
}

std::string hex(const std::string &bytes)
{
    std::string out;
    // Holds two hex digits, a space and the terminating zero. The loop takes unsigned chars
    // because a negative char would widen to eight digits and be cut off here.
    char b[4];
    for (unsigned char c : bytes) {
        std::snprintf(b, sizeof b, "%02X ", c);
        out += b;
    }
    return out;
}

// ---- child side ----

LRESULT CALLBACK ChildProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam)
{
    // Receives what WindowPeer::handOver sends from the parent. TRUE is answered only when
    // HandOverLink gets a link out of the data.
    if (message == WM_COPYDATA) {
        if (auto link = HandOverLink(reinterpret_cast<const COPYDATASTRUCT *>(lparam))) {
            std::printf("link %s\n", ToUtf8(link->c_str()).c_str());
            // Standard output is a pipe here and therefore buffered. Flushing puts the line in the
            // pipe before the sender gets its answer.
            std::fflush(stdout);
            // Ends the loop in childWindow and with it the process, which is what
            // testMatchAndHandOver waits for before it reads the output.
            PostQuitMessage(0);
            return TRUE;
        }
        return FALSE;
    }
    return DefWindowProcW(window, message, wparam, lparam);
}

int childWindow(const wchar_t *className, const wchar_t *mode, const wchar_t *readyEvent)
{
    WNDCLASSW wc{};
    wc.lpfnWndProc = ChildProc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = className;
    RegisterClassW(&wc);
    HWND window = CreateWindowExW(0, className, L"child", WS_OVERLAPPEDWINDOW, 0, 0, 200, 100, nullptr, nullptr,
                                  wc.hInstance, nullptr);
    // The parent has created this event before starting the child. It is set only after
    // CreateWindowExW, so the parent's search for the window cannot come too early.
    HANDLE ready = OpenEventW(EVENT_MODIFY_STATE, FALSE, readyEvent);
    SetEvent(ready);
    // A running process's own handle is not signalled, so this wait is a sleep of up to 60 seconds
    // in which the window exists but handles no messages.
    if (std::wcscmp(mode, L"hang") == 0) {
        // Never pumps: the parent ends this process.
        WaitForSingleObject(GetCurrentProcess(), 60000);
        return 0;
    }
    SetTimer(window, 1, 60000, nullptr); // ends by itself should the parent vanish
    MSG m;
    // GetMessageW gives 0 for WM_QUIT and -1 for an error. Comparing with 0 ends the loop on both.
    while (GetMessageW(&m, nullptr, 0, 0) > 0) {
        if (m.message == WM_TIMER)
            break;
        DispatchMessageW(&m);
    }
    return 0;
}

// ---- parent side ----

struct Child
{
    // Zeroed so that the destructor can tell a child that never started from one that has handles
    // to close.
    PROCESS_INFORMATION pi{};
    HANDLE output = nullptr;
    // Ends the child whatever state it is in, so a test may return early without leaving a process
    // behind. The wait lets it be gone before the next test lists windows.
    ~Child()
    {
        if (pi.hProcess) {
            TerminateProcess(pi.hProcess, 0);
            WaitForSingleObject(pi.hProcess, 30000);
            CloseHandle(pi.hProcess);
            CloseHandle(pi.hThread);
        }
        if (output)
            CloseHandle(output);
    }
    // Reads until every write end of the pipe is closed, which happens when the child exits.
    // Called on a child that keeps running, it would block.
    std::string readAll()
    {
        std::string out;
        char buffer[256];
        DWORD n = 0;
        while (ReadFile(output, buffer, sizeof buffer, &n, nullptr) && n > 0)
            out.append(buffer, n);
        return out;
    }
};

// Runs the program with its standard output and error going into a pipe that child.output reads.
// The arguments are appended as they are, so one with spaces has to come already quoted.
bool startChild(Child &child, const std::wstring &program, const std::wstring &arguments)
{
    SECURITY_ATTRIBUTES sa{sizeof(sa), nullptr, TRUE};
    HANDLE read = nullptr, write = nullptr;
    CreatePipe(&read, &write, &sa, 0);
    // Both pipe ends were created inheritable. The read end belongs to the parent alone, so the
    // flag is taken off again before the child starts.
    SetHandleInformation(read, HANDLE_FLAG_INHERIT, 0);
    STARTUPINFOW si{};
    si.cb = sizeof(si);
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdOutput = write;
    si.hStdError = write;
    std::wstring commandLine = L"\"" + program + L"\" " + arguments;
    // CreateProcessW may write into the command line, hence the modifiable data(). Handle
    // inheritance has to be on for the child to get the pipe.
    const bool ok = CreateProcessW(program.c_str(), commandLine.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                                   &si, &child.pi);
    // The parent's copy of the write end has to go, or readAll would never see the end of the
    // output even after the child had exited.
    CloseHandle(write);
    child.output = read;
    return ok;
}

// Starts a child with a window of className and waits (generously) until it exists.
HWND startWindowChild(Child &child, const std::wstring &program, const wchar_t *className, const wchar_t *mode)
{
    // The process id keeps event names apart between concurrent runs, and the counter between
    // children of one run.
    static int counter = 0;
    const std::wstring eventName = L"Local\\PalvoSelfTestReady" + std::to_wstring(GetCurrentProcessId()) + L"_"
        + std::to_wstring(++counter);
    HANDLE ready = CreateEventW(nullptr, TRUE, FALSE, eventName.c_str());
    if (!startChild(child, program, std::wstring(L"--child-window ") + className + L" " + mode + L" " + eventName))
        return nullptr;
    // The process is waited for as well, so a child that dies before it sets the event ends the
    // wait at once. Its index gives WAIT_OBJECT_0 + 1, which counts as a failure.
    HANDLE waits[2] = {ready, child.pi.hProcess};
    const DWORD w = WaitForMultipleObjects(2, waits, FALSE, 30000);
    CloseHandle(ready);
    if (w != WAIT_OBJECT_0)
        return nullptr;
    struct Find
    {
        DWORD pid;
        HWND found;
    } find{child.pi.dwProcessId, nullptr};
    // Goes through the top-level windows and stops at the first one owned by the child's process.
    // Returning FALSE is what stops the enumeration.
    EnumWindows(
        [](HWND hwnd, LPARAM lp) -> BOOL {
            auto *f = reinterpret_cast<Find *>(lp);
            DWORD pid = 0;
            GetWindowThreadProcessId(hwnd, &pid);
            if (pid != f->pid)
                return TRUE;
            f->found = hwnd;
            return FALSE;
        },
        reinterpret_cast<LPARAM>(&find));
    return find.found;
}

void testUtf8()
{
    // 0xD800 is the first half of a surrogate pair and 'b' cannot be its second half. The row
    // below expects the whole text to become empty, not just the bad unit to be dropped.
    const wchar_t lone[] = {L'a', wchar_t(0xD800), L'b', 0};
    struct Row
    {
        const char *name;
        const wchar_t *in;
        std::string out;
    } rows[] = {
        {"absent", nullptr, ""},
        {"empty", L"", ""},
        {"u-umlaut", L"\u00fc", "\xC3\xBC"},
        {"ascii link", L"palvo://join/AbC_-1", "palvo://join/AbC_-1"},
        {"lone surrogate", lone, ""},
    };
    for (const Row &r : rows) {
        const std::string got = ToUtf8(r.in);
        check(got == r.out, r.name, hex(got));
    }

    // The program's path is left out although it contains a space, and the empty quoted argument
    // counts: two entries are expected, not one.
    const auto args = CommandLineArgumentsUtf8(LR"("C:\a b\palvo.exe" "palvo://x?a=1" "")");
    check(args == std::vector<std::string>{"palvo://x?a=1", ""}, "command line arguments",
          std::to_string(args.size()));
    check(CommandLineArgumentsUtf8(LR"("C:\a b\palvo.exe")").empty(), "no arguments");
    check(FirstArgument(LR"("C:\p\palvo.exe" "palvo://join/x" extra)") == L"palvo://join/x", "first argument");
    check(FirstArgument(LR"("C:\p\palvo.exe")").empty(), "no first argument");
}

void testScaling()
{
    // The expected values are the sizes at 96 dpi times dpi / 96. At 120 that is 1.25, so 1280
    // becomes 1600 and the origin 10 becomes 12.5, which has to come out as 12.
    struct Row
    {
        UINT dpi;
        WindowRect rect;
    } rows[] = {{96, {10, 10, 1280, 720}}, {120, {12, 12, 1600, 900}}, {144, {15, 15, 1920, 1080}}};
    for (const Row &r : rows)
        check(ScaledWindowRect(POINT{10, 10}, SIZE{1280, 720}, r.dpi) == r.rect, "scaled rectangle",
              std::to_string(r.dpi));
}

void testLongPaths()
{
    // A routine that fills like GetModuleFileNameW: cut text returns the size.
    for (DWORD length : {DWORD(5), DWORD(259), DWORD(260), DWORD(261), DWORD(1000), DWORD(32767)}) {
        // The lengths surround 260, the classic MAX_PATH: 259 characters and a terminator just
        // fill such a buffer, while 260 already need a larger one.
        const std::wstring path(length, L'p');
        const std::wstring got = ReadGrowingBuffer([&](wchar_t *buffer, DWORD size) -> DWORD {
            const DWORD n = length < size ? length : size;
            std::wmemcpy(buffer, path.data(), n);
            // A full buffer has no room for the terminator, so it counts as cut. With size 260, a
            // path of 260 takes this branch, while one of 259 gets its zero at index 259 and
            // returns 259.
            if (n == size) {
                SetLastError(ERROR_INSUFFICIENT_BUFFER);
                return size;
            }
            buffer[n] = 0;
            return n;
        });
        check(got == path, "growing buffer", std::to_string(length));
    }
    // This routine claims to be cut at every size. The growing has to stop at some limit and give
    // an empty string.
    check(ReadGrowingBuffer([](wchar_t *, DWORD size) -> DWORD { return size; }).empty(), "longer than any path");
    check(!ModuleFileName().empty(), "module file name");
    // The two ways to learn a path have to agree in spelling, as the instance search below is
    // given ModuleFileName() to find a child of this same program.
    check(ProcessImagePath(GetCurrentProcessId()) == ModuleFileName(), "own image path");
}

void testTitleBarTheme()
{
    struct Row
    {
        const char *name;
        std::optional<DWORD> light;
        bool called;
        BOOL dark;
    } rows[] = {{"dark theme", DWORD(0), true, TRUE}, {"light theme", DWORD(1), true, FALSE},
                {"missing", std::nullopt, false, FALSE}};
    for (const Row &r : rows) {
        bool called = false;
        DWORD attribute = 0;
        BOOL dark = FALSE;
        // The handle is a dummy: both the reader and the setter are replaced by lambdas, and the
        // setter only notes what it was given.
        ApplyTitleBarTheme(
            HWND(1), [&] { return r.light; },
            [&](HWND, DWORD a, BOOL d) {
                called = true;
                attribute = a;
                dark = d;
            });
        // Without a stored setting the setter must not be called at all, so the attribute is
        // checked only for the rows that expect a call.
        check(called == r.called, r.name, "call");
        if (r.called)
            check(attribute == 20 && dark == r.dark, r.name, "attribute");
    }
    // The real registry value.
    HKEY key = nullptr;
    RegCreateKeyExW(HKEY_CURRENT_USER, L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize", 0,
                    nullptr, 0, KEY_SET_VALUE, nullptr, &key, nullptr);
    const DWORD zero = 0;
    // Written first so that the read below has a known value to find, whatever the registry held
    // before.
    RegSetValueExW(key, L"AppsUseLightTheme", 0, REG_DWORD, reinterpret_cast<const BYTE *>(&zero), sizeof(zero));
    RegCloseKey(key);
    check(ReadAppsUseLightTheme() == DWORD(0), "registry read");
}

void testPlacement()
{
    // Only the minimised state is turned into another command. A maximised window has to keep its
    // own, because SW_RESTORE would bring it back to normal size.
    check(ShowCommandForPlacement(SW_SHOWMINIMIZED) == SW_RESTORE, "minimised restored");
    check(ShowCommandForPlacement(SW_SHOWMAXIMIZED) == SW_SHOWMAXIMIZED, "maximised kept");
    check(ShowCommandForPlacement(SW_SHOWNORMAL) == SW_SHOWNORMAL, "normal shown");
}

void testMutex(const std::wstring &self)
{
    // False means that the mutex did not exist yet. This process has to make it before the child
    // starts, as the child's exit code says whether it found one.
    check(!CreateSingleInstanceMutex(), "first mutex is new");
    Child child;
    check(startChild(child, self, L"--child-mutex"), "start mutex child");
    WaitForSingleObject(child.pi.hProcess, 30000);
    // The child itself returns 0 or 1, so 99 in the failure text shows that no exit code was read.
    DWORD code = 99;
    GetExitCodeProcess(child.pi.hProcess, &code);
    check(code == 0, "second mutex sees it existing", std::to_string(code));
}

void testMatchAndHandOver(const std::wstring &self)
{
    // This process's own host window never matches.
    Win32Window own;
    check(own.CreateNativeWindow(L"Palvo", POINT{10, 10}, SIZE{320, 200}), "own window");
    SearchContext context{GetCurrentProcessId(), ModuleFileName(), nullptr};
    EnumWindows(MatchInstanceWindow, reinterpret_cast<LPARAM>(&context));
    check(context.found == nullptr, "own window is no match");

    {
        // The inner scope ends this child before the next one starts, leaving the later searches
        // only the host-class child to find.
        Child other;
        HWND window = startWindowChild(other, self, L"OTHER_WINDOW", L"pump");
        check(window != nullptr, "other-class child");
        SearchContext c{GetCurrentProcessId(), ModuleFileName(), nullptr};
        EnumWindows(MatchInstanceWindow, reinterpret_cast<LPARAM>(&c));
        check(c.found == nullptr, "another class is no match");
    }

    Child child;
    HWND window = startWindowChild(child, self, kHostWindowClass, L"pump");
    check(window != nullptr, "host-class child");
    SearchContext same{GetCurrentProcessId(), ModuleFileName(), nullptr};
    EnumWindows(MatchInstanceWindow, reinterpret_cast<LPARAM>(&same));
    check(same.found == window, "child of the same executable matches");
    // Class and process are the same as in the search that just matched; only the path differs, so
    // it alone has to cause the refusal.
    SearchContext otherPath{GetCurrentProcessId(), ModuleFileName() + L"x", nullptr};
    EnumWindows(MatchInstanceWindow, reinterpret_cast<LPARAM>(&otherPath));
    check(otherPath.found == nullptr, "another path is no match");

    WindowPeer peer(window, LR"("C:\x\palvo.exe" "palvo://join/AbC_-1" extra)");
    // The ping comes before the hand-over because the child quits once it has received the link.
    check(peer.ping(2000ms), "pumping window answers the null message");
    check(peer.handOver({}, 2000ms), "hand-over delivered");
    // After the exit no write end of the pipe is left open, so readAll comes to an end.
    WaitForSingleObject(child.pi.hProcess, 30000);
    const std::string out = child.readAll();
    check(out.find("link palvo://join/AbC_-1") != std::string::npos, "child received the link", out);
}

void testHungWindow(const std::wstring &self)
{
    Child child;
    HWND window = startWindowChild(child, self, kHostWindowClass, L"hang");
    check(window != nullptr, "hung child");
    // The window is there, as the child reported ready, but its thread sleeps. The ping has to
    // give up after its limit instead of blocking.
    WindowPeer peer(window, L"palvo.exe");
    check(!peer.ping(2000ms), "window that does not pump gives no answer");
}

// Stands in for the engine and writes the calls it receives into a log owned by the test, so that
// their order can be compared. The log has to outlive the object, which keeps only a reference.
class FakeEngine : public EngineView
{
public:
    FakeEngine(std::vector<std::string> &log, bool consumeFontChange) : m_log(log), m_consume(consumeFontChange)
    {
        WNDCLASSW wc{};
        wc.lpfnWndProc = DefWindowProcW;
        wc.hInstance = GetModuleHandleW(nullptr);
        wc.lpszClassName = L"FAKE_ENGINE_VIEW";
        // A second instance registers the same class again. That fails without harm, as the class
        // from the first time is still there, so the result is not looked at.
        RegisterClassW(&wc);
        m_view = CreateWindowExW(0, L"FAKE_ENGINE_VIEW", L"", WS_CHILD, 0, 0, 10, 10, HWND_MESSAGE, nullptr,
                                 wc.hInstance, nullptr);
    }
    ~FakeEngine() override { DestroyWindow(m_view); }
    HWND NativeWindow() const override { return m_view; }
    bool RegisterPlugin(const char *name) override
    {
        m_log.push_back(std::string("register ") + name);
        return true;
    }
    // A value means that the message was dealt with, nullopt that the host should go on with it.
    // The optional is needed because 0 is itself a valid result.
    std::optional<LRESULT> OfferMessage(HWND, UINT message, WPARAM, LPARAM) override
    {
        if (message == WM_FONTCHANGE && m_consume) {
            m_log.push_back("consumed");
            return 0;
        }
        return std::nullopt;
    }
    void ReloadSystemFonts() override { m_log.push_back("reload fonts"); }
    void ForceRedraw() override { m_log.push_back("redraw"); }

private:
    std::vector<std::string> &m_log;
    bool m_consume;
    HWND m_view = nullptr;
};

void testEngineWindow()
{
    for (bool consume : {false, true}) {
        std::vector<std::string> log;
        // The log is declared before the window and so is destroyed after it, which keeps the
        // reference inside the fake engine valid.
        EngineWindow window([&](int, int) { return std::make_unique<FakeEngine>(log, consume); });
        check(window.CreateNativeWindow(L"Palvo", POINT{10, 10}, SIZE{640, 360}), "engine window");
        check(!IsWindowVisible(window.Handle()), "created hidden");
        std::vector<std::string> expected;
        for (const char *name : kPluginList)
            expected.push_back(std::string("register ") + name);
        expected.push_back("redraw");
        check(log == expected, "sixteen plug-ins in order, then a redraw");
        // Drops the entries from start-up, so the next comparison sees only what the font change
        // caused.
        log.clear();
        // The window belongs to this thread, so SendMessageW runs its procedure directly and the
        // log is complete on return.
        SendMessageW(window.Handle(), WM_FONTCHANGE, 0, 0);
        check(log == std::vector<std::string>{consume ? "consumed" : "reload fonts"},
              consume ? "consumed font change reaches no reload" : "font change reloads fonts");
        // Nothing showed it: the fallback does.
        SendMessageW(window.Handle(), WM_TIMER, EngineWindow::kRevealTimer, 0);
        check(IsWindowVisible(window.Handle()) != 0, "reveal fallback shows the window");
    }
    // A factory without a view has to make creation fail, not leave a window with nothing in it.
    EngineWindow failing([](int, int) { return nullptr; });
    check(!failing.CreateNativeWindow(L"Palvo", POINT{10, 10}, SIZE{640, 360}), "no engine view: creation fails");
    check(LoadIconW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(101)) != nullptr, "icon resource 101");
}

} // namespace

int wmain(int argc, wchar_t **argv)
{
    // The child modes come before any test, or a child would run the whole self-test and start
    // children of its own. Exit code 0 means that the mutex already existed.
    if (argc >= 2 && std::wcscmp(argv[1], L"--child-mutex") == 0)
        return CreateSingleInstanceMutex() ? 0 : 1;
    // Five counts the program itself, the mode switch, the class, the mode and the event name.
    if (argc >= 5 && std::wcscmp(argv[1], L"--child-window") == 0)
        return childWindow(argv[2], argv[3], argv[4]);

    const std::wstring self = ModuleFileName();
    testUtf8();
    testScaling();
    testLongPaths();
    testTitleBarTheme();
    testPlacement();
    testMutex(self);
    testMatchAndHandOver(self);
    testHungWindow(self);
    testEngineWindow();
    std::printf("%d passed, %d failed\n", g_passed, g_failed);
    return g_failed == 0 ? 0 : 1;
}
