#pragma once

// The collector's configuration file: [Collector], [MQTT] and one [Module NAME] section per
// polled device range, read with the core's INI rules. Every fault is reported, each naming
// the file, the line and the key.

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "core/Settings.h"

namespace telvaro::collector {

struct MqttConfig {
  std::string host = "localhost";
  int port = 1883;
  std::string clientId;  // "telvaro-" and the host name when not given
  std::string topicPrefix = "telvaro";
  int qos = 1;
  int keepAlive = 60;  // seconds
  std::string username;
  std::string passwordFile, caFile, certFile, keyFile;  // absolute, or empty
  int queueLimitMB = 100;
  int reconnectMax = 30;  // seconds: the back-off's limit
  bool mqtt5 = false;     // ProtocolVersion=5, else 3.1.1
  bool operator==(const MqttConfig&) const = default;
};

struct ModuleConfig {
  std::string name;
  TMonitorSettings settings;
  int line = 0;  // of the section header
};

// What is done with the CSV files of days that are over.
struct HousekeepingRules {
  int keepDays = 0;  // 0: keep every day
  bool gzip = false;
  bool Any() const { return keepDays > 0 || gzip; }
};

struct CollectorConfig {
  std::string logFolder, stateFolder;  // absolute
  HousekeepingRules housekeeping;
  MqttConfig mqtt;
  std::vector<ModuleConfig> modules;
};

struct ConfigResult {
  CollectorConfig config;
  std::vector<std::string> errors;    // each a whole message, without the program's prefix
  std::vector<int> errorLines;        // the line of each error; INT_MAX for the file's end
  std::vector<std::string> warnings;  // the same; none of them stops the start
  // The line of each file named under [MQTT] (PasswordFile, CAFile, CertFile, KeyFile).
  std::map<std::string, int> fileLines;
  bool Good() const { return errors.empty(); }
};

// Reads `text` as the file at `path` holds it; relative paths in it are taken from the
// file's folder. `hostName` makes the default client id. Looks at no other file.
ConfigResult ParseConfig(const std::string& path, const std::string& text,
                         const std::string& hostName);

// Who reads the config: the service itself, or `--check` from a shell, where a file only
// the service's user may read, or one systemd makes for the service alone, is a note.
enum class ConfigReader { kService, kShell };

// Reads the file and checks the files it names: each must be a readable file, and the
// password file gets a warning when others may read it too. The errors in line order.
ConfigResult LoadConfig(const std::string& path, ConfigReader reader = ConfigReader::kService);

// Where systemd puts a unit's credentials (LoadCredential=).
inline constexpr const char* kCredentialsFolder = "/run/credentials/";

// Letters, digits, "-" and "_", at least one.
bool IsPlainName(const std::string& name);

}  // namespace telvaro::collector
