#pragma once

// UTF-8, the program's text everywhere, to and from the UTF-16 of the wide Win32 calls;
// the narrow calls would read UTF-8 in the ANSI code page. Windows builds only.

#include <string>
#include <string_view>

namespace telvaro {

// Empty for text that is not UTF-8.
std::wstring Wide(std::string_view utf8);
std::string Utf8(std::wstring_view wide);

}  // namespace telvaro
