#include "GuideTexts.h"

#include <sstream>

#include "present/ErrorDisplay.h"

namespace telvaro::docs {

std::vector<std::string> DocumentedPieces(const ShownText& text) {
  std::vector<std::string> pieces(1);
  const std::string_view pattern = text.pattern;
  bool endsInData = false;
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    const bool data = pattern[i] == '%' && i + 1 < pattern.size() && pattern[i + 1] >= '1' &&
                      pattern[i + 1] <= '9';
    if (data) {
      pieces.emplace_back();
      ++i;
    } else {
      pieces.back() += pattern[i];
    }
    endsInData = data;
  }
  // After data, the box's period depends on what the data ends with.
  if (text.kind == TextKind::kBox && !endsInData) {
    pieces.back() = ErrorDisplay::MessageText(pieces.back());
  }
  std::erase(pieces, std::string());
  return pieces;
}

bool Documents(const std::string& document, const std::vector<std::string>& pieces) {
  std::istringstream lines(document);
  std::string line;
  while (std::getline(lines, line)) {
    std::size_t at = 0;
    bool all = true;
    for (const std::string& piece : pieces) {
      const std::size_t found = line.find(piece, at);
      if (found == std::string::npos) {
        all = false;
        break;
      }
      at = found + piece.size();
    }
    if (all) return true;
  }
  return false;
}

}  // namespace telvaro::docs
