#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>

#include "collector/Journal.h"
#include "collector/Payload.h"
#include "tests/support/TempDir.h"

namespace telvaro::collector {
namespace {

using testing_support::TempDir;

// A payload of about `size` bytes for reading `seq`, as the journal holds them.
std::string PayloadFor(std::uint64_t seq, std::size_t size = 40) {
  std::string payload = "{\"seq\": " + std::to_string(seq) + ", \"values\": [";
  while (payload.size() + 2 < size) payload += "1, ";
  return payload + "1]}";
}

class JournalTest : public testing::Test {
 protected:
  std::unique_ptr<Journal> Open(const std::string& boot = "boot-a") {
    return std::make_unique<Journal>(dir_.Path().string(), "m1", boot);
  }

  // Takes and appends `count` readings; their seqs.
  std::vector<std::uint64_t> Add(Journal& journal, int count, std::size_t size = 40) {
    std::vector<std::uint64_t> seqs;
    for (int i = 0; i < count; ++i) {
      const std::uint64_t seq = journal.TakeSeq();
      written_[seq] = PayloadFor(seq, size);
      EXPECT_EQ(journal.Append(seq, written_[seq]), "");
      seqs.push_back(seq);
    }
    return seqs;
  }

  // What would be sent now, in order, with each payload checked against its seq.
  std::vector<std::uint64_t> ToSend(Journal& journal) {
    std::vector<std::uint64_t> seqs;
    journal.ResendAll();
    while (const Journal::Entry* entry = journal.NextToSend()) {
      std::string payload;
      EXPECT_TRUE(journal.Read(*entry, payload));
      EXPECT_EQ(payload, written_[entry->seq]);
      seqs.push_back(entry->seq);
      journal.MarkSent();
    }
    journal.ResendAll();
    return seqs;
  }

  std::string JournalFile() const { return dir_.File("m1.journal"); }
  std::uintmax_t JournalSize() const { return std::filesystem::file_size(JournalFile()); }

