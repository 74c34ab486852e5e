#pragma once

// What the collector's tests with the broker share: its config, its CSV logs read back,
// its messages read back, and the check that the two tell the same readings.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/CollectorProcess.h"
#include "tests/support/MqttRecorder.h"
#include "tests/support/PlcSimProcess.h"
#include "tests/support/WaitUntil.h"

namespace collector_test {

// What every test here runs and waits with.
using telvaro::testing_support::CollectorProcess;
using telvaro::testing_support::ExitedWith;
using telvaro::testing_support::MqttRecorder;
using telvaro::testing_support::RunningSim;
using telvaro::testing_support::WaitUntil;

// A generous bound: each wait ends as soon as what it waits for has come.
inline constexpr std::chrono::seconds kArrival{10};

inline constexpr const char* kPrefix = "plant/east";
inline constexpr const char* kClientId = "collector-under-test";

std::string ValuesTopic(const std::string& module);
std::string StatusTopic(const std::string& module);
std::string PresenceTopic();

// One [Module NAME] section; the test's simulators are all on 127.0.0.1.
struct ModuleSection {
  std::string name;
  std::uint16_t port = 0;
  int deviceName = 9;  // D
  int deviceStart = 0;
  int deviceNum = 1;
  int interval = 1;
  // Long enough that a loaded machine's reply is never late.
  int timeOut = 900;
};

// Writes `folder`/collector.ini, with the logs and the state in folders beside it
// (relative paths, as a config kept with its folders has), and returns its path.
// `mqttLines` are added to [MQTT] as they are.
std::string WriteConfig(const std::filesystem::path& folder, std::uint16_t brokerPort,
                        const std::vector<ModuleSection>& modules,
                        const std::vector<std::string>& mqttLines = {});
// Puts `by` where the config at `path` has the whole line `line`, which it must have.
void ReplaceConfigLine(const std::string& path, const std::string& line, const std::string& by);

// One CSV line as read back.
struct CsvRow {
  std::string date;  // "2026-12-17"
  std::string time;  // "14:35:25"
  std::vector<int> values;
};

// Every line of a module's CSV files, the files in the order of their names.
std::vector<CsvRow> ReadCsv(const std::filesystem::path& folder, const std::string& module);
std::size_t CsvFileCount(const std::filesystem::path& folder, const std::string& module);

// One message of PREFIX/NAME/values, read in the exact shape the collector writes.
struct Reading {
  long long seq = 0;
  std::string date, time, millis, offset, head;
  std::vector<int> values;
  std::string payload;
  std::chrono::steady_clock::time_point arrival;
};

// PREFIX/NAME/status.
struct ModuleStatus {
  std::string state, text, time;
  long long dropped = 0;
  bool retained = false;
  std::string client;  // the ClientId; state and client are empty for a withdrawn status
};

// The module's readings in the order they came; a payload of another shape is a failure.
std::vector<Reading> Readings(const telvaro::testing_support::MqttRecorder& recorder,
                              const std::string& module);
std::vector<ModuleStatus> Statuses(const telvaro::testing_support::MqttRecorder& recorder,
                                   const std::string& module);

// Every CSV row from `fromRow` on has its message with the same date, second and values, in
// the rows' order by seq, or lies in a gap of the seqs (a reading lost, shown to the
// consumer); every repeat of a seq says the same, and no message is without its row. Rows
// before `fromRow` may be missing, but if they came they match.
testing::AssertionResult EveryRowDelivered(const std::vector<CsvRow>& rows,
                                           const std::vector<Reading>& readings,
                                           std::size_t fromRow = 0);

// Each seq comes for the first time after every smaller one has come.
testing::AssertionResult FirstArrivalsInOrder(const std::vector<Reading>& readings);

// A UDP socket on 127.0.0.1 of the test's own: a module that never answers.
class LoopbackUdp {
 public:
  LoopbackUdp();
  ~LoopbackUdp();
  LoopbackUdp(const LoopbackUdp&) = delete;
  LoopbackUdp& operator=(const LoopbackUdp&) = delete;

  std::uint16_t Port() const { return port_; }
  int Fd() const { return fd_; }

 private:
  int fd_ = -1;
  std::uint16_t port_ = 0;
};

}  // namespace collector_test
