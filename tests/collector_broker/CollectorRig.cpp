#include "CollectorRig.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <stdexcept>

#include "core/CsvLine.h"
#include "tests/support/CollectorFiles.h"

namespace collector_test {

namespace fs = std::filesystem;
using telvaro::testing_support::CsvFiles;
using telvaro::testing_support::FileLines;
using telvaro::testing_support::MqttMessage;
using telvaro::testing_support::MqttRecorder;

std::string ValuesTopic(const std::string& module) {
  return std::string(kPrefix) + "/" + module + "/values";
}
std::string StatusTopic(const std::string& module) {
  return std::string(kPrefix) + "/" + module + "/status";
}
std::string PresenceTopic() {
  return std::string(kPrefix) + "/collector/" + kClientId;
}

std::string WriteConfig(const fs::path& folder, std::uint16_t brokerPort,
                        const std::vector<ModuleSection>& modules,
                        const std::vector<std::string>& mqttLines) {
  const fs::path path = folder / "collector.ini";
  std::ofstream ini(path);
  ini << "[Collector]\nLogFolder = logs\nStateFolder = state\n\n[MQTT]\nHost = 127.0.0.1\n"
      << "Port = " << brokerPort << "\nClientId = " << kClientId << "\nTopicPrefix = " << kPrefix
      << "\nReconnectMax = 1\n";
  for (const std::string& line : mqttLines) ini << line << '\n';
  for (const ModuleSection& m : modules) {
    ini << "\n[Module " << m.name << "]\nIPAddress = 127.0.0.1\nPortNo = " << m.port
        << "\nInterval = " << m.interval << "\nTimeOut = " << m.timeOut
        << "\nDeviceName = " << m.deviceName << "\nDeviceStart = " << m.deviceStart
        << "\nDeviceNum = " << m.deviceNum << '\n';
  }
  return path.string();
}

void ReplaceConfigLine(const std::string& path, const std::string& line, const std::string& by) {
  std::ifstream in(path);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const std::size_t at = text.find(line + "\n");
  if (at == std::string::npos) throw std::runtime_error(path + " has no line " + line);
  text.replace(at, line.size(), by);
  std::ofstream(path, std::ios::trunc) << text;
}

namespace {

std::string Show(const std::vector<int>& values) {
  std::string text;
  for (std::size_t i = 0; i < values.size() && i < 12; ++i) {
    text += (i > 0 ? ", " : "") + std::to_string(values[i]);
  }
  return "[" + text + (values.size() > 12 ? ", ..." : "") + "] (" + std::to_string(values.size()) +
         " values)";
}

// "1, -2, 3" as the collector writes a list: one space after each comma, nothing else.
std::optional<std::vector<int>> ValueList(const std::string& text) {
  std::vector<int> values;
  if (text.empty()) return values;
  static const std::regex kValue(R"(-?(0|[1-9][0-9]{0,4}))");
  std::size_t at = 0;
  while (true) {
    const std::size_t comma = text.find(", ", at);
    const std::string value = text.substr(at, comma == std::string::npos ? comma : comma - at);
    if (!std::regex_match(value, kValue)) return std::nullopt;
    values.push_back(std::stoi(value));
    if (comma == std::string::npos) return values;
    at = comma + 2;
  }
}

const char* const kTime =
    R"(([0-9]{4}-[0-9]{2}-[0-9]{2})T([0-9]{2}:[0-9]{2}:[0-9]{2})\.([0-9]{3})([+-][0-9]{2}:[0-9]{2}))";

}  // namespace

std::vector<CsvRow> ReadCsv(const fs::path& folder, const std::string& module) {
  std::vector<CsvRow> rows;
  for (const fs::path& file : CsvFiles(folder, module)) {
    for (const std::string& line : FileLines(file)) {
      telvaro::LocalTime time;
      std::vector<std::int16_t> values;
      std::vector<std::uint8_t> present;
      if (telvaro::ReadLogLine(line, time, values, present) != telvaro::LineFault::kNone) {
        ADD_FAILURE() << file << ": a line the values window cannot read: " << line;
        continue;
      }
      rows.push_back({line.substr(0, 10), line.substr(11, 8), {values.begin(), values.end()}});
    }
  }
  return rows;
}

std::size_t CsvFileCount(const fs::path& folder, const std::string& module) {
  return CsvFiles(folder, module).size();
}

std::vector<Reading> Readings(const MqttRecorder& recorder, const std::string& module) {
  static const std::regex kShape(std::string(R"(\{"seq": ([1-9][0-9]*), "time": ")") + kTime +
                                 R"re(", "head": "([^"\\]*)", "values": \[([^\]]*)\]\})re");
  std::vector<Reading> readings;
  for (const MqttMessage& m : recorder.On(ValuesTopic(module))) {
    std::smatch match;
    std::optional<std::vector<int>> values;
    if (!std::regex_match(m.payload, match, kShape) ||
        !(values = ValueList(match[7].str())).has_value()) {
      ADD_FAILURE() << m.topic << ": not a reading's message: " << m.payload;
      continue;
    }
    if (m.retained) ADD_FAILURE() << m.topic << ": a reading came retained: " << m.payload;
    Reading r{std::stoll(match[1].str()),
              match[2],
              match[3],
              match[4],
              match[5],
              match[6],
              *values,
              m.payload,
              m.arrival};
    readings.push_back(std::move(r));
  }
  return readings;
}

