#include <gtest/gtest.h>

#include <climits>
#include <ostream>
#include <string>

#include "core/IniFile.h"
#include "tests/support/RowName.h"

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

// Each line keeps its own end; new lines end as the first line does.
TEST(IniFile, SetReplacesOrAddsAndKeepsEverythingElse) {
  IniFile ini = IniFile::Parse(
      "; keep me\r\n[Other]\nx = 1 \n\n[SETUP]\nportno=1\n; note\nExtra=yes\n\n[Last]\ny=2");
  ini.Set("Setup", "PortNo", "5000");
  ini.Set("Setup", "DeviceNum", "10");
  ini.Set("New", "Key", "v");
  EXPECT_EQ(ini.Serialize(),
            "; keep me\r\n[Other]\nx = 1 \n\n[SETUP]\nPortNo=5000\n; note\n"
            "Extra=yes\nDeviceNum=10\r\n\n[Last]\ny=2\r\n[New]\r\nKey=v\r\n");
}

TEST(IniFile, ALastLineWithoutAnEndKeepsItUntilALineFollows) {
  IniFile ini = IniFile::Parse("[Setup]\nPortNo=1");
  ini.Set("Setup", "PortNo", "2");
  EXPECT_EQ(ini.Serialize(), "[Setup]\nPortNo=2");
  ini.Set("Setup", "Interval", "1");
  EXPECT_EQ(ini.Serialize(), "[Setup]\nPortNo=2\nInterval=1\n");
  IniFile bare = IniFile::Parse("; no end\r");
  bare.Set("Setup", "PortNo", "1");
  EXPECT_EQ(bare.Serialize(), "; no end\r\n[Setup]\r\nPortNo=1\r\n") << "none read: CR LF";
  IniFile crAlone = IniFile::Parse("[Setup]\nPortNo=1\r");
  crAlone.Set("Setup", "Interval", "1");
  EXPECT_EQ(crAlone.Serialize(), "[Setup]\nPortNo=1\r\nInterval=1\n") << "the CR is kept";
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

struct BytesCase {
  const char* name;
  std::string bytes;
  IniEncoding encoding;
  std::string text;
  std::string halfUnit = {};
};

using testing_support::PrintTo;

class IniBytes : public testing::TestWithParam<BytesCase> {};

TEST_P(IniBytes, DecodeToTheTextParsedAndEncodeBackToTheSameBytes) {
  const IniText decoded = DecodeIniBytes(GetParam().bytes);
  EXPECT_EQ(decoded.encoding, GetParam().encoding);
  EXPECT_EQ(decoded.text, GetParam().text);
  EXPECT_EQ(decoded.halfUnit, GetParam().halfUnit);
  EXPECT_EQ(EncodeIniText(decoded), GetParam().bytes);
}

using namespace std::string_literals;

INSTANTIATE_TEST_SUITE_P(
    Files, IniBytes,
    testing::Values(
        BytesCase{"Empty", "", IniEncoding::kBytes, ""},
        BytesCase{"NoMark", "[Setup]\r\n", IniEncoding::kBytes, "[Setup]\r\n"},
        BytesCase{"ShiftJisTakenAsItIs", "; \x93\xFA\x96\x7B", IniEncoding::kBytes,
                  "; \x93\xFA\x96\x7B"},
        BytesCase{"Utf8Mark", "\xEF\xBB\xBF[Setup]", IniEncoding::kUtf8Mark, "[Setup]"},
        BytesCase{"Utf8MarkAlone", "\xEF\xBB\xBF", IniEncoding::kUtf8Mark, ""},
        BytesCase{"Utf8MarkThenNoUtf8", "\xEF\xBB\xBF\xFF\xC3", IniEncoding::kUtf8Mark, "\xFF\xC3"},
        BytesCase{"Utf8MarkNotFirst", " \xEF\xBB\xBF", IniEncoding::kBytes, " \xEF\xBB\xBF"},
        BytesCase{"Utf16LeMarkAlone", "\xFF\xFE", IniEncoding::kUtf16Le, ""},
        BytesCase{"Utf16Le", "\xFF\xFE[\0S\0]\0\r\0\n\0"s, IniEncoding::kUtf16Le, "[S]\r\n"},
        BytesCase{"Utf16LeBeyondAscii", "\xFF\xFE\xE9\x00\x2C\x67"s, IniEncoding::kUtf16Le,
                  "\xC3\xA9\xE6\x9C\xAC"},
        BytesCase{"Utf16LeSurrogatePair", "\xFF\xFE\x3D\xD8\x00\xDE"s, IniEncoding::kUtf16Le,
                  "\xF0\x9F\x98\x80"},
        BytesCase{"Utf16LeLoneSurrogates", "\xFF\xFE\x00\xDC\x00\xD8"s, IniEncoding::kUtf16Le,
                  "\xED\xB0\x80\xED\xA0\x80"},
        BytesCase{"Utf16LeNul", "\xFF\xFE\0\0"s, IniEncoding::kUtf16Le, "\0"s},
        BytesCase{"Utf16LeOddLength", "\xFF\xFE[\0\n"s, IniEncoding::kUtf16Le, "[", "\n"},
        BytesCase{"Utf16Be", "\xFE\xFF\0[\x67\x2C"s, IniEncoding::kUtf16Be, "[\xE6\x9C\xAC"},
        BytesCase{"Utf16BeOddLength", "\xFE\xFF\0"s, IniEncoding::kUtf16Be, "", "\0"s},
        BytesCase{"Utf16LeMarkAfterUtf8Mark", "\xEF\xBB\xBF\xFF\xFE", IniEncoding::kUtf8Mark,
                  "\xFF\xFE"}),
    testing_support::RowName());

TEST(IniBytes, TextBoundForUtf16WritesABrokenCharacterAsTheReplacementCharacter) {
  EXPECT_EQ(EncodeIniText({IniEncoding::kUtf16Le, "a\xC3"}),
            "\xFF\xFE"
            "a\0\xFD\xFF"s);
  EXPECT_EQ(EncodeIniText({IniEncoding::kUtf16Le, "\xC0\x80"}), "\xFF\xFE\xFD\xFF\xFD\xFF"s)
      << "overlong";
  EXPECT_EQ(EncodeIniText({IniEncoding::kUtf16Be, "\xF4\x90\x80\x80!"}),
            "\xFE\xFF\xFF\xFD\xFF\xFD\xFF\xFD\xFF\xFD\0!"s)
      << "beyond U+10FFFF";
  EXPECT_EQ(EncodeIniText({IniEncoding::kUtf8Mark, "\xC3"}), "\xEF\xBB\xBF\xC3")
      << "UTF-8 text is taken as it is";
}

}  // namespace
}  // namespace telvaro
