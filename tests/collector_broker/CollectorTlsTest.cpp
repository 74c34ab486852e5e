// The collector over TLS to a broker that wants a password: the CAs, the broker's
// certificates and the password file are made by the test. Refused, the collector says why in
// one line, in OpenSSL's words for a certificate, and goes on polling and logging. A password
// or the TLS port without TLS is warned of, at --check too.

#include <gtest/gtest.h>
#include <mosquitto.h>
#include <signal.h>
#include <sys/stat.h>

#include <algorithm>
#include <string>
#include <vector>

#include "CollectorRig.h"
#include "tests/support/Mosquitto.h"
#include "tests/support/RowName.h"
#include "tests/support/TempDir.h"

namespace collector_test {
namespace {

using namespace std::chrono_literals;
using telvaro::testing_support::ChildProcess;
using telvaro::testing_support::Mosquitto;
using telvaro::testing_support::MqttLogin;
using telvaro::testing_support::ReservedPort;
using telvaro::testing_support::RowName;
using telvaro::testing_support::TempDir;

constexpr const char* kPassword = "s3cret-for-the-collector";

// Two CAs (the broker's and one the broker never heard of), the broker's certificates (for
// 127.0.0.1; for localhost; for another name; for localhost but expired), and a password file
// with the collector's user and the recorder's.
constexpr const char* kMakeCredentials = R"(set -e
key() { openssl genpkey -algorithm EC -pkeyopt ec_paramgen_curve:P-256 -out "$1" 2>/dev/null; }
for ca in ca other-ca; do
  key $ca.key
  openssl req -x509 -new -key $ca.key -out $ca.crt -days 2 -subj "/CN=Test $ca" 2>/dev/null
done
# name, subjectAltName
request() {
  key $1.key
  openssl req -new -key $1.key -out $1.csr -subj "/CN=$2" 2>/dev/null
  printf 'subjectAltName=%s\n' "$3" >$1.ext
}
sign() {
  openssl x509 -req -in $1.csr -CA ca.crt -CAkey ca.key -CAcreateserial -days 2 \
    -extfile $1.ext -out $1.crt 2>/dev/null
}
request server 127.0.0.1 IP:127.0.0.1,DNS:127.0.0.1 && sign server
request named localhost DNS:localhost && sign named
request elsewhere broker.elsewhere.test DNS:broker.elsewhere.test && sign elsewhere
# A certificate whose days are over: signed through openssl ca, which takes the dates.
request expired localhost DNS:localhost
mkdir -p ca-db && : >ca-db/index.txt && echo 01 >ca-db/serial
printf '[ca]\ndefault_ca=t\n[t]\ndatabase=ca-db/index.txt\nserial=ca-db/serial\nnew_certs_dir=ca-db\ndefault_md=sha256\npolicy=p\n[p]\ncommonName=supplied\n' >ca.cnf
openssl ca -batch -config ca.cnf -cert ca.crt -keyfile ca.key -in expired.csr -out expired.crt \
  -startdate 20200101000000Z -enddate 20200201000000Z -extfile expired.ext 2>/dev/null
mosquitto_passwd -c -b passwords collector "$1"
mosquitto_passwd -b passwords reader reader-password
)";

struct TlsRow {
  const char* name;
  const char* host;    // the collector's Host
  const char* server;  // the broker's certificate and key
  const char* caFile;
  const char* password;
  bool refused;
  // The whole reason when it is the collector's own; else as NamesTheRefusal tells.
  const char* reason = nullptr;
};

using telvaro::testing_support::PrintTo;

const TlsRow kTlsRows[] = {
    {"RightPassword", "127.0.0.1", "server", "ca.crt", kPassword, false},
    {"WrongPassword", "127.0.0.1", "server", "ca.crt", "not-the-password", true},
    {"UnknownCa", "127.0.0.1", "server", "other-ca.crt", kPassword, true},
    // Looked up first, then checked against the name, not the address connected to.
    {"ByName", "localhost", "named", "ca.crt", kPassword, false},
    {"WrongName", "localhost", "elsewhere", "ca.crt", kPassword, true,
     "the broker's certificate: hostname mismatch"},
    {"Expired", "localhost", "expired", "ca.crt", kPassword, true,
     "the broker's certificate: certificate has expired"},
};

// What libmosquitto says for each refusal: a CONNACK's text (MQTT 3.1.1 or 5) for the
// password, its TLS error (or the certificate's own words) for the CA.
bool NamesTheRefusal(const std::string& row, const std::string& reason) {
  if (row == "WrongPassword") {
    const std::vector<std::string> texts{mosquitto_connack_string(4), mosquitto_connack_string(5),
                                         mosquitto_reason_string(134),
                                         mosquitto_reason_string(135)};
    return std::find(texts.begin(), texts.end(), reason) != texts.end();
  }
  std::string lower = reason;
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return reason == mosquitto_strerror(MOSQ_ERR_TLS) ||
         lower.find("certificate") != std::string::npos;
}

class CollectorTlsTest : public testing::TestWithParam<TlsRow> {};

TEST_P(CollectorTlsTest, ConnectsOnlyWithTheRightPasswordAndCaAndPollsEitherWay) {
  const TlsRow& row = GetParam();
  TempDir dir;
  {
    ChildProcess make("/bin/sh",
                      {"-c", std::string("cd '") + dir.Path().string() + "' && " + kMakeCredentials,
                       "make-credentials", kPassword});
    ASSERT_TRUE(ExitedWith(make.WaitExit(30s), 0)) << make.Stderr();
  }
  const auto file = [&](const std::string& name) { return dir.File(name); };
  // The recorder on the broker's first port, with a certificate it takes; the collector on a
  // second, with the row's.
  ReservedPort rowPort;
  Mosquitto broker(
      dir.Path(),
      {"allow_anonymous false", "password_file " + file("passwords"), "cafile " + file("ca.crt"),
       "certfile " + file("server.crt"), "keyfile " + file("server.key"),
       "listener " + std::to_string(rowPort.Port()) + " 127.0.0.1", "cafile " + file("ca.crt"),
       "certfile " + file(std::string(row.server) + ".crt"),
       "keyfile " + file(std::string(row.server) + ".key")});
  ASSERT_TRUE(broker.Start()) << broker.Log();
  MqttRecorder recorder(broker.Port(), std::string(kPrefix) + "/#",
                        MqttLogin{"reader", "reader-password", file("ca.crt")});
  ASSERT_TRUE(recorder.WaitSubscribed()) << recorder.Describe() << broker.Log();

  RunningSim sim;
  ASSERT_TRUE(sim.Ok()) << sim.Describe();
  TempDir::Write(file("password.txt"), row.password);
  chmod(file("password.txt").c_str(), 0600);
  const std::string config = WriteConfig(dir.Path(), rowPort.Port(), {{"a", sim.Port(), 9, 0, 3}},
                                         {"Username = collector", "PasswordFile = password.txt",
                                          std::string("CAFile = ") + row.caFile});
  ReplaceConfigLine(config, "Host = 127.0.0.1", std::string("Host = ") + row.host);
  CollectorProcess collector(COLLECTOR_PATH, config);
  const std::string address = row.host + (":" + std::to_string(rowPort.Port()));

  // Polling and logging go on, refused or not; the refusal is told once, not at every retry.
  EXPECT_TRUE(WaitUntil([&] { return ReadCsv(dir.Path(), "a").size() >= 4; }, kArrival))
      << collector.Stderr();
  EXPECT_EQ(collector.Count("a: answering"), 1) << collector.Stderr();
  const auto events = collector.Events();
  std::vector<std::string> refusals;
  for (const std::string& e : events) {
    const std::string head = "mqtt: cannot connect to " + address + ": ";
    if (e.rfind(head, 0) == 0) refusals.push_back(e.substr(head.size()));
  }
  if (row.refused) {
    ASSERT_EQ(refusals.size(), 1u) << collector.Stderr();
    if (row.reason) {
      EXPECT_EQ(refusals[0], row.reason);
    } else {
      EXPECT_TRUE(NamesTheRefusal(row.name, refusals[0])) << refusals[0];
    }
    EXPECT_EQ(collector.Count("mqtt: connected to " + address), 0) << collector.Stderr();
    EXPECT_TRUE(recorder.On(ValuesTopic("a")).empty());
  } else {
    EXPECT_TRUE(refusals.empty()) << collector.Stderr();
    EXPECT_EQ(collector.Count("mqtt: connected to " + address), 1) << collector.Stderr();
  }

  EXPECT_TRUE(ExitedWith(collector.Signal(SIGTERM), 0)) << collector.Stderr();
  if (!row.refused) {
    EXPECT_TRUE(WaitUntil(
        [&] { return EveryRowDelivered(ReadCsv(dir.Path(), "a"), Readings(recorder, "a")); },
        kArrival));
    EXPECT_TRUE(EveryRowDelivered(ReadCsv(dir.Path(), "a"), Readings(recorder, "a")));
    const std::vector<ModuleStatus> status = Statuses(recorder, "a");
    ASSERT_FALSE(status.empty());
    EXPECT_EQ(status.front().state, "ok");
  }
}

INSTANTIATE_TEST_SUITE_P(Logins, CollectorTlsTest, testing::ValuesIn(kTlsRows), RowName());

struct ClearRow {
  const char* name;
  std::vector<std::string> mqtt;  // the [MQTT] lines
  std::vector<std::string> said;  // --check's stderr lines, after the config's path
};

void PrintTo(const ClearRow& row, std::ostream* os) {
  *os << row.name;
}

const ClearRow kClearRows[] = {
    {"PasswordWithoutTls",
     {"Username = collector", "PasswordFile = password.txt"},
     {":7: warning: [MQTT] PasswordFile: the password goes to the broker unencrypted, as CAFile "
      "is not set"}},
    {"TlsPortWithoutTls",
     {"Port = 8883"},
     {":6: warning: [MQTT] Port=8883 is MQTT over TLS, but CAFile is not set: the connection is "
      "not encrypted"}},
    {"PasswordWithTls", {"PasswordFile = password.txt", "CAFile = ca.crt", "Port = 8883"}, {}},
    {"Mqtt5", {"ProtocolVersion = 5"}, {}},
    {"NoSuchVersion", {"ProtocolVersion = 4"}, {":6: [MQTT] ProtocolVersion=4: 3.1.1 or 5"}},
};

class CollectorClearTextTest : public testing::TestWithParam<ClearRow> {};

TEST_P(CollectorClearTextTest, CheckSaysWhatGoesUnencrypted) {
  const ClearRow& row = GetParam();
  TempDir dir;
  TempDir::Write(dir.File("password.txt"), kPassword);
  chmod(dir.File("password.txt").c_str(), 0600);
  TempDir::Write(dir.File("ca.crt"), "");
  // Host on line 5; the row's lines from line 6 on.
  std::string text =
      "[Collector]\nLogFolder = logs\nStateFolder = state\n[MQTT]\nHost = 127.0.0.1\n";
  for (const std::string& line : row.mqtt) text += line + "\n";
  text += "[Module a]\nIPAddress = 127.0.0.1\n";
  const std::string config = dir.File("collector.ini");
  TempDir::Write(config, text);
  ChildProcess check(COLLECTOR_PATH, {"--check", config});
  const auto status = check.WaitExit();
  std::vector<std::string> said;
  for (const std::string& line : check.StderrLines("telvaro-collector: " + config)) {
    said.push_back(line.substr(std::string("telvaro-collector: ").size() + config.size()));
  }
  EXPECT_EQ(said, row.said) << check.Stderr();
  const bool error = std::any_of(row.said.begin(), row.said.end(), [](const std::string& line) {
    return line.find(": warning: ") == std::string::npos;
  });
  EXPECT_TRUE(ExitedWith(status, error ? 2 : 0)) << check.Stderr();
}

INSTANTIATE_TEST_SUITE_P(Configs, CollectorClearTextTest, testing::ValuesIn(kClearRows), RowName());

}  // namespace
}  // namespace collector_test
