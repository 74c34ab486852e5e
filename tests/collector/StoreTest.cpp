#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "collector/Record.h"
#include "collector/StateFile.h"
#include "runtime/Texts.h"
#include "tests/collector/StoreRig.h"
#include "tests/support/RowName.h"

namespace telvaro::collector {
namespace {

namespace fs = std::filesystem;
using testing_store::StoreRig;
using testing_store::TimeOf;
using testing_support::TempDir;
using Seqs = std::vector<std::uint64_t>;

Seqs BacklogSeqs(const Store& store, std::size_t module) {
  Seqs seqs;
  for (const Store::Waiting& w : store.Backlog(module)) seqs.push_back(w.seq);
  return seqs;
}

std::vector<fs::path> Segments(const std::string& folder) {
  std::vector<fs::path> files;
  for (const auto& entry : fs::directory_iterator(folder)) {
    if (entry.path().extension() == ".journal") files.push_back(entry.path());
  }
  std::sort(files.begin(), files.end());
  return files;
}

std::uint64_t JournalBytes(const std::string& folder) {
  std::uint64_t total = 0;
  for (const fs::path& file : Segments(folder)) total += fs::file_size(file);
  return total;
}

bool Said(const std::vector<std::string>& lines, const std::string& line) {
  return std::find(lines.begin(), lines.end(), line) != lines.end();
}

std::string Lines(const std::vector<std::string>& lines) {
  std::string all;
  for (const std::string& line : lines) all += line + "\n";
  return all;
}

TEST(StoreTest, AfterAnOrderlyStopSeqsGoOnAndTheUnacknowledgedWaitInOrder) {
  StoreRig rig;
  rig.Open();
  EXPECT_EQ(rig.Take(0, 5), (Seqs{1, 2, 3, 4, 5}));
  EXPECT_EQ(rig.Take(1, 2), (Seqs{1, 2}));
  rig.Running().Resolve(0, 2, 0);
  rig.Stop();
  Store& store = rig.Open();
  EXPECT_EQ(rig.startLines_, std::vector<std::string>{});
  EXPECT_EQ(BacklogSeqs(store, 0), (Seqs{3, 4, 5}));
  EXPECT_EQ(BacklogSeqs(store, 1), (Seqs{1, 2}));
  EXPECT_EQ(rig.Take(0, 1), Seqs{6});
}

// An orderly stop asks the store to catch up before it counts what is left to deliver: the
// answer must come after every reading handed over before it.
TEST(StoreTest, CatchingUpIsToldOnlyAfterEveryReadingHandedOverBeforeIt) {
  StoreRig rig;
  rig.Open();
  for (int i = 0; i < 50; ++i) {
    rig.Running().Take(0, TimeOf(i), {rig.values_, 3, 3, {}, 1000},
                       rig.LogFolder() + "/a/2026-12-17 14-35-00.csv");
  }
  rig.Running().CatchUp();
  rig.WaitFor([&] { return !rig.caughtUp_.empty(); });
  EXPECT_EQ(rig.caughtUp_.front(), 50u);
}

TEST(StoreTest, AModuleAddedAndRetiredWhileRunningKeepsItsSeqsAndItsBacklog) {
  StoreRig rig;
  rig.Open();
  EXPECT_EQ(rig.Running().Add("a"), 0u) << "a configured module keeps its index";
  const std::size_t c = rig.Running().Add("c");
  EXPECT_EQ(c, 2u);
  rig.modules_.push_back("c");
  EXPECT_EQ(rig.Take(c, 1), (Seqs{1}));
  rig.Running().Resolve(c, 1, 0);
  // Retired right behind two readings, which the store may take in one batch with it.
  for (int i = 0; i < 2; ++i) {
    rig.Running().Take(c, TimeOf(40 + i), {rig.values_, 3, 3, {}, 1000},
                       rig.LogFolder() + "/c/2026-12-17 14-35-00.csv");
  }
  rig.Running().Retire(c);
  rig.WaitFor([&] { return !rig.retired_.empty() && rig.journalled_[c].size() == 3; });
  EXPECT_TRUE(fs::exists(rig.LogFolder() + "/c/2026-12-17 14-35-00.csv"));
  ASSERT_EQ(rig.retired_.size(), 1u);
  EXPECT_EQ(rig.retired_[0], (std::pair<std::size_t, std::size_t>{c, 3}))
      << "every reading taken before the retirement is told before it";
  // Back in the config: the same unit, its seq going on.
  EXPECT_EQ(rig.Running().Add("c"), c);
  EXPECT_EQ(rig.Take(c, 1), Seqs{4});
  rig.Stop();

  rig.Open();
  EXPECT_EQ(rig.startLines_, std::vector<std::string>{});
  EXPECT_EQ(BacklogSeqs(rig.Running(), 2), (Seqs{2, 3, 4})) << "its journal waits for delivery";
  EXPECT_EQ(rig.Take(2, 1), Seqs{5});
}

TEST(StoreTest, AKilledRunLeavesEveryReadingAndTheNextRunSkipsPastItsReservedSeqs) {
  StoreRig rig;
  rig.Open();
  rig.Take(0, 3);
  const std::string killed = rig.Killed();
  rig.Stop();
  Store& store = rig.Open(killed);
  EXPECT_TRUE(
      Said(rig.startLines_, Text(TextId::kCollectorSeqJump, {std::to_string(Store::kReserve)})))
      << Lines(rig.startLines_);
  EXPECT_EQ(BacklogSeqs(store, 0), (Seqs{1, 2, 3}));
  const std::uint64_t next = rig.Take(0, 1).front();
  EXPECT_GT(next, 3u);
  EXPECT_LE(next, 3 + Store::kReserve);
}

TEST(StoreTest, AFreshReadingComesWithItsPayloadAndReadsBackTheSame) {
  StoreRig rig;
  rig.Open();
  rig.Take(0, 2);
  const StoreOutcome& second = rig.journalled_[0][1];
  const ValueArray values{1};
  EXPECT_EQ(second.payload,
            ValuesPayload(2, TimeOf(1), {values, 3, 3, {DeviceKinds[9].deviceCode, 100}, 1000}));
  EXPECT_EQ(rig.ReadBack(0, 2, second.at), second.payload);
  // A place that holds another reading is not taken for this one.
  EXPECT_EQ(rig.ReadBack(0, 1, second.at), std::nullopt);
}

TEST(StoreTest, AJournalCutShortWhileRunningPublishesNoneOfWhatWasLostAndKeepsTheRest) {
  StoreRig rig;
  rig.Open();
  rig.Take(0, 3);
  const std::vector<StoreOutcome> before = rig.journalled_[0];
  const fs::path segment = Segments(rig.StateFolder()).back();
  fs::resize_file(segment, 0);
  rig.Take(0, 2);
  for (const StoreOutcome& lost : before) {
    EXPECT_EQ(rig.ReadBack(0, lost.seq, lost.at), std::nullopt) << lost.seq;
  }
  EXPECT_TRUE(Said(rig.said_, Text(TextId::kCollectorRecordDamaged,
                                   {segment.string(), std::to_string(before[0].at.offset)})))
      << Lines(rig.said_);
  const StoreOutcome& after = rig.journalled_[0].back();
  EXPECT_EQ(rig.ReadBack(0, after.seq, after.at), after.payload);
  // The bytes the cut left as zeros are one damaged stretch, told once, at the next start.
  const std::string killed = rig.Killed();
  rig.Stop();
  Store& store = rig.Open(killed);
  EXPECT_EQ(BacklogSeqs(store, 0), (Seqs{4, 5}));
  EXPECT_EQ(std::count_if(rig.startLines_.begin(), rig.startLines_.end(),
                          [](const std::string& line) {
                            return line.find("a damaged record") != std::string::npos;
                          }),
            1)
      << Lines(rig.startLines_);
}

TEST(StoreTest, AReadingTheJournalCannotTakeIsNeitherPublishedNorItsSeqUsedAgain) {
  StoreRig rig;
  rig.Open();
  rig.Take(0, 20);
  const fs::path segment = Segments(rig.StateFolder()).back();
  // The journal's segment may grow no more; the CSV file, far smaller, still may.
  std::signal(SIGXFSZ, SIG_IGN);
  rlimit old{};
  getrlimit(RLIMIT_FSIZE, &old);
  rlimit small = old;
  small.rlim_cur = fs::file_size(segment) + 64;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  const std::size_t before = rig.journalled_[0].size();
  for (int i = 0; i < 5; ++i) {
    rig.Running().Take(0, TimeOf(30), {rig.values_, 3, 3, {}, 1000},
                       rig.LogFolder() + "/a/2026-12-17 14-35-00.csv");
  }
  const std::string csvPath = rig.LogFolder() + "/a/2026-12-17 14-35-00.csv";
  const auto csvLines = [&] {
    const std::string csv = TempDir::Read(csvPath);
    return std::count(csv.begin(), csv.end(), '\n');
  };
  // The CSV lines go first and the records after them: the limit stays until the store has
  // said that the journal could not take them.
  rig.WaitFor([&] { return csvLines() == 25 && !rig.said_.empty(); });
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &old), 0);
  const std::uint64_t next = rig.Take(0, 1).front();
  EXPECT_EQ(rig.journalled_[0].size(), before + 1) << "only the reading after the fault";
  EXPECT_GT(next, 21u) << "the seqs of the readings lost are skipped";
  EXPECT_EQ(rig.said_.front().rfind("cannot write the journal " + segment.string() + ": ", 0), 0u)
      << Lines(rig.said_);
  // Said after the record is written: it may come with the next news.
  rig.WaitFor(
      [&] { return Said(rig.said_, Text(TextId::kCollectorJournalWritable, {segment.string()})); });
  EXPECT_EQ(csvLines(), 26) << "every reading is in the CSV";
  const std::string killed = rig.Killed();
  rig.Stop();
  rig.Open(killed);
  EXPECT_GT(rig.Take(0, 1).front(), next);
}

