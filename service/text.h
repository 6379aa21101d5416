#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// Checks and cuts of texts that come from clients; all of them byte-safe and without recursion.
namespace palvo::service {

// Well-formed UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
bool isValidUtf8(std::string_view text);
// The longest start of valid `text` that holds at most maxBytes and ends between two characters.
std::string cutUtf8(std::string_view text, std::size_t maxBytes);
// Each invalid sequence replaced by U+FFFD (for texts stored before they were checked).
std::string repairUtf8(std::string_view text);
// Characters (code points) of valid text.
std::size_t utf8Length(std::string_view text);
// Empty, or made only of white space (ASCII blanks and the Unicode space characters).
bool isBlankText(std::string_view text);
// The deepest nesting of arrays and objects in JSON text, counted in one pass.
std::size_t jsonDepth(std::string_view text);

} // namespace palvo::service
