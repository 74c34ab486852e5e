#include <gtest/gtest.h>

#include <string>

#include "core/mc/McAddress.h"

namespace telvaro::mc {
namespace {

struct AddressRow {
  const char* name;
  Series series;
  const char* text;
  const char* symbol;
  std::uint32_t number;
};

void PrintTo(const AddressRow& row, std::ostream* os) {
  *os << row.name;
}

class AddressNotation : public testing::TestWithParam<AddressRow> {};

TEST_P(AddressNotation, ParsesToTheNumberAndPrintsBack) {
  const AddressRow& row = GetParam();
  const ParsedAddress parsed = ParseAddress(row.series, row.text);
  ASSERT_TRUE(parsed.Good()) << static_cast<int>(parsed.fault);
  EXPECT_EQ(parsed.address.device->symbol, row.symbol);
  EXPECT_EQ(parsed.address.number, row.number);
  EXPECT_EQ(FormatAddress(parsed.address), row.text);
}

const AddressRow kAddresses[] = {
    {"QDecimalD", Series::kQ, "D100", "D", 100},
    {"QHexX", Series::kQ, "X1F0", "X", 0x1F0},
    {"QHexLettersOnlyB", Series::kQ, "BFF", "B", 0xFF},
    {"QDirectBeatsData", Series::kQ, "DX10", "DX", 0x10},
    {"QSpecialRegister", Series::kQ, "SD412", "SD", 412},
    {"QStepRelay", Series::kQ, "S10", "S", 10},
    {"QFileRegisterDecimal", Series::kQ, "ZR65535", "ZR", 65535},
    {"QLinkSpecialHex", Series::kQ, "SW1A", "SW", 0x1A},
    {"LLikeQ", Series::kL, "W7FF", "W", 0x7FF},
    {"IqRLongIndex", Series::kIqR, "LZ2", "LZ", 2},
    {"IqRLongRetentiveTimer", Series::kIqR, "LSTN5", "LSTN", 5},
    {"IqRLongCounterCoil", Series::kIqR, "LCC7", "LCC", 7},
    {"IqRFileRegisterPastSixteenBits", Series::kIqR, "ZR70000", "ZR", 70000},
    {"IqRRefreshRegister", Series::kIqR, "RD0", "RD", 0},
    {"IqFOctalX", Series::kIqF, "X17", "X", 15},
    {"IqFOctalY", Series::kIqF, "Y1777", "Y", 1023},
    {"IqFHexB", Series::kIqF, "BFF", "B", 0xFF},
    {"Fx3OctalX", Series::kFx3, "X377", "X", 255},
    {"Fx3SpecialRelay", Series::kFx3, "M8000", "M", 8000},
    {"Fx3SpecialRegister", Series::kFx3, "D8511", "D", 8511},
};

INSTANTIATE_TEST_SUITE_P(Families, AddressNotation, testing::ValuesIn(kAddresses),
                         [](const auto& row) { return std::string(row.param.name); });

struct FaultRow {
  const char* name;
  Series series;
  const char* text;
  AddressFault fault;
};

void PrintTo(const FaultRow& row, std::ostream* os) {
  *os << row.name;
}

class AddressFaults : public testing::TestWithParam<FaultRow> {};

TEST_P(AddressFaults, NamesWhatIsWrong) {
  const FaultRow& row = GetParam();
  EXPECT_EQ(ParseAddress(row.series, row.text).fault, row.fault);
}

const FaultRow kFaults[] = {
    {"Empty", Series::kQ, "", AddressFault::kUnknownDevice},
    {"LowerCaseSymbol", Series::kQ, "d100", AddressFault::kUnknownDevice},
    {"UnknownSymbol", Series::kQ, "Q0", AddressFault::kUnknownDevice},
    {"NoNumber", Series::kQ, "D", AddressFault::kBadNumber},
    {"HexDigitOnDecimal", Series::kQ, "D1F", AddressFault::kBadNumber},
    {"LowerCaseHexDigit", Series::kQ, "X1f", AddressFault::kBadNumber},
    {"Sign", Series::kQ, "D-1", AddressFault::kBadNumber},
    {"EightOnOctal", Series::kIqF, "X18", AddressFault::kBadNumber},
    {"NineOnOctalFx3", Series::kFx3, "Y9", AddressFault::kBadNumber},
    {"LongDeviceOnQ", Series::kQ, "LZ2", AddressFault::kBadNumber},
    {"LongTimerOnQ", Series::kQ, "LTN0", AddressFault::kBadNumber},
    {"RefreshRegisterOnIqF", Series::kIqF, "RD0", AddressFault::kBadNumber},
    {"PastQD", Series::kQ, "D12288", AddressFault::kOutOfRange},
    {"PastFx3X", Series::kFx3, "X400", AddressFault::kOutOfRange},
    {"Fx3GapBeforeSpecialRelays", Series::kFx3, "M7680", AddressFault::kOutOfRange},
    {"Fx3HasNoW", Series::kFx3, "W0", AddressFault::kUnknownDevice},
    {"TooLong", Series::kIqR, "D99999999999", AddressFault::kBadNumber},
};

INSTANTIATE_TEST_SUITE_P(Families, AddressFaults, testing::ValuesIn(kFaults),
                         [](const auto& row) { return std::string(row.param.name); });

// Every point at both ends of every device of every family reads back as it prints.
TEST(AddressNotation, EveryDevicesEndsRoundTrip) {
  for (const Series series : {Series::kQ, Series::kL, Series::kIqR, Series::kIqF, Series::kFx3}) {
    for (const Device& device : DevicesOf(series)) {
      for (const NumberRange& range : device.ranges) {
        if (range.last < range.first) continue;
        for (const std::uint32_t number : {range.first, range.last}) {
          const std::string text = FormatAddress({&device, number});
          const ParsedAddress parsed = ParseAddress(series, text);
          ASSERT_TRUE(parsed.Good()) << SeriesName(series) << " " << text;
          EXPECT_EQ(parsed.address.device, &device) << text;
          EXPECT_EQ(parsed.address.number, number) << text;
        }
      }
    }
  }
}

}  // namespace
}  // namespace telvaro::mc
