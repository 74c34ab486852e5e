#pragma once

#include <string>

namespace telvaro::collector {

// The password file's first line, without its line end; empty for no file.
std::string ReadPassword(const std::string& path);
// The same rule for text already read.
std::string PasswordOf(const std::string& text);

}  // namespace telvaro::collector
