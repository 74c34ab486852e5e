#include <gtest/gtest.h>

#include <memory>

#include "collector/Delivery.h"
#include "collector/Payload.h"
#include "core/DeviceKinds.h"
#include "tests/support/TempDir.h"

namespace telvaro::collector {
namespace {

using testing_support::TempDir;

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
    const int mid = nextMid++;
    sent.push_back({topic, std::string(payload), qos, retain, mid});
    if (reportAtOnce) reportAtOnce(mid);
    return mid;
  }
  // The seqs published on `topic`, in order.
  std::vector<std::uint64_t> Seqs(const std::string& topic) const {
    std::vector<std::uint64_t> seqs;
    for (const Message& m : sent) {
      if (m.topic == topic) seqs.push_back(SeqOfPayload(m.payload));
    }
    return seqs;
  }

  bool up = false;
  int nextMid = 1;
  std::vector<Message> sent;
  std::function<void(int mid)> reportAtOnce;
};

class StillClock final : public IReadingClock {
 public:
  ReadingTime Now() override { return {{2026, 12, 17, 14, 35, 25}, 120, 540}; }
};

class DeliveryTest : public testing::Test {
 protected:
  void Make(int qos = 1, int queueLimitMB = 100) {
    MqttConfig mqtt;
    mqtt.qos = qos;
    mqtt.queueLimitMB = queueLimitMB;
    std::vector<Delivery::Module> modules;
    for (const char* name : {"a", "b"}) {
      journals_.push_back(std::make_unique<Journal>(dir_.Path().string(), name, "boot"));
      modules.push_back({name, journals_.back().get()});
    }
    delivery_ = std::make_unique<Delivery>(
        mqtt, modules, link_, clock_, [this](const std::string& line) { said_.push_back(line); });
  }

  void Take(std::size_t module, int count = 1, int words = 3) {
    for (int i = 0; i < count; ++i) {
      delivery_->Take(module, clock_.Now(),
                      {values_, words, words, {DeviceKinds[9].deviceCode, 100}, 1000});
    }
  }

  // Acknowledges every reading published so far on `topic`.
  void AckAll(const std::string& topic) {
    for (const FakeLink::Message& m : std::vector<FakeLink::Message>(link_.sent)) {
      if (m.topic == topic) delivery_->Delivered(m.mid);
    }
  }

  TempDir dir_;
  FakeLink link_;
  StillClock clock_;
  ValueArray values_{};
  std::vector<std::unique_ptr<Journal>> journals_;
  std::unique_ptr<Delivery> delivery_;
  std::vector<std::string> said_;
};

using Seqs = std::vector<std::uint64_t>;

TEST_F(DeliveryTest, PublishesEachReadingAsItIsTakenAndCountsItAtItsAcknowledgement) {
  Make();
  link_.up = true;
  values_[0] = -2;
  Take(0);
  ASSERT_EQ(link_.sent.size(), 1u);
  EXPECT_EQ(link_.sent[0].topic, "telvaro/a/values");
  EXPECT_EQ(link_.sent[0].qos, 1);
  EXPECT_FALSE(link_.sent[0].retain);
  EXPECT_EQ(link_.sent[0].payload,
            R"({"seq": 1, "time": "2026-12-17T14:35:25.120+09:00", "head": "D100", )"
            R"("values": [-2, 0, 0]})");
  EXPECT_FALSE(delivery_->Idle());
  EXPECT_EQ(journals_[0]->PendingCount(), 1u);
  EXPECT_TRUE(delivery_->Delivered(link_.sent[0].mid));
  EXPECT_TRUE(delivery_->Idle());
  EXPECT_EQ(journals_[0]->PendingCount(), 0u);
}

TEST_F(DeliveryTest, AtQoSZeroAReadingHandedOverIsDeliveredEvenWhenReportedInsidePublish) {
  Make(0);
  link_.up = true;
  link_.reportAtOnce = [this](int mid) { delivery_->Delivered(mid); };
  Take(0, 3);
  EXPECT_EQ(link_.Seqs("telvaro/a/values"), (Seqs{1, 2, 3}));
  EXPECT_EQ(link_.sent[0].qos, 0);
  EXPECT_EQ(journals_[0]->PendingCount(), 0u);
  EXPECT_TRUE(delivery_->Idle());
}