TEST(StoreTest, TheJournalStaysWithinTheQueueLimitAndOneSegmentAndCountsWhatItDrops) {
  StoreRig rig({"a", "b"}, 1 << 20);
  rig.Open();
  const std::uint64_t segment = rig.Running().SegmentBytes();
  std::uint64_t most = 0;
  for (int round = 0; round < 30; ++round) {
    rig.Take(round % 2, 20, 960);
    most = std::max(most, JournalBytes(rig.StateFolder()));
  }
  EXPECT_LE(most, (1u << 20) + segment);
  ASSERT_FALSE(rig.dropped_.empty());
  // Told once per module in this passing, with the count.
  std::uint64_t droppedA = 0;
  for (const StoreOutcome& d : rig.dropped_) {
    if (d.module == 0) droppedA = d.dropped;
  }
  EXPECT_GT(droppedA, 0u);
  EXPECT_EQ(std::count_if(rig.said_.begin(), rig.said_.end(),
                          [](const std::string& line) {
                            return line.rfind("a: queue limit reached, ", 0) == 0;
                          }),
            1)
      << Lines(rig.said_);
  rig.Stop();
  Store& store = rig.Open();
  EXPECT_EQ(store.Dropped(0), droppedA) << "the count survives a restart";
  // What is left begins after what was dropped.
  EXPECT_GT(BacklogSeqs(store, 0).front(), droppedA);
}

