#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>

#include "collector/Delivery.h"
#include "collector/Payload.h"
#include "core/DeviceKinds.h"

namespace telvaro::collector {
namespace {

// The seq a values payload opens with.
std::uint64_t SeqOf(const std::string& payload) {
  return std::stoull(payload.substr(std::string_view(R"({"seq": )").size()));
}

// The broker as delivery sees it: what was published, in order, and when it says so, the
// library's report of a send from inside Publish (as libmosquitto does at QoS 0).
class FakeLink final : public ILink {
 public:
  struct Message {
    std::string topic, payload;
    int qos;
    bool retain;
    int mid;
  };
  bool Up() const override { return up; }
  int Publish(const std::string& topic, std::string_view payload, int qos, bool retain) override {
    if (refuse) return refuse;
    const int mid = nextMid++;
    sent.push_back({topic, std::string(payload), qos, retain, mid});
    if (reportAtOnce) reportAtOnce(mid);
    return mid;
  }
  // The seqs published on `topic`, in order.
  std::vector<std::uint64_t> Seqs(const std::string& topic) const {
    std::vector<std::uint64_t> seqs;
    for (const Message& m : sent) {
      if (m.topic == topic) seqs.push_back(SeqOf(m.payload));
    }
    return seqs;
  }

  bool up = false;
  int refuse = 0;
  int nextMid = 1;
  std::vector<Message> sent;
  std::function<void(int mid)> reportAtOnce;
};

// The store as delivery sees it: the reads asked for and what was told resolved.
class FakeStore final : public IStore {
 public:
  struct Asked {
    std::size_t module;
    std::uint64_t seq;
  };
  void Read(std::size_t module, std::uint64_t seq, const Journal::Place&) override {
    reads.push_back({module, seq});
  }
  void Resolve(std::size_t module, std::uint64_t through, std::uint64_t count) override {
    resolved[module] = through;
    lost[module] += count;
  }
  std::vector<Asked> reads;
  std::map<std::size_t, std::uint64_t> resolved, lost;
};

class StillClock final : public IReadingClock {
 public:
  ReadingTime Now() override { return {{2026, 12, 17, 14, 35, 25}, 120, 540}; }
};

using Seqs = std::vector<std::uint64_t>;

class DeliveryTest : public testing::Test {
 protected:
  void Make(int qos = 1) {
    MqttConfig mqtt;
    mqtt.qos = qos;
    delivery_ =
        std::make_unique<Delivery>(mqtt, std::vector<std::string>{"a", "b"}, link_, store_, clock_);
  }

  std::string PayloadOf(std::uint64_t seq) {
    values_[0] = static_cast<std::int16_t>(seq);
    return ValuesPayload(seq, clock_.Now(),
                         {values_, 3, 3, {DeviceKinds[9].deviceCode, 100}, 1000});
  }

  // Fresh readings from the store, seqs from..to.
  void Journal(std::size_t module, std::uint64_t from, std::uint64_t to) {
    for (std::uint64_t seq = from; seq <= to; ++seq) {
      delivery_->Journalled(module, seq, {1, static_cast<std::int64_t>(seq) * 100, 100},
                            PayloadOf(seq));
    }
  }

  // Acknowledges every reading published so far on `topic`.
  void AckAll(const std::string& topic) {
    for (const FakeLink::Message& m : std::vector<FakeLink::Message>(link_.sent)) {
      if (m.topic == topic) delivery_->Delivered(m.mid);
    }
  }