TEST_F(DeliveryTest, SendsEverythingUnacknowledgedAgainInOrderAfterAReconnect) {
  Make();
  link_.up = true;
  Take(0, 3);
  delivery_->Delivered(link_.sent[0].mid);  // seq 1 is delivered
  const std::string second = link_.sent[1].payload;
  link_.up = false;
  delivery_->LinkDown();
  Take(0, 2);  // polling and the journal go on while the broker is away
  EXPECT_EQ(link_.sent.size(), 3u);
  link_.sent.clear();
  link_.up = true;
  delivery_->LinkUp();
  EXPECT_EQ(link_.Seqs("telvaro/a/values"), (Seqs{2, 3, 4, 5}));
  // with its original seq and time
  EXPECT_EQ(link_.sent[0].payload, second);
  // An acknowledgement from before the reconnect no longer counts.
  EXPECT_FALSE(delivery_->Delivered(2));
  AckAll("telvaro/a/values");
  EXPECT_TRUE(delivery_->Idle());
}

TEST_F(DeliveryTest, KeepsEachModulesOrderWhenBacklogsGoOutTogether) {
  Make();
  Take(0, 40);
  Take(1, 40);
  link_.up = true;
  delivery_->LinkUp();
  Seqs expected(40);
  for (std::uint64_t i = 0; i < 40; ++i) expected[i] = i + 1;
  EXPECT_EQ(link_.Seqs("telvaro/a/values"), expected);
  EXPECT_EQ(link_.Seqs("telvaro/b/values"), expected);
  // In turns: module b's first reading does not wait for all of a's.
  EXPECT_EQ(link_.sent[16].topic, "telvaro/b/values");
}

TEST_F(DeliveryTest, HoldsNoMoreThanItsWindowInFlight) {
  Make();
  link_.up = true;
  Take(0, static_cast<int>(Delivery::kWindow) + 5, 1);
  EXPECT_EQ(link_.sent.size(), Delivery::kWindow);
  delivery_->Delivered(link_.sent[0].mid);
  EXPECT_EQ(link_.sent.size(), Delivery::kWindow + 1);
  EXPECT_EQ(SeqOfPayload(link_.sent.back().payload), Delivery::kWindow + 1);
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
  EXPECT_EQ(link_.sent[0].payload, R"({"state": "timeout", "text": "UDP-Unresponced. Retrying.", )"
                                   R"("time": "2026-12-17T14:35:25.120+09:00", "dropped": 0})");
  delivery_->SetState(1, ModuleState::kOk, "");
  EXPECT_EQ(
      link_.sent.back().payload,
      R"({"state": "ok", "text": "", "time": "2026-12-17T14:35:25.120+09:00", "dropped": 0})");
  delivery_->LinkDown();
  link_.sent.clear();
  delivery_->LinkUp();
  ASSERT_EQ(link_.sent.size(), 1u);
  EXPECT_EQ(link_.sent[0].topic, "telvaro/b/status");
}

TEST_F(DeliveryTest, PastTheQueueLimitSaysSoOnceAndPublishesTheCount) {
  Make(1, 1);
  delivery_->SetState(0, ModuleState::kOk, "");
  // 960 words of 0 a reading, about 2.9 kB: the broker away, a megabyte holds some 360.
  for (int i = 0; i < 400; ++i) Take(0, 1, 960);
  ASSERT_EQ(said_.size(), 1u);
  EXPECT_EQ(said_[0].rfind("a: queue limit reached, ", 0), 0u) << said_[0];
  EXPECT_GT(journals_[0]->Dropped(), 0u);
  link_.up = true;
  delivery_->LinkUp();
  const std::string expected = "\"dropped\": " + std::to_string(journals_[0]->Dropped()) + "}";
  ASSERT_FALSE(link_.sent.empty());
  EXPECT_EQ(link_.sent[0].topic, "telvaro/a/status");
  EXPECT_NE(link_.sent[0].payload.find(expected), std::string::npos) << link_.sent[0].payload;
  // The oldest went: what is sent begins after them.
  EXPECT_EQ(link_.Seqs("telvaro/a/values").front(), journals_[0]->Dropped() + 1);
}

}  // namespace
}  // namespace telvaro::collector
