/*
 * Converts UTF-16 text to UTF-8 and splits command lines by the Windows quoting rules, leaving out
 * the program name.
 */
#include "utf8.h"

#include <windows.h>
#include <shellapi.h>

std::string ToUtf8(const wchar_t *text)
{
    if (!text)
        return {};
    // The length -1 makes the count include the terminator: "ab" gives 3, an empty text 1, and
    // invalid UTF-16 such as a lone surrogate 0.
    const int size = WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, text, -1, nullptr, 0, nullptr, nullptr);
    if (size <= 1)
        return {}; // empty, or not convertible
    std::string out(std::size_t(size), '\0');
    if (WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, text, -1, out.data(), size, nullptr, nullptr) == 0)
        return {};
    out.resize(std::size_t(size - 1)); // without the terminator
    return out;
}

namespace {
template <typename Fn>
void forEachArgument(const wchar_t *commandLine, Fn fn)
{
    if (!commandLine)
        return;
    int count = 0;
    LPWSTR *argv = CommandLineToArgvW(commandLine, &count);
    if (!argv)
        return;
    // Index 0 is the program name, so arguments start at 1.
    for (int i = 1; i < count; ++i)
        fn(i, argv[i]);
    // The array and its strings are one block, so callbacks must copy what they keep.
    LocalFree(argv);
}
} // namespace

std::vector<std::string> CommandLineArgumentsUtf8(const wchar_t *commandLine)
{
    std::vector<std::string> out;
    // An argument that cannot be converted stays as an empty string, so later ones keep their
    // positions.
    forEachArgument(commandLine, [&](int, const wchar_t *arg) { out.push_back(ToUtf8(arg)); });
    return out;
}

std::vector<std::string> CommandLineArgumentsUtf8()
{
    return CommandLineArgumentsUtf8(GetCommandLineW());
}

std::wstring FirstArgument(const wchar_t *commandLine)
{
    std::wstring first;
    forEachArgument(commandLine, [&](int i, const wchar_t *arg) {
        if (i == 1)
            first = arg;
    });
    return first;
}
