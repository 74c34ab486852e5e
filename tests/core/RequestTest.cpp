#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "core/Request.h"
#include "tests/support/RowName.h"

namespace telvaro {
namespace {

using testing_support::PrintTo;
using testing_support::RowName;

std::string Hex(const SendBuffer& buffer, std::size_t length) {
  std::string text;
  char byte[4];
  for (std::size_t i = 0; i < length; ++i) {
    std::snprintf(byte, sizeof byte, i ? " %02X" : "%02X", buffer[i]);
    text += byte;
  }
  return text;
}

struct RequestCase {
  const char* name;
  std::int32_t deviceName, deviceStart, deviceNum;
  const char* expected;
};

class BatchReadRequest : public testing::TestWithParam<RequestCase> {};

TEST_P(BatchReadRequest, BuildsTheExactFrame) {
  const auto& row = GetParam();
  TMonitorSettings settings;
  settings.DeviceName = row.deviceName;
  settings.DeviceStart = row.deviceStart;
  settings.DeviceNum = row.deviceNum;
  SendBuffer buffer;
  buffer.fill(0xEE);
  BuildBatchReadRequest(settings, buffer);
  EXPECT_EQ(Hex(buffer, kRequestLength), row.expected);
  EXPECT_EQ(buffer[kRequestLength], 0xEE) << "wrote past the 21 bytes";
}

INSTANTIATE_TEST_SUITE_P(
    Vectors, BatchReadRequest,
    testing::Values(RequestCase{"Defaults", 9, 0, 10,
                                "50 00 00 FF FF 03 00 0C 00 01 00 01 04 00 00 00 00 00 A8 0A 00"},
                    RequestCase{"InputRelayX", 2, 4096, 3,
                                "50 00 00 FF FF 03 00 0C 00 01 00 01 04 00 00 00 10 00 9C 03 00"},
                    RequestCase{"Head65535", 9, 65535, 10,
                                "50 00 00 FF FF 03 00 0C 00 01 00 01 04 00 00 FF FF 00 A8 0A 00"},
                    RequestCase{"Head65536", 9, 65536, 10,
                                "50 00 00 FF FF 03 00 0C 00 01 00 01 04 00 00 00 00 01 A8 0A 00"},
                    RequestCase{"FileRegisterZR70000", 27, 70000, 10,
                                "50 00 00 FF FF 03 00 0C 00 01 00 01 04 00 00 70 11 01 B0 0A 00"},
                    RequestCase{"HeadLargestOfThreeBytes", 9, 16777215, 10,
                                "50 00 00 FF FF 03 00 0C 00 01 00 01 04 00 00 FF FF FF A8 0A 00"},
                    // Beyond three bytes or negative: a head no device has, never a wrapped one.
                    RequestCase{"HeadBeyondThreeBytes", 9, 16777216, 10,
                                "50 00 00 FF FF 03 00 0C 00 01 00 01 04 00 00 FF FF FF A8 0A 00"},
                    RequestCase{"HeadMinusOne", 9, -1, 10,
                                "50 00 00 FF FF 03 00 0C 00 01 00 01 04 00 00 FF FF FF A8 0A 00"},
                    RequestCase{"HeadMostNegative", 9, INT32_MIN, 10,
                                "50 00 00 FF FF 03 00 0C 00 01 00 01 04 00 00 FF FF FF A8 0A 00"},
                    RequestCase{"Points65536", 9, 0, 65536,
                                "50 00 00 FF FF 03 00 0C 00 01 00 01 04 00 00 00 00 00 A8 00 00"},
                    RequestCase{"DeviceOutsideTable", 40, 0, 10,
                                "50 00 00 FF FF 03 00 0C 00 01 00 01 04 00 00 00 00 00 00 0A 00"}),
    RowName());

}  // namespace
}  // namespace telvaro
