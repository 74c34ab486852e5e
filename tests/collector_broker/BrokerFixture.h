#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "tests/support/CollectorProcess.h"
#include "tests/support/Mosquitto.h"
#include "tests/support/MqttRecorder.h"
#include "tests/support/TcpRelay.h"
#include "tests/support/TempDir.h"

namespace collector_test {

// A folder, a broker and a recorder of everything under the prefix; the collector reaches
// the broker through a relay, so that after a restart of the broker it comes back only once
// the recorder has subscribed again (else what it resends first would reach no one).
class BrokerFixture : public testing::Test {
 protected:
  void SetUp() override;

  // The collector, on a config written in the folder.
  std::unique_ptr<telvaro::testing_support::CollectorProcess> StartCollector(
      const std::string& config);
  // A second subscriber, to see what the broker keeps retained.
  std::unique_ptr<telvaro::testing_support::MqttRecorder> FreshRecorder();

  // Returns once the recorder has everything the broker had taken so far: a message of
  // the test's own, published now, comes after all of it.
  void Settle();

  void StopBroker();
  void StartBroker();

  telvaro::testing_support::TempDir dir_;
  telvaro::testing_support::Mosquitto broker_{dir_.Path()};
  telvaro::testing_support::TcpRelay relay_{broker_.Port()};
  std::unique_ptr<telvaro::testing_support::MqttRecorder> recorder_;
};

}  // namespace collector_test