TEST(StoreTest, AStateFileThatCannotBeSavedWhileRunningIsToldOnceAndAgainWhenItIsSaved) {
  StoreRig rig;
  rig.Open();
  // Its new file's name taken by something the collector will not remove.
  const std::string state = rig.StateFolder() + "/" + kStateName;
  fs::create_directory(state + ".new");
  for (int round = 0; round < 3; ++round) {
    rig.Take(0, 1);
    rig.WaitFor([&] { return !rig.said_.empty(); });
  }
  const std::string cannot =
      Text(TextId::kCollectorCannotSaveState,
           {state, Text(TextId::kCollectorFileFault, {state + ".new", std::strerror(EEXIST)})});
  EXPECT_EQ(rig.said_, std::vector<std::string>{cannot});
  fs::remove(state + ".new");
  rig.Take(0, 1);
  rig.WaitFor([&] { return rig.said_.size() > 1; });
  EXPECT_EQ(rig.said_.back(), Text(TextId::kCollectorStateSaved, {state}));
  SavedState saved;
  std::string why;
  ASSERT_EQ(ReadState(rig.StateFolder(), saved, why), StateRead::kRead) << why;
  EXPECT_EQ(saved.modules["a"].next, 5u);
}

TEST(StoreTest, ASecondCollectorOnTheFolderIsRefused) {
  StoreRig rig;
  rig.Open();
  try {
    Store second(rig.StateFolder(), rig.LogFolder(), {"a"}, 1 << 20);
    ADD_FAILURE() << "a second store opened";
  } catch (const std::runtime_error& error) {
    EXPECT_EQ(std::string(error.what()),
              Text(TextId::kCollectorCannotUseState,
                   {rig.StateFolder(), rig.StateFolder() + ": " + std::strerror(EWOULDBLOCK)}));
  }
}

