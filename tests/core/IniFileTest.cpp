#include <gtest/gtest.h>

#include <climits>
#include <string>

#include "core/IniFile.h"

namespace telvaro {
namespace {

TEST(IniFile, LooksUpRegardlessOfCaseAndBlanksAndLineEnds) {
  const IniFile ini = IniFile::Parse(
      "; comment\r\n[other]\r\nPortNo=1\r\n  [ setup ]  \nportno =  6000  \r\nIPAddress=\r\n"
      "PORTNO=7000\n[Setup]\nInterval=5\n");
  EXPECT_EQ(ini.Get("Setup", "PortNo"), "6000") << "first key of the first section wins";
  EXPECT_EQ(ini.Get("SETUP", "ipaddress"), "") << "present but empty is not missing";
  EXPECT_EQ(ini.Get("Setup", "Interval"), std::nullopt) << "a second [Setup] is not read";
  EXPECT_EQ(ini.Get("Setup", "TimeOut"), std::nullopt);
  EXPECT_EQ(ini.Get("other", "PortNo"), "1");
}

TEST(IniFile, SetReplacesOrAddsAndKeepsEverythingElse) {
  IniFile ini = IniFile::Parse(
      "; keep me\n[Other]\nx = 1 \n\n[SETUP]\nportno=1\n; note\nExtra=yes\n\n[Last]\ny=2");
  ini.Set("Setup", "PortNo", "5000");
  ini.Set("Setup", "DeviceNum", "10");
  ini.Set("New", "Key", "v");
  EXPECT_EQ(ini.Serialize(),
            "; keep me\r\n[Other]\r\nx = 1 \r\n\r\n[SETUP]\r\nPortNo=5000\r\n; note\r\n"
            "Extra=yes\r\nDeviceNum=10\r\n\r\n[Last]\r\ny=2\r\n[New]\r\nKey=v\r\n");
}

TEST(IniFile, TellsWhatEachLineWasReadAs) {
  using Kind = IniFile::LineKind;
  const IniFile ini = IniFile::Parse("; note\r\n\r\n [ Module a ] \nKey = v w \ngarbage\nEmpty=\n");
  const std::vector<IniFile::LineInfo> lines = ini.Lines();
  ASSERT_EQ(lines.size(), 6u);
  const Kind kinds[] = {Kind::kComment, Kind::kBlank, Kind::kSection,
                        Kind::kKey,     Kind::kOther, Kind::kKey};
  for (std::size_t i = 0; i < lines.size(); ++i) {
    EXPECT_EQ(lines[i].number, static_cast<int>(i) + 1);
    EXPECT_EQ(lines[i].kind, kinds[i]) << "line " << i + 1;
  }
  EXPECT_EQ(lines[2].section, "Module a");
  EXPECT_EQ(lines[3].section, "Module a");
  EXPECT_EQ(lines[3].key, "Key");
  // The value as Get gives it.
  EXPECT_EQ(lines[3].value, "v w");
  EXPECT_EQ(lines[3].value, ini.Get("module A", "key"));
  EXPECT_EQ(lines[5].value, "");
}

struct IntCase {
  const char* text;
  std::int32_t expected;
};

// Names the row in test output instead of dumping its bytes.
void PrintTo(const IntCase& row, std::ostream* os) {
  *os << '"' << row.text << '"';
}

class ProfileInt : public testing::TestWithParam<IntCase> {};

TEST_P(ProfileInt, ReadsTheLeadingSignedDecimal) {
  EXPECT_EQ(ParseProfileInt(GetParam().text, 77), GetParam().expected) << GetParam().text;
}

INSTANTIATE_TEST_SUITE_P(
    Texts, ProfileInt,
    testing::Values(IntCase{"5000", 5000}, IntCase{"-1", -1}, IntCase{"+12", 12},
                    IntCase{"  42", 42}, IntCase{"\t-3", -3}, IntCase{"12abc", 12},
                    IntCase{"007", 7}, IntCase{"", 77}, IntCase{"abc", 77}, IntCase{"-", 77},
                    IntCase{"- 5", 77}, IntCase{"2147483647", INT_MAX},
                    IntCase{"2147483648", INT_MAX}, IntCase{"99999999999999999999", INT_MAX},
                    IntCase{"-2147483648", INT_MIN}, IntCase{"-2147483649", INT_MIN},
                    IntCase{"-99999999999999999999", INT_MIN}));

}  // namespace
}  // namespace telvaro
