#include "BrokerFixture.h"

#include "CollectorRig.h"

namespace collector_test {

using telvaro::testing_support::ChildProcess;

void BrokerFixture::SetUp() {
  ASSERT_TRUE(broker_.Start()) << broker_.Log();
  recorder_ = FreshRecorder();
  ASSERT_TRUE(recorder_->WaitSubscribed()) << recorder_->Describe();
  relay_.Open();
}

std::unique_ptr<CollectorProcess> BrokerFixture::StartCollector(const std::string& config) {
  return std::make_unique<CollectorProcess>(COLLECTOR_PATH, config);
}

std::unique_ptr<MqttRecorder> BrokerFixture::FreshRecorder() {
  return std::make_unique<MqttRecorder>(broker_.Port(), std::string(kPrefix) + "/#");
}

void BrokerFixture::Settle() {
  static int count = 0;
  const std::string topic = std::string(kPrefix) + "/test-marker";
  const std::string mark = std::to_string(++count);
  ChildProcess publish("/usr/bin/mosquitto_pub",
                       {"-h", "127.0.0.1", "-p", std::to_string(broker_.Port()), "-q", "1", "-t",
                        topic, "-m", mark});
  ASSERT_TRUE(ExitedWith(publish.WaitExit(), 0)) << publish.Stderr();
  EXPECT_TRUE(WaitUntil(
      [&] {
        const auto marks = recorder_->On(topic);
        return !marks.empty() && marks.back().payload == mark;
      },
      std::chrono::seconds(10)))
      << recorder_->Describe();
}

void BrokerFixture::StopBroker() {
  relay_.Close();
  broker_.Stop();
  // Its next subscription must be the one after the restart.
  EXPECT_TRUE(WaitUntil([&] { return !recorder_->WaitSubscribed(std::chrono::milliseconds(0)); },
                        std::chrono::seconds(5)));
}

void BrokerFixture::StartBroker() {
  ASSERT_TRUE(broker_.Start()) << broker_.Log();
  ASSERT_TRUE(recorder_->WaitSubscribed()) << recorder_->Describe();
  relay_.Open();
}

}  // namespace collector_test