  TempDir dir_;
  std::map<std::uint64_t, std::string> written_;
};

using Seqs = std::vector<std::uint64_t>;

TEST_F(JournalTest, SeqStartsAtOneForAModuleNeverSeen) {
  auto journal = Open();
  EXPECT_EQ(journal->TakeSeq(), 1u);
  EXPECT_EQ(journal->TakeSeq(), 2u);
}

TEST_F(JournalTest, ResendsTheUnacknowledgedInOrderAfterAKill) {
  {
    auto journal = Open();
    Add(*journal, 5);
    EXPECT_TRUE(journal->Acknowledge(1));
    EXPECT_TRUE(journal->Acknowledge(2));
    journal->SaveState();
    // Gone without Close, as a SIGKILL leaves it.
  }
  auto journal = Open();
  EXPECT_EQ(ToSend(*journal), (Seqs{3, 4, 5}));
  EXPECT_EQ(journal->TakeSeq(), 6u);
}

TEST_F(JournalTest, SeqGoesOnAfterAnOrderlyStop) {
  {
    auto journal = Open();
    Add(*journal, 3);
    for (std::uint64_t seq : {1, 2, 3}) journal->Acknowledge(seq);
    journal->Close();
  }
  auto journal = Open();
  EXPECT_EQ(ToSend(*journal), Seqs{});
  EXPECT_EQ(journal->TakeSeq(), 4u);
}

TEST_F(JournalTest, OnlyAContiguousPrefixCountsAsAcknowledged) {
  auto journal = Open();
  Add(*journal, 4);
  EXPECT_TRUE(journal->Acknowledge(2));
  EXPECT_TRUE(journal->Acknowledge(3));
  EXPECT_EQ(journal->Acked(), 0u);
  EXPECT_EQ(ToSend(*journal), (Seqs{1, 4}));
  EXPECT_TRUE(journal->Acknowledge(1));
  EXPECT_EQ(journal->Acked(), 3u);
  EXPECT_EQ(ToSend(*journal), Seqs{4});
  // A repeat acknowledgement, or one for a reading no longer waiting, changes nothing.
  EXPECT_FALSE(journal->Acknowledge(2));
  EXPECT_FALSE(journal->Acknowledge(99));
}

TEST_F(JournalTest, AnAcknowledgementAheadOfTheStateIsResentNotLost) {
  {
    auto journal = Open();
    Add(*journal, 3);
    journal->Acknowledge(2);  // 1 still outstanding: the saved point stays before it
    journal->SaveState();
  }
  auto journal = Open();
  EXPECT_EQ(ToSend(*journal), (Seqs{1, 2, 3}));
}

TEST_F(JournalTest, CompactsOnceTheAcknowledgedPartGrows) {
  auto journal = Open();
  constexpr std::size_t kSize = 1000;
  const int count = static_cast<int>(Journal::kCompactBytes / kSize) + 20;
  const Seqs seqs = Add(*journal, count, kSize);
  const std::uintmax_t full = JournalSize();
  // All but the last ten acknowledged: the file is cut down to about those ten.
  for (std::size_t i = 0; i + 10 < seqs.size(); ++i) journal->Acknowledge(seqs[i]);
  EXPECT_LT(JournalSize(), full / 2);
  EXPECT_GE(JournalSize(), 10 * (kSize + 1));
  EXPECT_EQ(ToSend(*journal), Seqs(seqs.end() - 10, seqs.end()));
  // and they are the ones a restart sends again.
  journal->SaveState();
  journal.reset();
  journal = Open();
  EXPECT_EQ(ToSend(*journal), Seqs(seqs.end() - 10, seqs.end()));
  EXPECT_EQ(journal->TakeSeq(), seqs.back() + 1);
}

TEST_F(JournalTest, AnEmptiedJournalStillKnowsTheNextSeqAfterAKill) {
  Seqs seqs;
  {
    auto journal = Open();
    seqs = Add(*journal, static_cast<int>(Journal::kCompactBytes / 1000) + 5, 1000);
    // The first acknowledged last: the whole file is delivered at once and emptied.
    for (std::size_t i = 1; i < seqs.size(); ++i) journal->Acknowledge(seqs[i]);
    EXPECT_GT(JournalSize(), static_cast<std::uintmax_t>(Journal::kCompactBytes));
    journal->Acknowledge(seqs[0]);
    EXPECT_EQ(JournalSize(), 0u);
  }
  auto journal = Open();
  EXPECT_EQ(ToSend(*journal), Seqs{});
  EXPECT_EQ(journal->TakeSeq(), seqs.back() + 1);
}

TEST_F(JournalTest, DropsTheOldestAndCountsThemAcrossRestarts) {
  {
    auto journal = Open();
    Add(*journal, 5);
    const std::uint64_t before = journal->PendingBytes();
    EXPECT_TRUE(journal->DropOldest());
    EXPECT_TRUE(journal->DropOldest());
    EXPECT_LT(journal->PendingBytes(), before);
    EXPECT_EQ(journal->Dropped(), 2u);
    EXPECT_EQ(ToSend(*journal), (Seqs{3, 4, 5}));
    journal->SaveState();
  }
  auto journal = Open();
  EXPECT_EQ(journal->Dropped(), 2u);
  EXPECT_EQ(ToSend(*journal), (Seqs{3, 4, 5}));
}

TEST_F(JournalTest, ADroppedReadingStillInFlightIsNotAcknowledgedTwice) {
  auto journal = Open();
  Add(*journal, 2);
  journal->NextToSend();
  journal->MarkSent();
  EXPECT_TRUE(journal->DropOldest());
  EXPECT_FALSE(journal->Acknowledge(1));
  EXPECT_EQ(journal->PendingCount(), 1u);
}

TEST_F(JournalTest, ATornLastLineIsCutOffAndTheNextLineStartsClean) {
  {
    auto journal = Open();
    Add(*journal, 3);
  }
  {
    std::ofstream torn(JournalFile(), std::ios::app | std::ios::binary);
    torn << R"({"seq": 4, "time": "2026-12-17T14:3)";
  }
  {
    auto journal = Open();
    EXPECT_EQ(ToSend(*journal), (Seqs{1, 2, 3}));
    // Seq 4 never went out whole: it is used again, by the reading that takes it now.
    EXPECT_EQ(journal->TakeSeq(), 4u);
    written_[4] = PayloadFor(4);
    EXPECT_EQ(journal->Append(4, written_[4]), "");
  }
  auto journal = Open();
  EXPECT_EQ(ToSend(*journal), (Seqs{1, 2, 3, 4}));
}

TEST_F(JournalTest, APowerCutNeverMakesASeqServeTwice) {
  {
    auto journal = Open("boot-a");
    Add(*journal, 3);
  }
  // The last line never reached the disk.
  std::filesystem::resize_file(JournalFile(), JournalSize() - PayloadFor(3).size() - 1);
  auto journal = Open("boot-b");
  EXPECT_EQ(ToSend(*journal), (Seqs{1, 2}));
  EXPECT_GT(journal->TakeSeq(), 3u);
}

TEST_F(JournalTest, IsHeldByOneCollectorAtATime) {
  auto journal = Open();
  try {
    Open();
    ADD_FAILURE() << "a second journal opened";
  } catch (const JournalError& error) {
    EXPECT_EQ(std::string(error.what()), JournalFile() + ": " + std::strerror(EWOULDBLOCK));
  }
}

TEST_F(JournalTest, IsTextAPersonCanRead) {
  auto journal = Open();
  Add(*journal, 2);
  journal->Acknowledge(1);
  journal->SaveState();
  EXPECT_EQ(TempDir::Read(JournalFile()), PayloadFor(1) + "\n" + PayloadFor(2) + "\n");
  const std::string state = TempDir::Read(dir_.File("m1.state"));
  EXPECT_NE(state.find("acked 1\n"), std::string::npos) << state;
  EXPECT_NE(state.find("dropped 0\n"), std::string::npos) << state;
}

}  // namespace
}  // namespace telvaro::collector
