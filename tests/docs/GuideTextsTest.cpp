#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <ostream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "ShownTexts.h"

namespace telvaro::docs {

// Keeps a failing row readable: where the text is shown and its pieces.
void PrintTo(const ShownText& text, std::ostream* out) {
  *out << text.where << " \"";
  for (std::size_t i = 0; i < text.pieces.size(); ++i) *out << (i ? "…" : "") << text.pieces[i];
  *out << '"';
}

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

using Pieces = std::vector<std::vector<std::string>>;

Pieces PiecesOf(const std::vector<ShownText>& texts) {
  Pieces pieces;
  for (const ShownText& text : texts) pieces.push_back(text.pieces);
  return pieces;
}

// --- What the scanner takes from a source -----------------------------------

struct ScanRow {
  std::string name;
  std::string source;
  Pieces expected;
};
void PrintTo(const ScanRow& row, std::ostream* out) {
  *out << row.name;
}

class ScanSourceTest : public testing::TestWithParam<ScanRow> {};

TEST_P(ScanSourceTest, FindsTheTextsAsShown) {
  EXPECT_EQ(PiecesOf(ScanSource("x.cpp", GetParam().source)), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, ScanSourceTest,
    testing::Values(
        ScanRow{"StatusLiteral",
                "view_.SetStatusText(\"UDP-Unresponced. Retrying.\");",
                {{"UDP-Unresponced. Retrying."}}},
        ScanRow{"ClearingTheStatusIsNoText", "view_.SetStatusText(\"\");", {}},
        ScanRow{"NumberBetweenPieces",
                "SetStatusText(\"Unexpected \" + std::to_string(n) +\n    \"Bytes. Abandond.\");",
                {{"Unexpected ", "Bytes. Abandond."}}},
        ScanRow{"ReplyErrorAroundACode",
                "return ReplyOutcome::Error(std::string(\"Error: \") + code + \"H See it.\");",
                {{"Error: ", "H See it."}}},
        ScanRow{"AdjacentLiteralsJoin", "SetStatusText(\"one \" \"line\");", {{"one line"}}},
        ScanRow{"ThrownTextGetsTheBoxPeriod",
                "if (!a) throw ESockError(\"Host Lookup Canceled\");",
                {{"Host Lookup Canceled."}}},
        ScanRow{"JapaneseTextGetsTheBoxPeriod",
                "throw std::runtime_error(\"タイマーを取得できません\");",
                {{"タイマーを取得できません."}}},
        ScanRow{"NoBoxPeriodAfterAPeriodOrWhatSortsBefore",
                "throw E(\"Done.\"); ShowError(QStringLiteral(\"a (b)\"));",
                {{"Done."}, {"a (b)"}}},
        ScanRow{"StatusFieldSetDirectly", "Edit2->setText(QStringLiteral(\"x\"));", {{"x"}}},
        ScanRow{
            "StatusTextsGetNoPeriod", "SetStatusText(\"UDP-InvalidHost\");", {{"UDP-InvalidHost"}}},
        ScanRow{"PrintfPlaceholderSplitsAndItsArgumentsEndNothing",
                "throw EFileError(Substitute(\"ファイル %s を作成できません\", fileName_));",
                {{"ファイル ", " を作成できません."}}},
        ScanRow{
            "QtPlaceholder",
            "app->ShowErrorNow(\n    QStringLiteral(\"ファイル %1 に書き込めません\").arg(path));",
            {{"ファイル ", " に書き込めません."}}},
        ScanRow{"TextEndingInDataHasNoPeriod",
                "throw ESockError(\"Cannot bind: \" + socket_.errorString().toStdString());",
                {{"Cannot bind: "}}},
        ScanRow{"NamedConstant",
                "constexpr const char* kNoReply = \"No reply\";\nview.SetStatusText(kNoReply);",
                {{"No reply"}}},
        ScanRow{"RawAndEscapedLiterals",
                "SetStatusText(R\"(a \"b\")\"); SetStatusText(\"c\\x41\\\"d\");",
                {{"a \"b\""}, {"cA\"d"}}},
        ScanRow{"EachBoxArgumentIsItsOwnText",
                "QMessageBox::warning(this, QStringLiteral(\"Telvaro\"), tr(\"保存できません\"));",
                {{"Telvaro"}, {"保存できません"}}},
        ScanRow{"CommentsDirectivesAndOtherCallsShowNothing",
                "// SetStatusText(\"old\");\n/* throw X(\"gone\"); */\n#include \"x.h\"\n"
                "Log(\"SetStatusText\"); SetStatus(\"x\"); char q = '\"';",
                {}},
        ScanRow{"DeclarationsAndRethrowShowNothing",
                "void ShowError(const QString& message);\n"
                "static ReplyOutcome Error(std::string text);\ncatch (...) { throw; }",
                {}}),
    [](const testing::TestParamInfo<ScanRow>& row) { return row.param.name; });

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
  const ShownText text{GetParam().pieces, "x.cpp:1", "x"};
  EXPECT_EQ(Documents(GetParam().document, text), GetParam().documented);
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
  EXPECT_TRUE(Documents(EnglishGuide(), GetParam())) << "docs/guide.md lacks it";
  EXPECT_TRUE(Documents(JapaneseGuide(), GetParam())) << "docs/guide-ja.md lacks it";
}

INSTANTIATE_TEST_SUITE_P(Program, ProgramTextTest, testing::ValuesIn(ScanProgram(kRoot)),
                         [](const testing::TestParamInfo<ShownText>& row) {
                           return row.param.name;
                         });

// A scanner that lost its way would find nothing and pass the rows above vacuously.
TEST(ProgramScan, FindsTextsInEveryLayer) {
  std::set<std::string> layers;
  for (const ShownText& text : ScanProgram(kRoot)) {
    layers.insert(text.where.substr(0, text.where.find('/')));
  }
  EXPECT_EQ(layers, (std::set<std::string>{"core", "qt"}));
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
