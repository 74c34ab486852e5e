#include "collector/Password.h"

#include "core/FileLayer.h"

namespace telvaro::collector {

std::string PasswordOf(const std::string& text) {
  return text.substr(0, text.find_first_of("\r\n"));
}

std::string ReadPassword(const std::string& path) {
  if (path.empty()) return {};
  std::string text;
  constexpr std::size_t kLimit = 64 * 1024;
  SystemFiles().ReadFile(path, kLimit, text);
  return PasswordOf(text);
}

}  // namespace telvaro::collector
