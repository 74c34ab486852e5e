#include <gtest/gtest.h>

#include "core/DeviceLabel.h"
#include "core/Request.h"
#include "tests/support/RowName.h"

namespace telvaro {
namespace {

using testing_support::PrintTo;
using testing_support::RowName;

struct LabelCase {
  const char* name;
  std::int32_t deviceName, deviceStart;
  int word;
  const char* label;
};

class Label : public testing::TestWithParam<LabelCase> {};

// Labelled from the request the builder makes, so that the two cannot differ.
TEST_P(Label, NamesTheDeviceAsTheControllersToolsDo) {
  const auto& row = GetParam();
  TMonitorSettings settings;
  settings.DeviceName = row.deviceName;
  settings.DeviceStart = row.deviceStart;
  SendBuffer request{};
  BuildBatchReadRequest(settings, request);
  EXPECT_EQ(DeviceLabel(RequestedBy(request), row.word), row.label);
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, Label,
    testing::Values(
        LabelCase{"DataRegister", 9, 100, 0, "D100"},
        LabelCase{"DataRegisterLaterWord", 9, 100, 5, "D105"},
        // Bit devices give 16 points a word.
        LabelCase{"InputsInHexadecimal", 2, 4096, 0, "X1000"},
        LabelCase{"InputsSecondWord", 2, 0x1F0, 1, "X200"},
        LabelCase{"OutputsInHexadecimal", 3, 0, 10, "YA0"}, LabelCase{"LinkRelay", 8, 0, 2, "B20"},
        LabelCase{"LinkRegisterWordByWord", 10, 4096, 3, "W1003"},
        LabelCase{"LinkSpecialRelay", 20, 16, 0, "SB10"},
        LabelCase{"LinkSpecialRegister", 21, 26, 0, "SW1A"},
        LabelCase{"DirectInput", 23, 0, 1, "DX10"}, LabelCase{"DirectOutput", 24, 32, 0, "DY20"},
        LabelCase{"InternalRelayInDecimal", 4, 0, 1, "M16"},
        LabelCase{"SpecialRelay", 0, 9000, 0, "SM9000"},
        LabelCase{"SpecialRegister", 1, 203, 1, "SD204"},
        LabelCase{"TimerContactBits", 11, 0, 2, "TS32"},
        LabelCase{"TimerCurrentValue", 13, 10, 2, "TN12"},
        LabelCase{"CounterCurrentValue", 19, 0, 0, "CN0"}, LabelCase{"StepRelay", 22, 0, 3, "S48"},
        LabelCase{"IndexRegister", 25, 0, 19, "Z19"},
        LabelCase{"FileRegister", 26, 32767, 0, "R32767"},
        LabelCase{"FileRegisterPastTheHeadRange", 27, 65535, 1, "ZR65536"},
        // What the request carries: the kind's low byte, the head's three bytes, and a
        // head they cannot carry as the one number no device has.
        LabelCase{"HeadBeyond16Bits", 9, 65536 + 100, 0, "D65636"},
        LabelCase{"FileRegisterBeyond16Bits", 27, 70000, 0, "ZR70000"},
        LabelCase{"LargestHead", 27, 0xFFFFFF, 0, "ZR16777215"},
        LabelCase{"HeadBeyond24Bits", 9, 0x1000000, 0, "D16777215"},
        LabelCase{"NegativeHead", 9, -1, 0, "D16777215"},
        LabelCase{"KindFromTheLowByte", 265, 7, 0, "D7"},
        LabelCase{"KindOutsideTheTable", 28, 100, 1, "?101"},
        LabelCase{"NoKindSelected", -1, 0, 0, "?0"}),
    RowName());

}  // namespace
}  // namespace telvaro
