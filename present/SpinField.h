#pragma once

// The rules of the original class library's spin edit: a numeric field with up and down
// buttons. Each front end's stand-in connects its native edit and buttons to these.

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace telvaro {

// A held button steps again after this, then at every interval.
inline constexpr std::chrono::milliseconds kSpinRepeatDelay{400};
inline constexpr std::chrono::milliseconds kSpinRepeatInterval{100};
// The up and down buttons' width at 96 dpi, beside the field's right edge.
inline constexpr int kSpinButtonWidth = 15;

// Where the focus went when a field lost it, as its front end tells it.
enum class FocusMove {
  kWithinForm,   // to another control of the field's own form
  kOutOfWindow,  // its window stopped being active: another window, a popup, a box, Alt+Tab
};

// The integer a field's text holds: blanks, then a signed decimal number, or a hexadecimal
// one after "$", "x", "X", "0x" or "0X" (a 32-bit pattern, so "$FFFFFFFF" is -1). Nothing
// may follow; decimal outside 32-bit signed, or more than 32 bits, is no number.
std::optional<int> ParseSpinText(std::string_view utf8);

class SpinField {
 public:
  SpinField(int min, int max) : min_(min), max_(max) {}

  int Min() const { return min_; }
  int Max() const { return max_; }
  // Equal bounds mean no limit.
  bool Limited() const { return min_ != max_; }
  // Into the range, when there is one.
  long long Clamp(long long value) const;

  // What the text reads as: anything that is no integer reads as the minimum, unclamped.
  int ValueOf(std::string_view text) const;
  // The text a set value shows: clamped, in decimal.
  std::string TextOf(int value) const;
  // The text after the focus leaves for another control of the form: a value out of the
  // range becomes its nearest bound; anything else stays as typed (no number already reads
  // as the minimum). A window that merely stops being active keeps the text as typed: it is
  // checked when the focus comes back and moves on. Empty when the text stays.
  std::optional<std::string> TextOnLeaving(std::string_view text, FocusMove move) const;
  // The text after one step up (+1) or down (-1) from what the text reads as.
  std::string Stepped(std::string_view text, int delta) const;

  // A typed character the field takes: digits, "+", "-", the decimal separator and control
  // characters other than Enter. Every other key is dropped with a beep.
  static bool Takes(char32_t typed, char32_t decimalSeparator);

 private:
  int min_, max_;
};

}  // namespace telvaro
