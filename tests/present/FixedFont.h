#pragma once

#include <string_view>

#include "present/PlotPicture.h"

namespace telvaro::testing_support {

// Every character as wide as the next (6 pixels unless told), lines 12 high: layouts
// checkable by hand.
class FixedFont final : public ITextMeasure {
 public:
  explicit FixedFont(int characterWidth = 6) : characterWidth_(characterWidth) {}
  int Width(std::string_view utf8) override {
    int characters = 0;
    for (const char c : utf8) characters += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    return characterWidth_ * characters;
  }
  int Height() override { return 12; }
  int Ascent() override { return 10; }

 private:
  int characterWidth_;
};

}  // namespace telvaro::testing_support