std::vector<ModuleStatus> Statuses(const MqttRecorder& recorder, const std::string& module) {
  static const std::regex kShape(
      std::string(
          R"re(\{"state": "(ok|timeout|error|stopped)", "text": "([^"\\]*)", "time": ")re") +
      kTime + R"re(", "dropped": (0|[1-9][0-9]*), "client": "([A-Za-z0-9_-]+)"\})re");
  std::vector<ModuleStatus> statuses;
  for (const MqttMessage& m : recorder.On(StatusTopic(module))) {
    std::smatch match;
    if (m.payload.empty()) {
      // Withdrawn: the empty retained message that clears the broker's copy.
      statuses.push_back({"", "", "", 0, m.retained, ""});
      continue;
    }
    if (!std::regex_match(m.payload, match, kShape)) {
      ADD_FAILURE() << m.topic << ": not a status message: " << m.payload;
      continue;
    }
    if (m.qos != 1) ADD_FAILURE() << m.topic << ": a status came at QoS " << m.qos;
    statuses.push_back({match[1], match[2], match[3].str() + "T" + match[4].str(),
                        std::stoll(match[7].str()), m.retained, match[8]});
  }
  return statuses;
}

testing::AssertionResult EveryRowDelivered(const std::vector<CsvRow>& rows,
                                           const std::vector<Reading>& readings,
                                           std::size_t fromRow) {
  std::map<long long, const Reading*> first;
  for (const Reading& r : readings) {
    const auto [earlier, fresh] = first.emplace(r.seq, &r);
    if (!fresh && earlier->second->payload != r.payload) {
      return testing::AssertionFailure()
             << "seq " << r.seq << " came twice, differently: " << earlier->second->payload
             << " and " << r.payload;
    }
  }
  // The messages in seq order against the rows in file order: each matches a row after the
  // one before it, and rows passed over lie in a gap of the seqs.
  std::size_t row = 0;
  long long previous = 0;
  for (const auto& [seq, r] : first) {
    const std::size_t from = row;
    while (row < rows.size() && (r->date != rows[row].date || r->time != rows[row].time ||
                                 r->values != rows[row].values)) {
      ++row;
    }
    if (row == rows.size()) {
      return testing::AssertionFailure()
             << "seq " << seq << " (" << r->date << "T" << r->time << " " << Show(r->values)
             << ") has no CSV line after line " << from << " of " << rows.size();
    }
    if (row > std::max(from, fromRow) && seq == previous + 1) {
      const std::size_t lost = std::max(from, fromRow);
      return testing::AssertionFailure()
             << "CSV line " << lost + 1 << " (" << rows[lost].date << " " << rows[lost].time << " "
             << Show(rows[lost].values) << ") never came, and seq " << seq << " follows seq "
             << previous << " without a gap";
    }
    previous = seq;
    ++row;
  }
  for (std::size_t i = std::max(row, fromRow); i < rows.size(); ++i) {
    return testing::AssertionFailure()
           << "CSV line " << i + 1 << " of " << rows.size() << " (" << rows[i].date << " "
           << rows[i].time << " " << Show(rows[i].values) << ") never came; " << first.size()
           << " distinct seqs came";
  }
  return testing::AssertionSuccess();
}

testing::AssertionResult FirstArrivalsInOrder(const std::vector<Reading>& readings) {
  std::set<long long> seen;
  long long highest = 0;
  for (const Reading& r : readings) {
    if (!seen.insert(r.seq).second) continue;
    if (r.seq < highest) {
      return testing::AssertionFailure()
             << "seq " << r.seq << " came for the first time after seq " << highest;
    }
    highest = r.seq;
  }
  return testing::AssertionSuccess();
}

LoopbackUdp::LoopbackUdp() {
  fd_ = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (fd_ < 0 || bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    throw std::runtime_error("cannot bind a UDP socket on 127.0.0.1");
  }
  port_ = ntohs(address.sin_port);
}

LoopbackUdp::~LoopbackUdp() {
  close(fd_);
}

}  // namespace collector_test
