#pragma once

#include <string>
#include <vector>

#include "runtime/Texts.h"

namespace telvaro::docs {

// What a guide must show of a text: its fixed pieces in order, the program's data (a number,
// a file name) left out between and after them. A box text carries the "." the box adds.
std::vector<std::string> DocumentedPieces(const ShownText& text);

// True when one line of the document holds the pieces in order.
bool Documents(const std::string& document, const std::vector<std::string>& pieces);

}  // namespace telvaro::docs
