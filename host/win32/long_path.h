#pragma once

#include <windows.h>

#include <functional>
#include <string>

// Calls a Win32 routine that fills a UTF-16 buffer, growing the buffer until
// the text fits (up to the longest path, 32,767 characters). read returns the
// number of characters written, or the buffer size (or 0 with
// ERROR_INSUFFICIENT_BUFFER) when the text was cut. "" on failure.
using BufferReader = std::function<DWORD(wchar_t *buffer, DWORD size)>;
std::wstring ReadGrowingBuffer(const BufferReader &read);

std::wstring ModuleFileName();
std::wstring ProcessImagePath(DWORD processId);