struct FolderRow {
  std::string name;
  bool logFolder;
  mode_t mode;
  uid_t owner;  // 0: left as it is
  TextId reason;
};

class FolderTest : public testing::TestWithParam<FolderRow> {};

TEST_P(FolderTest, AFolderOthersCanWriteToIsRefusedWithItsReason) {
  const FolderRow& row = GetParam();
  if (row.owner != 0 && geteuid() != 0) {
    GTEST_SKIP() << "giving a folder away needs root";
  }
  TempDir dir;
  const std::string state = dir.File("state"), logs = dir.File("logs");
  const std::string folder = row.logFolder ? logs : state;
  fs::create_directory(folder);
  ASSERT_EQ(chmod(folder.c_str(), row.mode), 0);
  if (row.owner != 0) {
    ASSERT_EQ(chown(folder.c_str(), row.owner, row.owner), 0);
  }
  // Root, who alone can give a folder away, is told why its files would harm the owner.
  const std::string expected =
      row.owner != 0
          ? Text(TextId::kCollectorRootOnForeignFolder, {folder, std::to_string(row.owner)})
          : Text(row.logFolder ? TextId::kCollectorCannotUseLogs : TextId::kCollectorCannotUseState,
                 {folder, Text(row.reason)});
  try {
    Store store(state, logs, {"a"}, 1 << 20);
    ADD_FAILURE() << "the folder was taken";
  } catch (const FolderError& error) {
    EXPECT_EQ(std::string(error.what()), expected);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Rows, FolderTest,
    testing::Values(
        FolderRow{"StateGroupWritable", false, 0770, 0, TextId::kCollectorFolderOpen},
        FolderRow{"StateOthersWritable", false, 0707, 0, TextId::kCollectorFolderOpen},
        FolderRow{"LogsGroupWritable", true, 0775, 0, TextId::kCollectorFolderOpen},
        FolderRow{"StateOfAnotherUser", false, 0700, 65534, TextId::kCollectorFolderOwner},
        FolderRow{"LogsOfAnotherUser", true, 0755, 65534, TextId::kCollectorFolderOwner}),
    testing_support::RowName());

}  // namespace
}  // namespace telvaro::collector
