/*
 * Reads Windows paths of unknown length by retrying with larger buffers, for this process's module
 * and for another process's image.
 */
#include "long_path.h"

#include <vector>

std::wstring ReadGrowingBuffer(const BufferReader &read)
{
    constexpr DWORD kLongest = 32767;
    // Sizes run 260, 520 and so on to 16640, then 32768 instead of 33280: the longest path plus
    // its terminator.
    for (DWORD size = MAX_PATH;; size = size * 2 > kLongest + 1 ? kLongest + 1 : size * 2) {
        std::vector<wchar_t> buffer(size, L'\0');
        // Cleared so that an error left by an earlier call cannot make a result of 0 look like a
        // cut text.
        SetLastError(ERROR_SUCCESS);
        const DWORD n = read(buffer.data(), size);
        const bool cut = n >= size || (n == 0 && GetLastError() == ERROR_INSUFFICIENT_BUFFER);
        if (!cut)
            return n == 0 ? std::wstring() : std::wstring(buffer.data(), n);
        if (size > kLongest)
            return {};
    }
}

std::wstring ModuleFileName()
{
    return ReadGrowingBuffer([](wchar_t *buffer, DWORD size) { return GetModuleFileNameW(nullptr, buffer, size); });
}

std::wstring ProcessImagePath(DWORD processId)
{
    HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, processId);
    if (!process)
        return {};
    const std::wstring path = ReadGrowingBuffer([process](wchar_t *buffer, DWORD size) -> DWORD {
        DWORD length = size;
        if (QueryFullProcessImageNameW(process, 0, buffer, &length))
            return length;
        // Returning the full buffer size marks the text as cut and brings a larger buffer; 0 ends
        // the attempt with an empty path, unless the last error still says the buffer was too
        // small.
        return GetLastError() == ERROR_INSUFFICIENT_BUFFER ? size : 0;
    });
    CloseHandle(process);
    return path;
}
