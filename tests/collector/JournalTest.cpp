#include <gtest/gtest.h>
#include <sys/stat.h>
#include <zlib.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>

#include "collector/Record.h"
#include "collector/StateFile.h"
#include "runtime/Texts.h"
#include "tests/collector/StoreRig.h"
#include "tests/support/RowName.h"

namespace telvaro::collector {
namespace {

namespace fs = std::filesystem;
using testing_store::StoreRig;
using testing_support::PrintTo;
using testing_support::TempDir;
using Seqs = std::vector<std::uint64_t>;

constexpr std::string_view kPayload =
    R"({"seq": 7, "time": "2026-12-17T14:35:25.120+09:00", "head": "D100", "values": [1, -2]})";

// A line sealed with the right checksum, whatever it holds.
std::string Sealed(const std::string& body) {
  char crc[16];
  std::snprintf(
      crc, sizeof crc, "%08lx ",
      crc32(0, reinterpret_cast<const Bytef*>(body.data()), static_cast<uInt>(body.size())));
  return crc + body;
}

TEST(Record, ReadsBackWhatItWrote) {
  const std::string reading = ReadingRecord("press-1", 7, kPayload);
  ASSERT_EQ(reading.back(), '\n');
  const std::optional<Record> r =
      ParseRecord(std::string_view(reading).substr(0, reading.size() - 1));
  ASSERT_TRUE(r);
  EXPECT_EQ(r->kind, Record::Kind::kReading);
  EXPECT_EQ(r->module, "press-1");
  EXPECT_EQ(r->seq, 7u);
  EXPECT_EQ(r->payload, kPayload);
  // A person reads it: the checksum, then the payload as published.
  EXPECT_EQ(reading.substr(8), " r press-1 7 " + std::string(kPayload) + "\n");

  const std::string seqs = SeqsRecord("press-1", 8, 264);
  const std::optional<Record> s = ParseRecord(std::string_view(seqs).substr(0, seqs.size() - 1));
  ASSERT_TRUE(s);
  EXPECT_EQ(s->kind, Record::Kind::kSeqs);
  EXPECT_EQ(s->seq, 8u);
  EXPECT_EQ(s->reserved, 264u);
}

struct RefusedRow {
  std::string name;
  std::string line;
};

class RefusedRecord : public testing::TestWithParam<RefusedRow> {};

TEST_P(RefusedRecord, IsNeverTaken) {
  EXPECT_EQ(ParseRecord(GetParam().line), std::nullopt) << GetParam().line;
}

std::string Body(std::uint64_t seq, std::string_view payload = kPayload) {
  return "r press-1 " + std::to_string(seq) + " " + std::string(payload);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, RefusedRecord,
    testing::Values(
        RefusedRow{"ChecksumOfAnotherLine", Sealed(Body(7)).replace(0, 1, "f")},
        RefusedRow{"OneByteChanged",
                   [] {
                     std::string line = Sealed(Body(7));
                     line[line.size() - 4] = '9';
                     return line;
                   }()},
        RefusedRow{"NoChecksum", Body(7)}, RefusedRow{"PayloadOfAnotherSeq", Sealed(Body(8))},
        RefusedRow{"SeqZero", Sealed("r press-1 0 " + std::string(kPayload))},
        RefusedRow{
            "SeqOfTwoToThe64Less1",
            Sealed(Body(
                18446744073709551615u,
                R"({"seq": 18446744073709551615, "time": "2026-12-17T14:35:25.120+09:00", "head": "D100", "values": [1]})"))},
        RefusedRow{
            "SeqPastTwoToThe53",
            Sealed(Body(
                9007199254740992u,
                R"({"seq": 9007199254740992, "time": "2026-12-17T14:35:25.120+09:00", "head": "D100", "values": [1]})"))},
        RefusedRow{"NulBytes", std::string(131, '\0')},
        RefusedRow{"NotAPayload",
                   Sealed(Body(7, R"({"seq": 7, "time": "x", "head": "D100", "values": [1]})"))},
        RefusedRow{
            "ValueOutOfRange",
            Sealed(Body(
                7,
                R"({"seq": 7, "time": "2026-12-17T14:35:25.120+09:00", "head": "D100", "values": [40000]})"))},
        RefusedRow{"TrailingBytes", Sealed(Body(7) + " ")},
        RefusedRow{"BadModuleName", Sealed("r pre/ss 7 " + std::string(kPayload))},
        RefusedRow{"ReservedBelowNext", Sealed("s press-1 10 9")},
        RefusedRow{"UnknownKind", Sealed("x press-1 7 8")}),
    testing_support::RowName());

// What a run leaves: module a took 1..4 (1 acknowledged), b took 1..2, then an orderly stop.
// Each row damages the folder, and the next start must say so, keep every reading it can
// vouch for, and never use a seq again.
struct DamageRow {
  std::string name;
  // Damages the state folder; the line the start must say.
  std::function<std::string(const std::string& folder)> damage;
  Seqs backlogA;
  std::function<void(const std::string& folder)> after = {};
};

// The byte offset of module a's reading `seq` in the folder's one segment, and the segment.
std::pair<fs::path, std::size_t> PlaceOf(const std::string& folder, std::uint64_t seq) {
  std::vector<fs::path> segments;
  for (const auto& e : fs::directory_iterator(folder)) {
    if (e.path().extension() == ".journal") segments.push_back(e.path());
  }
  std::sort(segments.begin(), segments.end());
  const std::string text = TempDir::Read(segments.back().string());
  const std::size_t at = text.find(" r a " + std::to_string(seq) + " ");
  return {segments.back(), at == std::string::npos ? at : at - 8};
}

void Insert(const fs::path& file, std::size_t at, const std::string& text) {
  std::string all = TempDir::Read(file.string());
  all.insert(at, text);
  TempDir::Write(file.string(), all);
}

std::string StatePath(const std::string& folder) {
  return folder + "/" + kStateName;
}

const std::string kOutside = "/tmp/telvaro-journal-test-outside";

class JournalDamage : public testing::TestWithParam<DamageRow> {};

TEST_P(JournalDamage, IsToldAndNothingIsLostOrUsedTwice) {
  const DamageRow& row = GetParam();
  StoreRig rig;
  rig.Open();
  ASSERT_EQ(rig.Take(0, 4), (Seqs{1, 2, 3, 4}));
  rig.Take(1, 2);
  rig.Running().Resolve(0, 1, 0);
  rig.Stop();
  const std::string expected = row.damage(rig.StateFolder());

  Store& store = rig.Open();
  if (expected.empty()) {
    EXPECT_EQ(rig.startLines_, std::vector<std::string>{});
  } else {
    EXPECT_TRUE(std::find(rig.startLines_.begin(), rig.startLines_.end(), expected) !=
                rig.startLines_.end())
        << "wanted: " << expected << "\ngot:\n"
        << [&] {
             std::string all;
             for (const std::string& l : rig.startLines_) all += l + "\n";
             return all;
           }();
  }
  Seqs backlog;
  for (const Store::Waiting& w : store.Backlog(0)) backlog.push_back(w.seq);
  EXPECT_EQ(backlog, row.backlogA);
  // Each reading kept reads back whole, as the one taken then.
  for (const Store::Waiting& w : store.Backlog(0)) {
    const std::optional<std::string> payload = rig.ReadBack(0, w.seq, w.at);
    ASSERT_TRUE(payload) << w.seq;
    EXPECT_TRUE(IsValuesPayload(*payload, w.seq)) << *payload;
    EXPECT_TRUE(payload->ends_with("\"values\": [" + std::to_string(w.seq - 1) + ", 0, 0]}"))
        << *payload;
  }
  EXPECT_GT(rig.Take(0, 1).front(), 4u);
  EXPECT_GT(rig.Take(1, 1).front(), 2u);
  rig.Stop();
  if (row.after) row.after(rig.StateFolder());
}

INSTANTIATE_TEST_SUITE_P(
    Rows, JournalDamage,
    testing::Values(
        DamageRow{"None", [](const std::string&) { return std::string(); }, {2, 3, 4}},
        DamageRow{"StateDeleted",
                  [](const std::string& folder) {
                    fs::remove(StatePath(folder));
                    return Text(TextId::kCollectorStateMissing, {StatePath(folder)});
                  },
                  {1, 2, 3, 4}},
        DamageRow{"StateGarbage",
                  [](const std::string& folder) {
                    TempDir::Write(StatePath(folder), "acked ##\n\x01\x02");
                    return Text(TextId::kCollectorStateUnusable,
                                {StatePath(folder), Text(TextId::kCollectorStateBadLine, {"1"})});
                  },
                  {1, 2, 3, 4}},
        DamageRow{"StateAckedBeyondTheJournal",
                  [](const std::string& folder) {
                    std::string state = TempDir::Read(StatePath(folder));
                    const std::size_t at = state.find("module a acked 1 ");
                    state.replace(at, 17, "module a acked 5000 ");
                    const std::size_t next = state.find(" next ", at);
                    state.replace(next, state.find('\n', next) - next, " next 5001");
                    TempDir::Write(StatePath(folder), state);
                    return Text(TextId::kCollectorAckedBeyond, {"a", "5000", "4"});
                  },
                  {1, 2, 3, 4}},
        DamageRow{"StateUnreadable",
                  [](const std::string& folder) {
                    fs::remove(StatePath(folder));
                    fs::create_directory(StatePath(folder));
                    return Text(TextId::kCollectorStateUnusable,
                                {StatePath(folder), Text(TextId::kConfigNotRegularFile)});
                  },
                  {1, 2, 3, 4},
                  [](const std::string& folder) { fs::remove(StatePath(folder)); }},
        DamageRow{"StateALink",
                  [](const std::string& folder) {
                    TempDir::Write(kOutside, "not the collector's\n");
                    fs::remove(StatePath(folder));
                    fs::create_symlink(kOutside, StatePath(folder));
                    return Text(TextId::kCollectorStateUnusable,
                                {StatePath(folder), std::strerror(ELOOP)});
                  },
                  {1, 2, 3, 4},
                  [](const std::string& folder) {
                    EXPECT_EQ(TempDir::Read(kOutside), "not the collector's\n");
                    EXPECT_FALSE(fs::is_symlink(StatePath(folder)));
                    fs::remove(kOutside);
                  }},
        DamageRow{
            "BadChecksumInTheMiddle",
            [](const std::string& folder) {
              const auto [file, at] = PlaceOf(folder, 3);
              std::string all = TempDir::Read(file.string());
              all[at + 20] ^= 1;
              TempDir::Write(file.string(), all);
              return Text(TextId::kCollectorRecordDamaged, {file.string(), std::to_string(at)});
            },
            {2, 4}},
        DamageRow{"TornLastRecord",
                  [](const std::string& folder) {
                    const auto [file, at] = PlaceOf(folder, 1);
                    const std::size_t end = fs::file_size(file);
                    std::ofstream(file, std::ios::app) << "1c291ca3 r a 5 {\"seq\": 5, \"ti";
                    return Text(TextId::kCollectorRecordTorn, {file.string(), std::to_string(end)});
                  },
                  {2, 3, 4}},
        DamageRow{
            "ForgedByHand",
            [](const std::string& folder) {
              const auto [file, at] = PlaceOf(folder, 3);
              Insert(file, at, "00000000 r a 3 " + std::string(kPayload) + "\n");
              return Text(TextId::kCollectorRecordDamaged, {file.string(), std::to_string(at)});
            },
            {2, 3, 4}},
        DamageRow{
            "ForgedWithItsChecksumAndASeqAhead",
            [](const std::string& folder) {
              const auto [file, at] = PlaceOf(folder, 3);
              const std::string payload =
                  R"({"seq": 1000000, "time": "2026-12-17T14:35:25.120+09:00", "head": "D100", "values": [1]})";
              Insert(file, at, Sealed("r a 1000000 " + payload) + "\n");
              return Text(TextId::kCollectorRecordRefused,
                          {file.string(), std::to_string(at), "a", "1000000"});
            },
            {2, 3, 4}},
        DamageRow{
            "SeqOfTwoToThe64Less1",
            [](const std::string& folder) {
              const auto [file, at] = PlaceOf(folder, 1);
              const std::size_t end = fs::file_size(file);
              const std::string payload =
                  R"({"seq": 18446744073709551615, "time": "2026-12-17T14:35:25.120+09:00", "head": "D100", "values": [1]})";
              std::ofstream(file, std::ios::app)
                  << Sealed("r a 18446744073709551615 " + payload) << "\n";
              return Text(TextId::kCollectorRecordDamaged, {file.string(), std::to_string(end)});
            },
            {2, 3, 4}},
        DamageRow{"SegmentALink",
                  [](const std::string& folder) {
                    const auto [file, at] = PlaceOf(folder, 1);
                    fs::copy_file(file, kOutside, fs::copy_options::overwrite_existing);
                    fs::remove(file);
                    fs::create_symlink(kOutside, file);
                    return Text(TextId::kCollectorFileFault, {file.string(), std::strerror(ELOOP)});
                  },
                  {},
                  [](const std::string&) {
                    // The link's target is read and written by no one.
                    EXPECT_NE(TempDir::Read(kOutside).find(" r a 4 "), std::string::npos);
                    fs::remove(kOutside);
                  }}),
    testing_support::RowName());

}  // namespace
}  // namespace telvaro::collector