  FakeLink link_;
  FakeStore store_;
  StillClock clock_;
  ValueArray values_{};
  std::unique_ptr<Delivery> delivery_;
};

TEST_F(DeliveryTest, PublishesAFreshReadingFromMemoryAndTellsTheStoreAtItsAcknowledgement) {
  Make();
  link_.up = true;
  Journal(0, 1, 1);
  delivery_->Pump();
  ASSERT_EQ(link_.sent.size(), 1u);
  EXPECT_EQ(link_.sent[0].topic, "telvaro/a/values");
  EXPECT_EQ(link_.sent[0].qos, 1);
  EXPECT_FALSE(link_.sent[0].retain);
  EXPECT_EQ(link_.sent[0].payload, PayloadOf(1));
  EXPECT_TRUE(store_.reads.empty()) << "nothing read back from the disk";
  EXPECT_FALSE(delivery_->Idle());
  EXPECT_TRUE(delivery_->Delivered(link_.sent[0].mid));
  delivery_->Pump();
  EXPECT_TRUE(delivery_->Idle());
  EXPECT_EQ(store_.resolved[0], 1u);
  EXPECT_EQ(delivery_->PendingCount(), 0u);
}

TEST_F(DeliveryTest, AtQoSZeroAReadingHandedOverIsDeliveredEvenWhenReportedInsidePublish) {
  Make(0);
  link_.up = true;
  link_.reportAtOnce = [this](int mid) { delivery_->Delivered(mid); };
  Journal(0, 1, 3);
  delivery_->Pump();
  EXPECT_EQ(link_.Seqs("telvaro/a/values"), (Seqs{1, 2, 3}));
  EXPECT_EQ(link_.sent[0].qos, 0);
  EXPECT_EQ(store_.resolved[0], 3u);
  EXPECT_TRUE(delivery_->Idle());
}

TEST_F(DeliveryTest, SendsEverythingUnacknowledgedAgainInOrderAfterAReconnect) {
  Make();
  link_.up = true;
  Journal(0, 1, 3);
  delivery_->Pump();
  delivery_->Delivered(link_.sent[0].mid);  // seq 1 is delivered
  link_.up = false;
  delivery_->LinkDown();
  Journal(0, 4, 5);  // polling and the journal go on while the broker is away
  delivery_->Pump();
  EXPECT_EQ(link_.sent.size(), 3u);
  link_.sent.clear();
  link_.up = true;
  delivery_->LinkUp();
  delivery_->Pump();
  EXPECT_EQ(link_.Seqs("telvaro/a/values"), (Seqs{2, 3, 4, 5}));
  // with its original seq and time
  EXPECT_EQ(link_.sent[0].payload, PayloadOf(2));
  // An acknowledgement from before the reconnect no longer counts.
  EXPECT_FALSE(delivery_->Delivered(2));
  AckAll("telvaro/a/values");
  delivery_->Pump();
  EXPECT_TRUE(delivery_->Idle());
  EXPECT_EQ(store_.resolved[0], 5u);
}

TEST_F(DeliveryTest, ABacklogIsReadBackInOrderWhileFreshReadingsOfOthersGoOut) {
  Make();
  std::vector<Store::Waiting> backlog;
  for (std::uint64_t seq = 1; seq <= 40; ++seq) backlog.push_back({seq, {1, 0, 0}});
  delivery_->Restore(0, backlog, 7);
  link_.up = true;
  delivery_->LinkUp();
  Journal(1, 1, 3);
  delivery_->Pump();
  // Module b's fresh readings do not wait for a's backlog to come off the disk.
  EXPECT_EQ(link_.Seqs("telvaro/b/values"), (Seqs{1, 2, 3}));
  EXPECT_EQ(link_.Seqs("telvaro/a/values"), Seqs{});
  ASSERT_FALSE(store_.reads.empty());
  EXPECT_EQ(store_.reads.front().seq, 1u);
  // Answered out of order, published in order.
  for (std::size_t round = 0; round < 10 && !store_.reads.empty(); ++round) {
    std::vector<FakeStore::Asked> asked;
    asked.swap(store_.reads);
    std::reverse(asked.begin(), asked.end());
    for (const FakeStore::Asked& a : asked)
      delivery_->ReadBack(a.module, a.seq, true, PayloadOf(a.seq));
    delivery_->Pump();
  }
  Seqs expected(40);
  for (std::uint64_t i = 0; i < 40; ++i) expected[i] = i + 1;
  EXPECT_EQ(link_.Seqs("telvaro/a/values"), expected);
}

TEST_F(DeliveryTest, ARecordFailingItsCheckIsNotPublishedButCountedAndTheRestGoes) {
  Make();
  delivery_->Restore(0, {{1, {1, 0, 0}}, {2, {1, 100, 0}}, {3, {1, 200, 0}}}, 0);
  delivery_->SetState(0, ModuleState::kOk, "");
  link_.up = true;
  delivery_->LinkUp();
  delivery_->Pump();
  ASSERT_EQ(store_.reads.size(), 3u);
  delivery_->ReadBack(0, 1, true, PayloadOf(1));
  delivery_->ReadBack(0, 2, false, {});
  delivery_->ReadBack(0, 3, true, PayloadOf(3));
  delivery_->Pump();
  EXPECT_EQ(link_.Seqs("telvaro/a/values"), (Seqs{1, 3}));
  AckAll("telvaro/a/values");
  delivery_->Pump();
  EXPECT_EQ(store_.resolved[0], 3u);
  EXPECT_EQ(store_.lost[0], 1u);
  delivery_->SetState(0, ModuleState::kTimeout, "x");
  EXPECT_NE(link_.sent.back().payload.find("\"dropped\": 1, \"client\": \"\"}"), std::string::npos)
      << link_.sent.back().payload;
}

TEST_F(DeliveryTest, AReadingTheBrokerCanNeverTakeDoesNotHoldUpTheQueue) {
  Make();
  link_.up = true;
  Journal(0, 1, 1);
  link_.refuse = ILink::kTooLarge;
  delivery_->Pump();
  link_.refuse = 0;
  Journal(0, 2, 2);
  delivery_->Pump();
  EXPECT_EQ(link_.Seqs("telvaro/a/values"), Seqs{2});
  EXPECT_EQ(store_.lost[0], 1u);
}

TEST_F(DeliveryTest, HoldsNoMoreThanItsWindowInFlight) {
  Make();
  link_.up = true;
  Journal(0, 1, Delivery::kWindow + 5);
  delivery_->Pump();
  EXPECT_EQ(link_.sent.size(), Delivery::kWindow);
  delivery_->Delivered(link_.sent[0].mid);
  delivery_->Pump();
  EXPECT_EQ(link_.sent.size(), Delivery::kWindow + 1);
  EXPECT_EQ(SeqOf(link_.sent.back().payload), Delivery::kWindow + 1);
}

TEST_F(DeliveryTest, WhatTheQueueLimitDroppedLeavesAndItsCountIsPublished) {
  Make();
  delivery_->SetState(0, ModuleState::kOk, "");
  Journal(0, 1, 10);
  delivery_->Dropped(0, 6, 6);
  link_.up = true;
  delivery_->LinkUp();
  delivery_->Pump();
  ASSERT_FALSE(link_.sent.empty());
  EXPECT_EQ(link_.sent[0].topic, "telvaro/a/status");
  EXPECT_NE(link_.sent[0].payload.find("\"dropped\": 6, \"client\": \"\"}"), std::string::npos)
      << link_.sent[0].payload;
  EXPECT_EQ(link_.Seqs("telvaro/a/values"), (Seqs{7, 8, 9, 10}));
}

TEST_F(DeliveryTest, PublishesTheStatusRetainedOnEachChangeAndAgainAfterAReconnect) {
  Make();
  delivery_->SetState(1, ModuleState::kTimeout, "UDP-Unresponced. Retrying.");
  EXPECT_TRUE(link_.sent.empty());  // the broker is away: kept for the connection
  link_.up = true;
  delivery_->LinkUp();
  ASSERT_EQ(link_.sent.size(), 1u);
  EXPECT_EQ(link_.sent[0].topic, "telvaro/b/status");
  EXPECT_TRUE(link_.sent[0].retain);
  EXPECT_EQ(link_.sent[0].qos, 1);
  EXPECT_EQ(link_.sent[0].payload,
            R"({"state": "timeout", "text": "UDP-Unresponced. Retrying.", )"
            R"("time": "2026-12-17T14:35:25.120+09:00", "dropped": 0, "client": ""})");
  delivery_->SetState(1, ModuleState::kOk, "");
  EXPECT_EQ(
      link_.sent.back().payload,
      R"({"state": "ok", "text": "", "time": "2026-12-17T14:35:25.120+09:00", "dropped": 0, "client": ""})");
  delivery_->LinkDown();
  link_.sent.clear();
  delivery_->LinkUp();
  ASSERT_EQ(link_.sent.size(), 1u);
  EXPECT_EQ(link_.sent[0].topic, "telvaro/b/status");
}

// A retired module's status goes only once the last of its readings is acknowledged, with the
// broker away at the retirement or there; a module added at run time publishes on its own
// topics and one back again goes on with its backlog.
struct RetireCase {
  const char* name;
  bool upAtRetire;
};

class DeliveryRetireTest : public DeliveryTest, public testing::WithParamInterface<RetireCase> {};

TEST_P(DeliveryRetireTest, ARetiredModulesStatusIsWithdrawnOnlyAfterItsBacklogIsDelivered) {
  Make();
  delivery_->SetState(1, ModuleState::kOk, "");
  Journal(1, 1, 3);
  link_.up = GetParam().upAtRetire;
  if (link_.up) delivery_->LinkUp();
  delivery_->Pump();
  delivery_->Retire(1);
  const auto withdrawn = [&] {
    return std::count_if(link_.sent.begin(), link_.sent.end(), [](const FakeLink::Message& m) {
      return m.topic == "telvaro/b/status" && m.payload.empty() && m.retain && m.qos == 1;
    });
  };
  EXPECT_EQ(withdrawn(), 0) << "its readings are not yet delivered";
  if (!link_.up) {
    link_.up = true;
    delivery_->LinkUp();
    delivery_->Pump();
  }
  EXPECT_EQ(link_.Seqs("telvaro/b/values"), (Seqs{1, 2, 3}));
  EXPECT_EQ(withdrawn(), 0);
  EXPECT_FALSE(delivery_->Idle());
  AckAll("telvaro/b/values");
  delivery_->Pump();
  EXPECT_EQ(withdrawn(), 1);
  EXPECT_EQ(store_.resolved[1], 3u);
  EXPECT_TRUE(delivery_->Idle());
  EXPECT_TRUE(delivery_->Retiring().empty());
  // A reconnect withdraws nothing twice and no longer says the module is there.
  link_.sent.clear();
  delivery_->LinkUp();
  EXPECT_TRUE(link_.sent.empty());
}

INSTANTIATE_TEST_SUITE_P(Broker, DeliveryRetireTest,
                         testing::Values(RetireCase{"up", true}, RetireCase{"away", false}),
                         [](const testing::TestParamInfo<RetireCase>& row) {
                           return row.param.name;
                         });

TEST_F(DeliveryTest, AModuleAddedWhileRunningPublishesOnItsOwnTopics) {
  Make();
  link_.up = true;
  delivery_->LinkUp();
  delivery_->Add(3, "c");
  Journal(3, 1, 2);
  delivery_->SetState(3, ModuleState::kOk, "");
  delivery_->Pump();
  EXPECT_EQ(link_.Seqs("telvaro/c/values"), (Seqs{1, 2}));
  EXPECT_TRUE(std::any_of(link_.sent.begin(), link_.sent.end(), [](const FakeLink::Message& m) {
    return m.topic == "telvaro/c/status" && m.retain && !m.payload.empty();
  }));
}

TEST_F(DeliveryTest, WhileHeldNothingMoreGoesAndARebindSendsTheUnacknowledgedOverTheNewLink) {
  Make();
  link_.up = true;
  delivery_->LinkUp();
  Journal(0, 1, 2);
  delivery_->Pump();
  delivery_->Hold(true);
  Journal(0, 3, 4);
  delivery_->Pump();
  EXPECT_EQ(link_.Seqs("telvaro/a/values"), (Seqs{1, 2}));
  EXPECT_FALSE(delivery_->Quiet());
  delivery_->Delivered(link_.sent[0].mid);
  EXPECT_FALSE(delivery_->Quiet());
  // Out of time with seq 2 unacknowledged: it goes again, first, under the new prefix.
  FakeLink other;
  other.up = true;
  MqttConfig moved;
  moved.topicPrefix = "moved";
  delivery_->Rebind(moved, other);
  delivery_->LinkUp();
  delivery_->Pump();
  EXPECT_EQ(other.Seqs("moved/a/values"), (Seqs{2, 3, 4}));
  EXPECT_EQ(link_.Seqs("telvaro/a/values"), (Seqs{1, 2})) << "nothing more on the old link";
}

}  // namespace
}  // namespace telvaro::collector
