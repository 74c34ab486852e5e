// The collector over TLS to a broker that wants a password: a CA, the broker's certificate
// for 127.0.0.1 and the password file are made by the test. Refused, the collector says
// why in one line and goes on polling and logging.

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
using telvaro::testing_support::RowName;
using telvaro::testing_support::TempDir;

constexpr const char* kPassword = "s3cret-for-the-collector";

// Two CAs (the broker's and one the broker never heard of), the broker's certificate for
// 127.0.0.1 and a password file with the collector's user and the recorder's.
constexpr const char* kMakeCredentials = R"(set -e
key() { openssl genpkey -algorithm EC -pkeyopt ec_paramgen_curve:P-256 -out "$1" 2>/dev/null; }
for ca in ca other-ca; do
  key $ca.key
  openssl req -x509 -new -key $ca.key -out $ca.crt -days 2 -subj "/CN=Test $ca" 2>/dev/null
done
key server.key
openssl req -new -key server.key -out server.csr -subj "/CN=127.0.0.1" 2>/dev/null
printf 'subjectAltName=IP:127.0.0.1,DNS:127.0.0.1\n' >server.ext
openssl x509 -req -in server.csr -CA ca.crt -CAkey ca.key -CAcreateserial -days 2 \
  -extfile server.ext -out server.crt 2>/dev/null
mosquitto_passwd -c -b passwords collector "$1"
mosquitto_passwd -b passwords reader reader-password
)";

struct TlsRow {
  const char* name;
  const char* caFile;
  const char* password;
  bool refused;
};

using telvaro::testing_support::PrintTo;

const TlsRow kTlsRows[] = {
    {"RightPassword", "ca.crt", kPassword, false},
    {"WrongPassword", "ca.crt", "not-the-password", true},
    {"UnknownCa", "other-ca.crt", kPassword, true},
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
  Mosquitto broker(dir.Path(), {"allow_anonymous false", "password_file " + file("passwords"),
                                "cafile " + file("ca.crt"), "certfile " + file("server.crt"),
                                "keyfile " + file("server.key")});
  ASSERT_TRUE(broker.Start()) << broker.Log();
  MqttRecorder recorder(broker.Port(), std::string(kPrefix) + "/#",
                        MqttLogin{"reader", "reader-password", file("ca.crt")});
  ASSERT_TRUE(recorder.WaitSubscribed()) << recorder.Describe() << broker.Log();

  RunningSim sim;
  ASSERT_TRUE(sim.Ok()) << sim.Describe();
  TempDir::Write(file("password.txt"), row.password);
  chmod(file("password.txt").c_str(), 0600);
  CollectorProcess collector(COLLECTOR_PATH,
                             WriteConfig(dir.Path(), broker.Port(), {{"a", sim.Port(), 9, 0, 3}},
                                         {"Username = collector", "PasswordFile = password.txt",
                                          std::string("CAFile = ") + row.caFile}));
  const std::string address = "127.0.0.1:" + std::to_string(broker.Port());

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
    EXPECT_TRUE(NamesTheRefusal(row.name, refusals[0])) << refusals[0];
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

}  // namespace
}  // namespace collector_test
