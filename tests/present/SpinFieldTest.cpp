// The spin field's rules, as tables: what a text reads as, what a set value shows, what
// leaving the field and stepping do, and which typed characters it takes.
#include <gtest/gtest.h>

#include <climits>
#include <optional>
#include <string>

#include "present/SpinField.h"
#include "tests/support/RowName.h"

namespace telvaro {
namespace {

using testing_support::PrintTo;
using testing_support::RowName;

struct SetCase {
  const char* name;
  int min, max, value;
  const char* text;
};

class SetValue : public testing::TestWithParam<SetCase> {};

TEST_P(SetValue, ClampsIntoARangeAndShowsDecimal) {
  const SpinField field(GetParam().min, GetParam().max);
  EXPECT_EQ(field.TextOf(GetParam().value), GetParam().text);
  EXPECT_EQ(field.ValueOf(field.TextOf(GetParam().value)), std::stoi(GetParam().text));
}

INSTANTIATE_TEST_SUITE_P(Values, SetValue,
                         testing::Values(SetCase{"InRange", 0, 65535, 5000, "5000"},
                                         SetCase{"UpperBound", 1, 9999, 9999, "9999"},
                                         SetCase{"Above", 0, 65535, 65536, "65535"},
                                         SetCase{"Below", 100, 5000, 0, "100"},
                                         SetCase{"BelowZero", 0, 60, -1, "0"},
                                         SetCase{"NegativeRangeAbove", -10, -5, 0, "-5"},
                                         SetCase{"NegativeRangeBelow", -10, -5, -20, "-10"},
                                         SetCase{"NoLimitNegative", 0, 0, -123456, "-123456"},
                                         SetCase{"NoLimitIntMax", 0, 0, INT_MAX, "2147483647"},
                                         SetCase{"NoLimitIntMin", 0, 0, INT_MIN, "-2147483648"},
                                         SetCase{"EqualBoundsNotZero", 7, 7, 3, "3"}),
                         RowName());

struct ReadCase {
  const char* name;
  int min, max;
  const char* text;
  int value;
};

class ReadText : public testing::TestWithParam<ReadCase> {};

// Anything that is no integer reads as the minimum; what is read is not clamped.
TEST_P(ReadText, TakesBlanksSignDecimalOrHexadecimal) {
  const SpinField field(GetParam().min, GetParam().max);
  EXPECT_EQ(field.ValueOf(GetParam().text), GetParam().value);
}

INSTANTIATE_TEST_SUITE_P(
    Texts, ReadText,
    testing::Values(
        ReadCase{"Decimal", 1, 9999, "5000", 5000}, ReadCase{"LeadingBlanks", 1, 9999, "   42", 42},
        ReadCase{"LeadingZeros", 1, 9999, "0007", 7}, ReadCase{"Zero", 1, 9999, "0", 0},
        ReadCase{"Plus", 1, 9999, "+7", 7}, ReadCase{"MinusNotClamped", 1, 9999, "-7", -7},
        ReadCase{"AboveRangeNotClamped", 0, 65535, "70000", 70000},
        ReadCase{"IntMax", 1, 9999, "2147483647", INT_MAX},
        ReadCase{"IntMin", 1, 9999, "-2147483648", INT_MIN}, ReadCase{"Hex", 1, 9999, "$1F", 31},
        ReadCase{"HexX", 1, 9999, "x1f", 31}, ReadCase{"HexUpperX", 1, 9999, "XfF", 255},
        ReadCase{"Hex0x", 1, 9999, "0x10", 16}, ReadCase{"Hex0X", 1, 9999, "0X7FFFFFFF", INT_MAX},
        ReadCase{"HexAfterBlanks", 1, 9999, "  $a", 10}, ReadCase{"Empty", 1, 9999, "", 1},
        ReadCase{"BlanksOnly", 1, 9999, "   ", 1}, ReadCase{"TrailingLetter", 1, 9999, "12a", 1},
        ReadCase{"TrailingBlank", 1, 9999, "12 ", 1},
        ReadCase{"DecimalSeparator", 1, 9999, "1.5", 1},
        ReadCase{"BlankAfterSign", 1, 9999, "- 5", 1}, ReadCase{"MinusAlone", 1, 9999, "-", 1},
        ReadCase{"PlusAlone", 1, 9999, "+", 1}, ReadCase{"Alone", 1, 9999, "$", 1},
        ReadCase{"XAlone", 1, 9999, "x", 1}, ReadCase{"0xAlone", 1, 9999, "0x", 1},
        ReadCase{"HexDigitsWithoutPrefix", 1, 9999, "1F", 1},
        ReadCase{"SignBefore", 1, 9999, "-$10", 1}, ReadCase{"SignBefore0x", 1, 9999, "+0x10", 1},
        ReadCase{"BadHexDigit", 1, 9999, "$1G", 1}, ReadCase{"Overflow", 1, 9999, "2147483648", 1},
        ReadCase{"NegativeOverflow", 1, 9999, "-2147483649", 1},
        ReadCase{"HexAllOnes", 1, 9999, "$FFFFFFFF", -1},
        ReadCase{"HexAllOnes0x", 1, 9999, "0xFFFFFFFF", -1},
        ReadCase{"HexTopBit", 1, 9999, "$80000000", INT_MIN},
        ReadCase{"HexLeadingZeros", 1, 9999, "$000000002", 2},
        ReadCase{"HexLeadingZerosAllOnes", 1, 9999, "x00000000ffffffff", -1},
        ReadCase{"HexOverflow", 1, 9999, "$100000000", 1},
        ReadCase{"HexFarOverflow", 1, 9999, "$10000000000000001", 1},
        ReadCase{"DecimalAllOnesOverflow", 1, 9999, "4294967295", 1},
        ReadCase{"FarOverflow", 1, 9999, "99999999999999999999999", 1},
        ReadCase{"FullwidthDigits", 1, 9999, "１２", 1},
        ReadCase{"NoLimitReadsMinimum", 7, 7, "abc", 7},
        ReadCase{"NegativeRangeEmpty", -10, -5, "", -10}),
    RowName());

struct LeaveCase {
  const char* name;
  int min, max;
  const char* text;
  FocusMove move;
  const char* after;
};

class Leaving : public testing::TestWithParam<LeaveCase> {};

// Moving on to another control of the form clamps; a window that merely stops being active
// keeps the text as typed, to be checked when the focus comes back and moves on.
TEST_P(Leaving, ClampsOnlyWhenTheFocusMovesWithinTheForm) {
  const LeaveCase& row = GetParam();
  const SpinField field(row.min, row.max);
  const std::optional<std::string> text = field.TextOnLeaving(row.text, row.move);
  EXPECT_EQ(text.value_or(row.text), row.after);
  EXPECT_EQ(text.has_value(), std::string(row.text) != row.after) << "told only of a change";
}

constexpr FocusMove kWithin = FocusMove::kWithinForm, kOut = FocusMove::kOutOfWindow;

INSTANTIATE_TEST_SUITE_P(
    Texts, Leaving,
    testing::Values(LeaveCase{"Above", 0, 65535, "70000", kWithin, "65535"},
                    LeaveCase{"AboveHex", 0, 65535, "$FFFFF", kWithin, "65535"},
                    LeaveCase{"Below", 1, 9999, "-5", kWithin, "1"},
                    LeaveCase{"BelowHex", 0, 65535, "$FFFFFFFF", kWithin, "0"},
                    LeaveCase{"ZeroBelow", 100, 5000, "0", kWithin, "100"},
                    LeaveCase{"NegativeRange", -10, -5, "0", kWithin, "-5"},
                    LeaveCase{"InRangeAsTyped", 0, 65535, " 0x10", kWithin, " 0x10"},
                    LeaveCase{"OnTheBound", 1, 9999, "9999", kWithin, "9999"},
                    LeaveCase{"GarbageUnchanged", 1, 9999, "abc", kWithin, "abc"},
                    LeaveCase{"EmptyUnchanged", 1, 9999, "", kWithin, ""},
                    LeaveCase{"NoLimit", 0, 0, "-70000", kWithin, "-70000"},
                    LeaveCase{"OutAbove", 0, 65535, "70000", kOut, "70000"},
                    LeaveCase{"OutBelow", 100, 5000, "0", kOut, "0"},
                    LeaveCase{"OutBelowHex", 0, 65535, "$FFFFFFFF", kOut, "$FFFFFFFF"},
                    LeaveCase{"OutInRange", 0, 65535, "5000", kOut, "5000"},
                    LeaveCase{"OutGarbage", 1, 9999, "abc", kOut, "abc"}),
    RowName());

struct StepCase {
  const char* name;
  int min, max;
  const char* text;
  int delta;
  const char* after;
};

class Stepping : public testing::TestWithParam<StepCase> {};

TEST_P(Stepping, StepsByOneFromWhatTheTextReadsAsWithinTheRange) {
  const SpinField field(GetParam().min, GetParam().max);
  EXPECT_EQ(field.Stepped(GetParam().text, GetParam().delta), GetParam().after);
}

INSTANTIATE_TEST_SUITE_P(
    Steps, Stepping,
    testing::Values(StepCase{"Up", 0, 60, "5", 1, "6"}, StepCase{"Down", 0, 60, "5", -1, "4"},
                    StepCase{"UpAtMax", 0, 60, "60", 1, "60"},
                    StepCase{"DownAtMin", 100, 5000, "100", -1, "100"},
                    StepCase{"DownFromAboveTheRange", 0, 65535, "70000", -1, "65535"},
                    StepCase{"FromNoNumber", 1, 9999, "abc", 1, "2"},
                    StepCase{"NoLimitPastIntMax", 0, 0, "2147483647", 1, "2147483647"},
                    StepCase{"NoLimitPastIntMin", 0, 0, "-2147483648", -1, "-2147483648"}),
    RowName());

struct TypedCase {
  const char* name;
  char32_t typed;
  bool taken;
};

class Typing : public testing::TestWithParam<TypedCase> {};

TEST_P(Typing, TakesDigitsSignsTheSeparatorAndControlKeysButEnter) {
  EXPECT_EQ(SpinField::Takes(GetParam().typed, U'.'), GetParam().taken);
}

INSTANTIATE_TEST_SUITE_P(
    Keys, Typing,
    testing::Values(TypedCase{"Digit", U'7', true}, TypedCase{"Plus", U'+', true},
                    TypedCase{"Minus", U'-', true}, TypedCase{"Separator", U'.', true},
                    TypedCase{"Backspace", U'\b', true}, TypedCase{"Escape", U'\x1b', true},
                    TypedCase{"Delete", U'\x7f', true}, TypedCase{"Paste", U'\x16', true},
                    TypedCase{"Enter", U'\r', false}, TypedCase{"Letter", U'a', false},
                    TypedCase{"HexPrefix", U'x', false}, TypedCase{"Dollar", U'$', false},
                    TypedCase{"Comma", U',', false}, TypedCase{"Space", U' ', false},
                    TypedCase{"FullwidthDigit", U'３', false}),
    RowName());

}  // namespace
}  // namespace telvaro
