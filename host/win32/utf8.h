#pragma once

#include <string>
#include <vector>

// UTF-16 to UTF-8. Absent, empty or invalid text (a lone surrogate) gives "".
std::string ToUtf8(const wchar_t *text);

// The arguments after the program name, each through ToUtf8; empty when the
// command line cannot be split.
std::vector<std::string> CommandLineArgumentsUtf8(const wchar_t *commandLine);
std::vector<std::string> CommandLineArgumentsUtf8(); // this process's

// The first argument after the program name, as a launch link; "" without.
std::wstring FirstArgument(const wchar_t *commandLine);
