#include <gtest/gtest.h>

#include "collector/Payload.h"
#include "core/DeviceKinds.h"
#include "tests/support/RowName.h"

namespace telvaro::collector {
namespace {

using testing_support::PrintTo;

ReadingTime At(int millisecond, int offsetMinutes) {
  return {{2026, 12, 17, 14, 35, 25}, millisecond, offsetMinutes};
}

struct TimeRow {
  std::string name;
  ReadingTime time;
  std::string iso;
};

class IsoTimeTest : public testing::TestWithParam<TimeRow> {};

TEST_P(IsoTimeTest, ShowsMillisecondsAndOffset) {
  EXPECT_EQ(IsoTime(GetParam().time), GetParam().iso);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, IsoTimeTest,
    testing::Values(TimeRow{"Tokyo", At(120, 9 * 60), "2026-12-17T14:35:25.120+09:00"},
                    TimeRow{"Utc", At(0, 0), "2026-12-17T14:35:25.000+00:00"},
                    TimeRow{"WestOfUtc", At(999, -5 * 60), "2026-12-17T14:35:25.999-05:00"},
                    TimeRow{"HalfHourWest", At(7, -(3 * 60 + 30)), "2026-12-17T14:35:25.007-03:30"},
                    TimeRow{"LessThanAnHourWest", At(50, -30), "2026-12-17T14:35:25.050-00:30"},
                    TimeRow{"QuarterHourEast", At(1, 5 * 60 + 45),
                            "2026-12-17T14:35:25.001+05:45"}),
    testing_support::RowName());

struct ValuesRow {
  std::string name;
  std::vector<std::int16_t> words;
  int replyWords;
  std::int32_t deviceNum;
  int deviceName;
  std::uint32_t head;
  std::string payload;
};

class ValuesPayloadTest : public testing::TestWithParam<ValuesRow> {};

TEST_P(ValuesPayloadTest, CarriesSeqTimeHeadAndTheRepliedWords) {
  const ValuesRow& row = GetParam();
  ValueArray values{};
  std::copy(row.words.begin(), row.words.end(), values.begin());
  const Reading reading{
      values,
      row.replyWords,
      row.deviceNum,
      {DeviceKinds[static_cast<std::size_t>(row.deviceName)].deviceCode, row.head},
      1000};
  const std::string payload = ValuesPayload(1234, At(120, 9 * 60), reading);
  EXPECT_EQ(payload, row.payload);
  // What the journal hands back is checked against this very shape.
  EXPECT_TRUE(IsValuesPayload(payload, 1234)) << payload;
  EXPECT_FALSE(IsValuesPayload(payload, 1235)) << payload;
}

INSTANTIATE_TEST_SUITE_P(
    Rows, ValuesPayloadTest,
    testing::Values(
        ValuesRow{"SignedWords",
                  {1, -2, 3},
                  3,
                  3,
                  9,
                  100,
                  R"({"seq": 1234, "time": "2026-12-17T14:35:25.120+09:00", "head": "D100", )"
                  R"("values": [1, -2, 3]})"},
        ValuesRow{"Extremes",
                  {-32768, 32767},
                  2,
                  2,
                  9,
                  0,
                  R"({"seq": 1234, "time": "2026-12-17T14:35:25.120+09:00", "head": "D0", )"
                  R"("values": [-32768, 32767]})"},
        // The CSV line leaves fields empty for words the reply did not carry; JSON has none.
        ValuesRow{"FewerWordsThanAsked",
                  {5, 6, 7},
                  2,
                  3,
                  9,
                  7,
                  R"({"seq": 1234, "time": "2026-12-17T14:35:25.120+09:00", "head": "D7", )"
                  R"("values": [5, 6]})"},
        ValuesRow{"NoWords",
                  {},
                  0,
                  1,
                  9,
                  0,
                  R"({"seq": 1234, "time": "2026-12-17T14:35:25.120+09:00", "head": "D0", )"
                  R"("values": []})"},
        // X is numbered in hexadecimal, as the values window shows it.
        ValuesRow{"HexadecimalDevice",
                  {1},
                  1,
                  1,
                  2,
                  0x1F0,
                  R"({"seq": 1234, "time": "2026-12-17T14:35:25.120+09:00", "head": "X1F0", )"
                  R"("values": [1]})"}),
    testing_support::RowName());

TEST(StatusPayload, HoldsStateTextTimeDroppedAndTheClient) {
  EXPECT_EQ(StatusPayload("timeout", "UDP-Unresponced. Retrying.", At(5, 0), 17, "line-1"),
            R"({"state": "timeout", "text": "UDP-Unresponced. Retrying.", )"
            R"("time": "2026-12-17T14:35:25.005+00:00", "dropped": 17, "client": "line-1"})");
  // A text is a JSON string whatever it holds.
  EXPECT_EQ(StatusPayload("error", "a \"b\"\\\n", At(5, 0), 0, "c_2"),
            R"({"state": "error", "text": "a \"b\"\\\u000a", )"
            R"("time": "2026-12-17T14:35:25.005+00:00", "dropped": 0, "client": "c_2"})");
}

TEST(IsValuesPayload, RefusesWhatValuesPayloadNeverWrites) {
  const std::string good =
      R"({"seq": 12, "time": "2026-12-17T14:35:25.120+09:00", "head": "D100", "values": [1, -2]})";
  ASSERT_TRUE(IsValuesPayload(good, 12));
  for (
      const std::string& bad : {
          good.substr(0, good.size() - 1),  // torn
          std::string(good.size(), '\0'),   // a power cut's zeros
          std::string(R"({"seq": 12, "time": "x", "head": "D100", "values": [1]})"),
          std::string(
              R"({"seq": 12, "time": "2026-12-17T14:35:25.120+09:00", "head": "d1", "values": [1]})"),
          std::string(
              R"({"seq": 12, "time": "2026-12-17T14:35:25.120+09:00", "head": "D1", "values": [01]})"),
          std::string(
              R"({"seq": 12, "time": "2026-12-17T14:35:25.120+09:00", "head": "D1", "values": [1,2]})"),
          std::string(
              R"({"seq": 12, "time": "2026-12-17T14:35:25.120+09:00", "head": "D1", "values": [32768]})"),
          good + "\n",
      }) {
    EXPECT_FALSE(IsValuesPayload(bad, 12)) << bad;
  }
}

}  // namespace
}  // namespace telvaro::collector
