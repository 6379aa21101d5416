#pragma once

#include <string>
#include <vector>

// The arguments after the program name, each as UTF-8. An argument that is
// not valid UTF-8 becomes an empty text; the others pass unchanged.
std::vector<std::string> launchArgumentsUtf8(int argc, const char *const *argv);

// The launch link: the first argument after the program name, or empty.
std::string launchLink(const std::vector<std::string> &arguments);
