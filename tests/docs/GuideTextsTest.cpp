#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <ostream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "GuideTexts.h"

namespace telvaro {

// A failing row names the text by its pattern.
void PrintTo(const ShownText& text, std::ostream* out) {
  *out << '"' << text.pattern << '"';
}

}  // namespace telvaro

namespace telvaro::docs {

namespace {

const std::string kRoot = TELVARO_SOURCE_DIR;

std::string Read(const std::string& relative) {
  std::ifstream in(kRoot + "/" + relative, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

const std::string& EnglishGuide() {
  static const std::string text = Read("docs/guide.md");
  return text;
}

const std::string& JapaneseGuide() {
  static const std::string text = Read("docs/guide-ja.md");
  return text;
}

// --- What a guide must show of a text -------------------------------------

struct PiecesRow {
  std::string name;
  ShownText text;
  std::vector<std::string> pieces;
};
void PrintTo(const PiecesRow& row, std::ostream* out) {
  *out << row.name;
}

class PiecesTest : public testing::TestWithParam<PiecesRow> {};

TEST_P(PiecesTest, AreTheFixedWordsInOrder) {
  EXPECT_EQ(DocumentedPieces(GetParam().text), GetParam().pieces);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, PiecesTest,
    testing::Values(
        PiecesRow{"WholeStatusText",
                  {TextId::kTimeout, TextKind::kStatus, "UDP-Unresponced."},
                  {"UDP-Unresponced."}},
        PiecesRow{"NumberBetweenPieces",
                  {TextId::kUnexpected, TextKind::kStatus, "Unexpected %1Bytes. Abandond."},
                  {"Unexpected ", "Bytes. Abandond."}},
        PiecesRow{"StatusTextsGetNoPeriod",
                  {TextId::kInvalidHost, TextKind::kStatus, "UDP-InvalidHost"},
                  {"UDP-InvalidHost"}},
        PiecesRow{"BoxTextGetsItsPeriod",
                  {TextId::kHostLookupCanceled, TextKind::kBox, "Host Lookup Canceled"},
                  {"Host Lookup Canceled."}},
        PiecesRow{"JapaneseBoxTextGetsItsPeriod",
                  {TextId::kTimerRefused, TextKind::kBox, "タイマーを取得できません"},
                  {"タイマーを取得できません."}},
        PiecesRow{
            "NoPeriodAfterAPeriod", {TextId::kUnknownError, TextKind::kBox, "Done."}, {"Done."}},
        PiecesRow{"DataInTheMiddleOfABoxText",
                  {TextId::kCannotCreateFile, TextKind::kBox, "ファイル %1 を作成できません"},
                  {"ファイル ", " を作成できません."}},
        PiecesRow{"ABoxTextEndingInDataHasNoPeriod",
                  {TextId::kCannotBind, TextKind::kBox, "Cannot bind: %1"},
                  {"Cannot bind: "}},
        PiecesRow{
            "DataFirst", {TextId::kLogLines, TextKind::kValues, "%1 (%2 行)"}, {" (", " 行)"}}),
    [](const testing::TestParamInfo<PiecesRow>& row) { return row.param.name; });

// --- What counts as documented -----------------------------------------------

struct DocumentRow {
  std::string name;
  std::string document;
  std::vector<std::string> pieces;
  bool documented;
};
void PrintTo(const DocumentRow& row, std::ostream* out) {
  *out << row.name;
}

class DocumentsTest : public testing::TestWithParam<DocumentRow> {};

TEST_P(DocumentsTest, NeedsThePiecesInOrderOnOneLine) {
  EXPECT_EQ(Documents(GetParam().document, GetParam().pieces), GetParam().documented);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, DocumentsTest,
    testing::Values(
        DocumentRow{"WholeText", "a\n| `UDP-InvalidHost` | lookup |\n", {"UDP-InvalidHost"}, true},
        DocumentRow{"ExampleDataBetweenPieces",
                    "`Error: Frame too shot. 5 bytes.`",
                    {"Error: Frame too shot. ", " bytes."},
                    true},
        DocumentRow{"PiecesOutOfOrder",
                    "` bytes. Error: Frame too shot. `",
                    {"Error: Frame too shot. ", " bytes."},
                    false},
        DocumentRow{"PiecesOnTwoLines",
                    "Error: Frame too shot.\n5 bytes.",
                    {"Error: Frame too shot. ", " bytes."},
                    false},
        DocumentRow{"BoxPeriodLeftOut", "`Host Lookup Canceled`", {"Host Lookup Canceled."}, false},
        DocumentRow{"CaseMatters", "`udp-invalidhost`", {"UDP-InvalidHost"}, false}),
    [](const testing::TestParamInfo<DocumentRow>& row) { return row.param.name; });

// --- Every text the program can show is in both guides -----------------------

class ProgramTextTest : public testing::TestWithParam<ShownText> {};

TEST_P(ProgramTextTest, AppearsInBothGuides) {
  const std::vector<std::string> pieces = DocumentedPieces(GetParam());
  EXPECT_TRUE(Documents(EnglishGuide(), pieces)) << "docs/guide.md lacks it";
  EXPECT_TRUE(Documents(JapaneseGuide(), pieces)) << "docs/guide-ja.md lacks it";
}

// Designed texts are replaced before a window ever shows them.
std::vector<ShownText> SeenTexts() {
  std::vector<ShownText> seen;
  for (const ShownText& text : ShownTexts()) {
    if (text.kind != TextKind::kDesigned) seen.push_back(text);
  }
  return seen;
}

INSTANTIATE_TEST_SUITE_P(Program, ProgramTextTest, testing::ValuesIn(SeenTexts()),
                         [](const testing::TestParamInfo<ShownText>& row) {
                           return "Text" + std::to_string(static_cast<int>(row.param.id));
                         });

// --- No shown text is written outside the table ------------------------------

// The string literals of a source file that hold characters beyond ASCII, as "file:line".
// Comments and character literals are left out; the program's own texts are Japanese, so
// one written anywhere but the table shows up here.
std::vector<std::string> NonAsciiLiterals(const std::string& path) {
  std::vector<std::string> found;
  std::ifstream in(kRoot + "/" + path, std::ios::binary);
  std::string line;
  bool inComment = false;
  for (int number = 1; std::getline(in, line); ++number) {
    bool inString = false, nonAscii = false;
    for (std::size_t i = 0; i < line.size(); ++i) {
      const char c = line[i];
      if (inComment) {
        if (c == '*' && i + 1 < line.size() && line[i + 1] == '/') inComment = false, ++i;
      } else if (inString) {
        if (c == '\\')
          ++i;
        else if (c == '"')
          inString = false;
        else if (static_cast<unsigned char>(c) >= 0x80)
          nonAscii = true;
      } else if (c == '/' && i + 1 < line.size() && line[i + 1] == '/') {
        break;
      } else if (c == '/' && i + 1 < line.size() && line[i + 1] == '*') {
        inComment = true, ++i;
      } else if (c == '\'') {
        i = line.find('\'', i + 2);
        if (i == std::string::npos) break;
      } else if (c == '"') {
        inString = true;
      }
    }
    if (nonAscii) found.push_back(path + ":" + std::to_string(number));
  }
  return found;
}

TEST(ShownTexts, AreWrittenOnlyInTheTable) {
  namespace fs = std::filesystem;
  // The table itself, the device kinds' names, and the designed font's face name.
  const std::set<std::string> kept = {"runtime/Texts.cpp", "core/DeviceKinds.cpp",
                                      "present/Forms.h"};
  std::vector<std::string> found;
  for (const char* folder : {"core", "runtime", "present", "qt", "win32", "tools", "collector"}) {
    if (!fs::is_directory(fs::path(kRoot) / folder)) continue;
    for (const auto& entry : fs::recursive_directory_iterator(fs::path(kRoot) / folder)) {
      const std::string extension = entry.path().extension().string();
      if (extension != ".cpp" && extension != ".h") continue;
      const std::string path = fs::relative(entry.path(), kRoot).generic_string();
      if (kept.count(path)) continue;
      for (const std::string& where : NonAsciiLiterals(path)) found.push_back(where);
    }
  }
  EXPECT_TRUE(found.empty()) << testing::PrintToString(found);
}

// --- The two guides say the same thing ---------------------------------------

struct Outline {
  std::set<std::string> codeSpans;
  std::vector<std::string> codeBlocks;
  std::map<int, int> headings;  // level -> count
};

Outline OutlineOf(const std::string& document) {
  Outline outline;
  std::istringstream lines(document);
  std::string line;
  std::string block;
  bool inBlock = false;
  while (std::getline(lines, line)) {
    if (line.rfind("```", 0) == 0) {
      if (inBlock) outline.codeBlocks.push_back(block);
      block.clear();
      inBlock = !inBlock;
      continue;
    }
    if (inBlock) {
      block += line + "\n";
      continue;
    }
    if (!line.empty() && line[0] == '#') ++outline.headings[static_cast<int>(line.find(' '))];
    for (std::size_t at = 0; (at = line.find('`', at)) != std::string::npos;) {
      const std::size_t run = line.find_first_not_of('`', at) - at;
      const std::string fence(run, '`');
      const std::size_t end = line.find(fence, at + run);
      if (end == std::string::npos) break;
      outline.codeSpans.insert(line.substr(at + run, end - at - run));
      at = end + run;
    }
  }
  return outline;
}

TEST(Guides, ShowTheSameCodeAndSections) {
  ASSERT_FALSE(EnglishGuide().empty()) << "docs/guide.md is missing";
  ASSERT_FALSE(JapaneseGuide().empty()) << "docs/guide-ja.md is missing";
  const Outline english = OutlineOf(EnglishGuide());
  const Outline japanese = OutlineOf(JapaneseGuide());
  for (const std::string& span : english.codeSpans) {
    EXPECT_TRUE(japanese.codeSpans.count(span)) << "only in docs/guide.md: `" << span << "`";
  }
  for (const std::string& span : japanese.codeSpans) {
    EXPECT_TRUE(english.codeSpans.count(span)) << "only in docs/guide-ja.md: `" << span << "`";
  }
  EXPECT_EQ(english.codeBlocks, japanese.codeBlocks);
  EXPECT_EQ(english.headings, japanese.headings);
}

TEST(Guides, AreLinkedBeforeTheReadmesFirstSection) {
  const std::string readme = Read("README.md");
  const std::size_t firstSection = readme.find("\n## ");
  ASSERT_NE(firstSection, std::string::npos);
  const std::string top = readme.substr(0, firstSection);
  EXPECT_NE(top.find("(docs/guide.md)"), std::string::npos);
  EXPECT_NE(top.find("(docs/guide-ja.md)"), std::string::npos);
}

}  // namespace
}  // namespace telvaro::docs
