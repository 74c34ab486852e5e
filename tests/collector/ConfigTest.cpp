#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

#include "collector/Config.h"
#include "collector/Password.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/RowName.h"
#include "tests/support/TempDir.h"

namespace telvaro::collector {
namespace {

using testing_support::ChildProcess;
using testing_support::PrintTo;
using testing_support::TempDir;

const std::string kPrefixRule =
    "UTF-8 without control characters, + or #, no / at either end, no $ at the start";

const std::string kGood =
    "[Collector]\nLogFolder = logs\nStateFolder = state\n"
    "[Module a]\nIPAddress = 127.0.0.1\n";

struct Outcome {
  int exitCode;
  std::string out, err;
};

// The program itself on a file, as a user or a unit file runs it.
Outcome Collector(const std::vector<std::string>& arguments) {
  ChildProcess child(COLLECTOR_PATH, arguments);
  std::string out = child.RestOfStdout();
  const std::optional<int> status = child.WaitExit();
  return {status && WIFEXITED(*status) ? WEXITSTATUS(*status) : -1, std::move(out), child.Stderr()};
}

struct ErrorRow {
  std::string name;
  std::string text;
  std::string error;  // after "FILE:"
};

class ConfigErrorTest : public testing::TestWithParam<ErrorRow> {};

TEST_P(ConfigErrorTest, NamesTheLineAndTheKey) {
  const ErrorRow& row = GetParam();
  TempDir dir;
  const std::string path = dir.File("c.ini");
  TempDir::Write(path, row.text);
  // The files the rows name exist: only the row's own fault is reported.
  for (const char* file : {"ca", "c", "k"}) TempDir::Write(dir.File(file), "");
  const ConfigResult result = ParseConfig(path, row.text, "host");
  ASSERT_EQ(result.errors.size(), 1u) << testing::PrintToString(result.errors);
  EXPECT_EQ(result.errors[0], path + ":" + row.error);

  const Outcome run = Collector({"--check", path});
  EXPECT_EQ(run.exitCode, 2);
  EXPECT_EQ(run.err, "telvaro-collector: " + path + ":" + row.error + "\n");
  EXPECT_EQ(run.out, "");
}

INSTANTIATE_TEST_SUITE_P(
    Rows, ConfigErrorTest,
    testing::Values(
        // A service polls for ever: no one-shot interval, no port 0, no read past one request.
        ErrorRow{"IntervalZero", kGood + "Interval=0\n",
                 "6: [Module a] Interval=0: out of range 1..60"},
        ErrorRow{"ModulePortZero", kGood + "PortNo=0\n",
                 "6: [Module a] PortNo=0: out of range 1..65535"},
        ErrorRow{"DeviceNumPastOneRequest", kGood + "DeviceNum=961\n",
                 "6: [Module a] DeviceNum=961: out of range 1..960"},
        // Never the desktop's default address.
        ErrorRow{"ModuleWithoutAddress", kGood + "[Module b]\nPortNo=5000\n",
                 "6: [Module b] IPAddress: required key missing"},
        ErrorRow{"ModuleNamedCollector", kGood + "[Module Collector]\nIPAddress=127.0.0.1\n",
                 "6: [Module Collector]: collector is not a module's name: "
                 "telvaro/collector/CLIENTID is the collector's own topic"},
        ErrorRow{"NameTooLongForItsFolder",
                 kGood + "[Module " + std::string(256, 'n') + "]\nIPAddress=127.0.0.1\n",
                 "6: [Module " + std::string(256, 'n') +
                     "]: the name is too long for its log files (at most 255 bytes)"},
        ErrorRow{"TopicPrefixOfTheBroker", kGood + "[MQTT]\nTopicPrefix=$SYS/plant\n",
                 "7: [MQTT] TopicPrefix=$SYS/plant: " + kPrefixRule},
        ErrorRow{"TopicPrefixControl", kGood + "[MQTT]\nTopicPrefix=a\x01z\n",
                 "7: [MQTT] TopicPrefix=a\x01z: " + kPrefixRule},
        ErrorRow{"TopicPrefixDelete", kGood + "[MQTT]\nTopicPrefix=a\x7Fz\n",
                 "7: [MQTT] TopicPrefix=a\x7Fz: " + kPrefixRule},
        ErrorRow{"TopicPrefixC1Control", kGood + "[MQTT]\nTopicPrefix=a\xC2\x85z\n",
                 "7: [MQTT] TopicPrefix=a\xC2\x85z: " + kPrefixRule},
        ErrorRow{"TopicPrefixNotUtf8", kGood + "[MQTT]\nTopicPrefix=plant\xC3\n",
                 "7: [MQTT] TopicPrefix=plant\xC3: " + kPrefixRule},
        ErrorRow{"TopicPrefixNul", kGood + "[MQTT]\nTopicPrefix=a" + std::string(1, '\0') + "z\n",
                 "7: [MQTT] TopicPrefix=a" + std::string(1, '\0') + "z: " + kPrefixRule},
        ErrorRow{"TopicPrefixPastMqttsLength",
                 kGood + "[MQTT]\nTopicPrefix=" + std::string(65536, 'p') + "\n",
                 "7: [MQTT] TopicPrefix: the topic " + std::string(40, 'p') +
                     "... is longer than MQTT allows (65535 bytes)"},
        ErrorRow{"ModulePortOutOfRange", kGood + "PortNo = 70000\n",
                 "6: [Module a] PortNo=70000: out of range 1..65535"},
        ErrorRow{"TimeOutBelowTheDialogsRange", kGood + "TimeOut=50\n",
                 "6: [Module a] TimeOut=50: out of range 100..5000"},
        ErrorRow{"IntervalAboveTheDialogsRange", kGood + "Interval=61\n",
                 "6: [Module a] Interval=61: out of range 1..60"},
        ErrorRow{"TimeOutAsLongAsTheInterval", kGood + "Interval=1\nTimeOut=1000\n",
                 "7: [Module a] TimeOut=1000: not shorter than the Interval of 1 s"},
        ErrorRow{"TimeOutLongerThanTheInterval", kGood + "timeout=5000\nInterval=2\n",
                 "6: [Module a] timeout=5000: not shorter than the Interval of 2 s"},
        ErrorRow{"CompressNeitherWay",
                 "[Collector]\nLogFolder=logs\nStateFolder=state\nCompress=zip\n"
                 "[Module a]\nIPAddress=127.0.0.1\n",
                 "4: [Collector] Compress=zip: none or gzip"},
        ErrorRow{"KeepDaysNegative",
                 "[Collector]\nLogFolder=logs\nStateFolder=state\nKeepDays=-1\n"
                 "[Module a]\nIPAddress=127.0.0.1\n",
                 "4: [Collector] KeepDays=-1: out of range 0..36500"},
        ErrorRow{"DeviceNumZero", kGood + "DeviceNum=0\n",
                 "6: [Module a] DeviceNum=0: out of range 1..960"},
        ErrorRow{"DeviceNameBeyondTheTable", kGood + "DeviceName=28\n",
                 "6: [Module a] DeviceName=28: out of range 0..27"},
        ErrorRow{"NotANumber", kGood + "Interval = 1s\n",
                 "6: [Module a] Interval=1s: not a whole number"},
        ErrorRow{"HugeNumber", kGood + "DeviceStart=99999999999999999999\n",
                 "6: [Module a] DeviceStart=99999999999999999999: out of range "
                 "-2147483648..2147483647"},
        ErrorRow{"HostNameForTheModule", kGood + "IPAddress = plc.local\n",
                 "6: [Module a] IPAddress: duplicate key, first at line 5"},
        ErrorRow{"ModuleAddressNotDotted",
                 "[Collector]\nLogFolder=l\nStateFolder=s\n[Module a]\nIPAddress=plc.local\n",
                 "5: [Module a] IPAddress=plc.local: not a dotted IPv4 address"},
        ErrorRow{"NullModuleAddress",
                 "[Collector]\nLogFolder=l\nStateFolder=s\n[Module a]\nIPAddress=0.0.0.0\n",
                 "5: [Module a] IPAddress=0.0.0.0: not a dotted IPv4 address"},
        ErrorRow{"UnknownKey", kGood + "Colour = red\n", "6: [Module a] Colour: unknown key"},
        ErrorRow{"UnknownSection", kGood + "[Extra]\nA=1\n", "6: [Extra]: unknown section"},
        ErrorRow{"DuplicateModuleAnyCase", kGood + "[module A]\nIPAddress=127.0.0.1\n",
                 "6: [Module A]: duplicate module name, first at line 4"},
        ErrorRow{"DuplicateSection", kGood + "[collector]\n",
                 "6: [collector]: duplicate section, first at line 1"},
        ErrorRow{"BadModuleName", kGood + "[Module a.b]\n",
                 "6: [Module a.b]: a module's name is letters, digits, - and _"},
        ErrorRow{"ModuleWithoutName", kGood + "[Module]\n",
                 "6: [Module]: a module's name is letters, digits, - and _"},
        ErrorRow{"MissingRequiredKey",
                 "[Collector]\nLogFolder=l\n[Module a]\nIPAddress=127.0.0.1\n",
                 "1: [Collector] StateFolder: required key missing"},
        ErrorRow{"EmptyRequiredValue",
                 "[Collector]\nLogFolder=\nStateFolder=s\n[Module a]\nIPAddress=127.0.0.1\n",
                 "2: [Collector] LogFolder: empty value"},
        ErrorRow{"NoModule", "[Collector]\nLogFolder=l\nStateFolder=s\n",
                 " no [Module NAME] section"},
        ErrorRow{"BrokerPortZero", kGood + "[MQTT]\nPort=0\n",
                 "7: [MQTT] Port=0: out of range 1..65535"},
        ErrorRow{"QoSTwo", kGood + "[MQTT]\nQoS=2\n", "7: [MQTT] QoS=2: out of range 0..1"},
        ErrorRow{"KeepAliveTooShort", kGood + "[MQTT]\nKeepAlive=4\n",
                 "7: [MQTT] KeepAlive=4: out of range 5..3600"},
        ErrorRow{"QueueLimitZero", kGood + "[MQTT]\nQueueLimitMB=0\n",
                 "7: [MQTT] QueueLimitMB=0: out of range 1..1048576"},
        ErrorRow{"ReconnectMaxTooLong", kGood + "[MQTT]\nReconnectMax=3601\n",
                 "7: [MQTT] ReconnectMax=3601: out of range 1..3600"},
        ErrorRow{"ClientIdWithASpace", kGood + "[MQTT]\nClientId=a b\n",
                 "7: [MQTT] ClientId=a b: only letters, digits, - and _"},
        ErrorRow{"TopicPrefixWildcard", kGood + "[MQTT]\nTopicPrefix=plant/#\n",
                 "7: [MQTT] TopicPrefix=plant/#: " + kPrefixRule},
        ErrorRow{"TopicPrefixLeadingSlash", kGood + "[MQTT]\nTopicPrefix=/plant\n",
                 "7: [MQTT] TopicPrefix=/plant: " + kPrefixRule},
        ErrorRow{"CertFileWithoutKeyFile", kGood + "[MQTT]\nCAFile=ca\nCertFile=c\n",
                 "8: [MQTT]: CertFile and KeyFile go together"},
        ErrorRow{"NoKeyValueLine", kGood + "this is not a line\n",
                 "6: neither a [section], a key=value line nor a ;comment"},
        ErrorRow{"KeyBeforeAnySection", "Stray=1\n" + kGood,
                 "1: Stray: a key before the first section"}),
    testing_support::RowName());

TEST(Config, ReportsEveryErrorNotOnlyTheFirst) {
  const std::string text = kGood + "PortNo=-1\nTimeOut=0\n[Module b]\nIPAddress=x\n[Other]\n";
  const ConfigResult result = ParseConfig("/c.ini", text, "host");
  EXPECT_EQ(result.errors,
            (std::vector<std::string>{"/c.ini:6: [Module a] PortNo=-1: out of range 1..65535",
                                      "/c.ini:7: [Module a] TimeOut=0: out of range 100..5000",
                                      "/c.ini:9: [Module b] IPAddress=x: not a dotted IPv4 address",
                                      "/c.ini:10: [Other]: unknown section"}));
}

TEST(Config, TakesTheDefaultsAndTheDialogsMeanings) {
  const ConfigResult result = ParseConfig("/etc/telvaro/c.ini", kGood, "plant.host");
  ASSERT_TRUE(result.Good()) << testing::PrintToString(result.errors);
  const CollectorConfig& c = result.config;
  EXPECT_EQ(c.logFolder, "/etc/telvaro/logs");
  EXPECT_EQ(c.stateFolder, "/etc/telvaro/state");
  EXPECT_EQ(c.mqtt.host, "localhost");
  EXPECT_EQ(c.mqtt.port, 1883);
  EXPECT_EQ(c.mqtt.clientId, "telvaro-plant-host");
  EXPECT_EQ(c.mqtt.topicPrefix, "telvaro");
  EXPECT_EQ(c.mqtt.qos, 1);
  EXPECT_EQ(c.mqtt.keepAlive, 60);
  EXPECT_EQ(c.mqtt.queueLimitMB, 100);
  EXPECT_EQ(c.mqtt.reconnectMax, 30);
  ASSERT_EQ(c.modules.size(), 1u);
  TMonitorSettings expected;
  expected.IPAddress = "127.0.0.1";
  EXPECT_EQ(c.modules[0].settings, expected);
  EXPECT_EQ(c.modules[0].name, "a");
}

// An editor that saves with a byte-order mark, UTF-8 or UTF-16, changes nothing it means.
TEST(Config, ReadsAFileSavedWithAByteOrderMark) {
  std::string utf16 = "\xFF\xFE";
  for (const char c : kGood) utf16 += {c, '\0'};
  for (const std::string& text : {"\xEF\xBB\xBF" + kGood, utf16}) {
    const ConfigResult result = ParseConfig("/c.ini", text, "host");
    ASSERT_TRUE(result.Good()) << testing::PrintToString(result.errors);
    EXPECT_EQ(result.config.logFolder, "/logs");
    ASSERT_EQ(result.config.modules.size(), 1u);
    EXPECT_EQ(result.config.modules[0].settings.IPAddress, "127.0.0.1");
  }
}

TEST(Config, ReadsNamesInAnyCaseAndPathsFromTheFilesFolder) {
  const std::string text =
      "[collector]\nlogfolder = /var/log/telvaro\n  STATEFOLDER=state \n"
      "[mqtt]\nhost=broker\nport=8883\nCaFile=ca.pem\nCertFile=c.pem\nKeyFile=/k.pem\n"
      "PasswordFile=../pw\nUsername=u\nQoS=0\nTopicPrefix=plant/line-1\nClientId=c_1\n"
      "; a comment\n\n[MODULE press-1]\nipaddress=127.0.0.1\nportno=5001\ndevicenum=960\n"
      "TimeOut=999\n[Module press-2]\nIPAddress=127.0.0.1\nPortNo=5001\nDeviceStart=-5\n"
      "Interval=6\nTimeOut=5000\n";
  const ConfigResult result = ParseConfig("/srv/t/c.ini", text, "h");
  ASSERT_TRUE(result.Good()) << testing::PrintToString(result.errors);
  const CollectorConfig& c = result.config;
  EXPECT_EQ(c.logFolder, "/var/log/telvaro");
  EXPECT_EQ(c.stateFolder, "/srv/t/state");
  EXPECT_EQ(c.mqtt.caFile, "/srv/t/ca.pem");
  EXPECT_EQ(c.mqtt.certFile, "/srv/t/c.pem");
  EXPECT_EQ(c.mqtt.keyFile, "/k.pem");
  EXPECT_EQ(c.mqtt.passwordFile, "/srv/pw");
  EXPECT_EQ(c.mqtt.port, 8883);
  EXPECT_EQ(c.mqtt.qos, 0);
  EXPECT_EQ(c.mqtt.topicPrefix, "plant/line-1");
  ASSERT_EQ(c.modules.size(), 2u);
  EXPECT_EQ(c.modules[0].name, "press-1");
  EXPECT_EQ(c.modules[0].settings.DeviceNum, 960);
  EXPECT_EQ(c.modules[0].settings.TimeOut, 999) << "shorter than the interval";
  // Two sections may poll the same module for two ranges.
  EXPECT_EQ(c.modules[1].settings.PortNo, 5001);
  EXPECT_EQ(c.modules[1].settings.DeviceStart, -5);
  EXPECT_EQ(c.modules[1].settings.Interval, 6);
  EXPECT_EQ(c.modules[1].settings.TimeOut, 5000);
}

class ConfigFileTest : public testing::Test {
 protected:
  std::string Write(const std::string& passwordMode) {
    const std::string path = dir_.File("c.ini");
    TempDir::Write(dir_.File("pw"), "secret\r\nsecond line\n");
    chmod(dir_.File("pw").c_str(), static_cast<mode_t>(std::stoi(passwordMode, nullptr, 8)));
    // Over TLS, so that the password's mode is the only thing to warn of.
    TempDir::Write(dir_.File("ca"), "");
    TempDir::Write(path, kGood + "[MQTT]\nPasswordFile=pw\nCAFile=ca\n");
    return path;
  }
  TempDir dir_;
};

TEST_F(ConfigFileTest, APasswordFileOthersMayReadGetsAWarningOnly) {
  const std::string path = Write("644");
  const ConfigResult result = LoadConfig(path);
  EXPECT_TRUE(result.Good());
  EXPECT_EQ(result.warnings,
            std::vector<std::string>{path + ": warning: the password file " + dir_.File("pw") +
                                     " can be read by other users"});
  const Outcome run = Collector({"--check", path});
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(run.err, "telvaro-collector: " + result.warnings[0] + "\n");
  EXPECT_EQ(run.out, path + ": no errors, 1 modules\n");
}

TEST_F(ConfigFileTest, APrivatePasswordFileIsReadToItsFirstLineEnd) {
  const std::string path = Write("600");
  const ConfigResult result = LoadConfig(path);
  EXPECT_TRUE(result.Good());
  EXPECT_TRUE(result.warnings.empty());
  EXPECT_EQ(ReadPassword(result.config.mqtt.passwordFile), "secret");
  EXPECT_EQ(PasswordOf("pw\n"), "pw");
  EXPECT_EQ(PasswordOf("pw"), "pw");
}

TEST_F(ConfigFileTest, AMissingPasswordFileIsAnError) {
  const std::string path = dir_.File("c.ini");
  TempDir::Write(path, kGood + "[MQTT]\nPasswordFile=none\n");
  const ConfigResult result = LoadConfig(path);
  ASSERT_EQ(result.errors.size(), 1u);
  EXPECT_EQ(result.errors[0], path + ":7: [MQTT] PasswordFile=" + dir_.File("none") +
                                  ": cannot read the file: No such file or directory");
}

// Whichever check finds them, the errors come in the file's order.
TEST_F(ConfigFileTest, ErrorsOfTheFilesNamedComeInLineOrder) {
  const std::string path = dir_.File("c.ini");
  TempDir::Write(path, kGood + "[MQTT]\nPasswordFile=none\nQoS=2\n");
  const ConfigResult result = LoadConfig(path);
  EXPECT_EQ(result.errors,
            (std::vector<std::string>{path + ":7: [MQTT] PasswordFile=" + dir_.File("none") +
                                          ": cannot read the file: No such file or directory",
                                      path + ":8: [MQTT] QoS=2: out of range 0..1"}));
}

TEST_F(ConfigFileTest, AFolderInPlaceOfAFileIsAnError) {
  const std::string path = dir_.File("c.ini");
  std::filesystem::create_directory(dir_.File("certs"));
  TempDir::Write(path, kGood + "[MQTT]\nCAFile=certs\n");
  const ConfigResult result = LoadConfig(path);
  EXPECT_EQ(result.errors,
            std::vector<std::string>{path + ":7: [MQTT] CAFile=" + dir_.File("certs") +
                                     ": cannot read the file: Is a directory"});
}

// The unit's credential exists only inside the service: a shell's --check says so and
// passes, the service itself still refuses it missing.
TEST_F(ConfigFileTest, AServiceCredentialIsANoteForTheShellOnly) {
  const std::string path = dir_.File("c.ini");
  const std::string credential = std::string(kCredentialsFolder) + "telvaro-test-" +
                                 std::to_string(getpid()) + ".service/mqtt-password";
  TempDir::Write(path, kGood + "[MQTT]\nCAFile=ca\nPasswordFile=" + credential + "\n");
  TempDir::Write(dir_.File("ca"), "");
  const ConfigResult shell = LoadConfig(path, ConfigReader::kShell);
  EXPECT_TRUE(shell.Good()) << testing::PrintToString(shell.errors);
  const std::string note = path + ":8: note: [MQTT] PasswordFile=" + credential +
                           ": systemd makes this file for the service alone while it runs; "
                           "checked when it starts";
  EXPECT_EQ(shell.warnings, std::vector<std::string>{note});
  const Outcome run = Collector({"--check", path});
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(run.err, "telvaro-collector: " + note + "\n");

  const ConfigResult service = LoadConfig(path);
  EXPECT_EQ(service.errors,
            std::vector<std::string>{path + ":8: [MQTT] PasswordFile=" + credential +
                                     ": cannot read the file: No such file or "
                                     "directory"});
  // A file that is missing anywhere else stays an error for the shell too.
  TempDir::Write(path, kGood + "[MQTT]\nCAFile=ca\nPasswordFile=none\n");
  EXPECT_EQ(LoadConfig(path, ConfigReader::kShell).errors.size(), 1u);
}

TEST_F(ConfigFileTest, EveryFileTheBrokerNeedsMustBeReadable) {
  const std::string path = dir_.File("c.ini");
  TempDir::Write(dir_.File("ca.pem"), "x");
  TempDir::Write(path, kGood + "[MQTT]\nCAFile=ca.pem\nCertFile=c.pem\nKeyFile=k.pem\n");
  const ConfigResult result = LoadConfig(path);
  EXPECT_EQ(result.errors,
            (std::vector<std::string>{path + ":8: [MQTT] CertFile=" + dir_.File("c.pem") +
                                          ": cannot read the file: No such file or directory",
                                      path + ":9: [MQTT] KeyFile=" + dir_.File("k.pem") +
                                          ": cannot read the file: No such file or directory"}));
}

TEST(CommandLine, AnswersVersionHelpAndBadArguments) {
  TempDir dir;
  const Outcome version = Collector({"--version"});
  EXPECT_EQ(version.exitCode, 0);
  EXPECT_EQ(version.out, "telvaro-collector 0.1\n");
  const Outcome help = Collector({"--help"});
  EXPECT_EQ(help.exitCode, 0);
  EXPECT_EQ(help.out.rfind("usage: telvaro-collector CONFIG", 0), 0u) << help.out;
  for (const std::vector<std::string>& bad :
       std::vector<std::vector<std::string>>{{}, {"--nonsense"}, {"a", "b"}, {"--check"}}) {
    const Outcome run = Collector(bad);
    EXPECT_EQ(run.exitCode, 2) << testing::PrintToString(bad);
    EXPECT_EQ(run.err.rfind("usage: ", 0), 0u) << testing::PrintToString(bad);
  }
  const Outcome missing = Collector({dir.File("none.ini")});
  EXPECT_EQ(missing.exitCode, 2);
  EXPECT_EQ(missing.err, "telvaro-collector: " + dir.File("none.ini") +
                             ": cannot read the file: No such file or directory\n");
}

// A name that is not a readable file gets its reason, where the system gives none.
TEST(CommandLine, SaysWhyAConfigThatIsNoFileCannotBeRead) {
  TempDir dir;
  std::filesystem::create_directory(dir.File("folder.ini"));
  TempDir::Write(dir.File("large.ini"), kGood + std::string(1024 * 1024, ';'));
  const Outcome folder = Collector({"--check", dir.File("folder.ini")});
  EXPECT_EQ(folder.exitCode, 2);
  EXPECT_EQ(folder.err, "telvaro-collector: " + dir.File("folder.ini") +
                            ": cannot read the file: not a regular file\n");
  const Outcome large = Collector({"--check", dir.File("large.ini")});
  EXPECT_EQ(large.exitCode, 2);
  EXPECT_EQ(large.err, "telvaro-collector: " + dir.File("large.ini") +
                           ": cannot read the file: larger than 1048576 bytes\n");
}

}  // namespace
}  // namespace telvaro::collector
