#include "collector/Config.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <climits>
#include <cstring>
#include <filesystem>
#include <functional>
#include <limits>
#include <map>
#include <optional>

#include "core/DeviceKinds.h"
#include "core/FileLayer.h"
#include "core/IniFile.h"
#include "core/Utf8.h"
#include "runtime/Texts.h"
#include "runtime/UdpEndpoint.h"

namespace telvaro::collector {

namespace {

using LineKind = IniFile::LineKind;

std::string Lower(std::string_view text) {
  std::string lower(text);
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return lower;
}

// The MC protocol's batch read in words reads at most this many in one request.
constexpr std::int32_t kMostWordsARequestReads = 960;

// Valid UTF-8 without control characters (C0, DEL, C1) and without NUL: what a topic may be.
bool IsTopicText(std::string_view text) {
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t from = at;
    const char32_t c = DecodeUtf8(text, at);
    if (c < 0x20 || (c >= 0x7F && c <= 0x9F)) return false;
    if (c == 0xFFFD && text.substr(from, at - from) != "\xEF\xBF\xBD") return false;
  }
  return true;
}

struct Range {
  std::int64_t min, max;
};

// A setting's range; equal bounds mean no limit, any 32-bit value.
Range RangeOf(SettingRange range) {
  if (range.Unlimited()) {
    return {std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()};
  }
  return {range.min, range.max};
}

enum class SectionKind { kCollector, kMqtt, kModule };

// One key line as the rules see it.
struct KeyLine {
  int number;
  std::string section;  // as written, for the messages
  std::string key;      // as written
  std::string value;
};

class Reader {
 public:
  Reader(const std::string& path, ConfigResult& result)
      : path_(path),
        folder_(std::filesystem::absolute(std::filesystem::path(path)).parent_path()),
        result_(result) {}

  void Error(TextId id, int line, std::initializer_list<std::string_view> data) {
    std::vector<std::string_view> all{path_};
    const std::string number = std::to_string(line);
    all.push_back(number);
    all.insert(all.end(), data.begin(), data.end());
    errors_.emplace_back(line, Expand(id, all));
  }

  // The errors into the result in the file's order, whichever check found them.
  void Finish() {
    std::stable_sort(errors_.begin(), errors_.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    for (auto& [line, text] : errors_) {
      result_.errors.push_back(std::move(text));
      result_.errorLines.push_back(line);
    }
    errors_.clear();
  }

  std::optional<std::int64_t> Number(const KeyLine& line, Range range) {
    std::string_view text = line.value;
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    const bool whole = !text.empty() && end == text.data() + text.size();
    if (!whole || (error != std::errc() && error != std::errc::result_out_of_range) ||
        (text.size() > 1 && text[0] == '+')) {
      Error(TextId::kConfigNotNumber, line.number, {line.section, line.key, line.value});
      return std::nullopt;
    }
    if (error == std::errc::result_out_of_range || value < range.min || value > range.max) {
      Error(TextId::kConfigOutOfRange, line.number,
            {line.section, line.key, line.value, std::to_string(range.min),
             std::to_string(range.max)});
      return std::nullopt;
    }
    return value;
  }

  template <class Int>
  void Set(Int& field, const KeyLine& line, Range range) {
    if (const auto value = Number(line, range)) field = static_cast<Int>(*value);
  }

  bool NotEmpty(const KeyLine& line) {
    if (!line.value.empty()) return true;
    Error(TextId::kConfigEmptyValue, line.number, {line.section, line.key});
    return false;
  }

  // A path from the file, taken from the file's folder when relative; empty stays empty.
  std::string PathOf(const std::string& value) const {
    if (value.empty()) return {};
    return (folder_ / std::filesystem::path(value)).lexically_normal().string();
  }

 private:
  static std::string Expand(TextId id, const std::vector<std::string_view>& data) {
    // Text() takes an initializer list; the messages have at most eight pieces of data.
    std::string_view d[8];
    for (std::size_t i = 0; i < data.size() && i < 8; ++i) d[i] = data[i];
    return Text(id, {d[0], d[1], d[2], d[3], d[4], d[5], d[6], d[7]});
  }

  std::string path_;
  std::filesystem::path folder_;
  ConfigResult& result_;
  std::vector<std::pair<int, std::string>> errors_;
};

using Rule = std::function<void(Reader&, CollectorConfig&, ModuleConfig*, const KeyLine&)>;

struct KeyRule {
  std::string_view name;
  bool required;
  Rule apply;
};

const std::vector<KeyRule>& CollectorRules() {
  static const std::vector<KeyRule> rules = {
      {"LogFolder", true,
       [](Reader& r, CollectorConfig& c, ModuleConfig*, const KeyLine& l) {
         if (r.NotEmpty(l)) c.logFolder = r.PathOf(l.value);
       }},
      {"StateFolder", true,
       [](Reader& r, CollectorConfig& c, ModuleConfig*, const KeyLine& l) {
         if (r.NotEmpty(l)) c.stateFolder = r.PathOf(l.value);
       }},
      {"KeepDays", false,
       [](Reader& r, CollectorConfig& c, ModuleConfig*, const KeyLine& l) {
         r.Set(c.housekeeping.keepDays, l, {0, 36500});
       }},
      {"Compress", false,
       [](Reader& r, CollectorConfig& c, ModuleConfig*, const KeyLine& l) {
         const std::string value = Lower(l.value);
         if (value == "gzip" || value == "none") {
           c.housekeeping.gzip = value == "gzip";
         } else {
           r.Error(TextId::kConfigBadCompress, l.number, {l.section, l.key, l.value});
         }
       }},
  };
  return rules;
}

Rule PathRule(std::string MqttConfig::*field) {
  return [field](Reader& r, CollectorConfig& c, ModuleConfig*, const KeyLine& l) {
    c.mqtt.*field = r.PathOf(l.value);
  };
}

Rule NumberRule(int MqttConfig::*field, Range range) {
  return [field, range](Reader& r, CollectorConfig& c, ModuleConfig*, const KeyLine& l) {
    r.Set(c.mqtt.*field, l, range);
  };
}

const std::vector<KeyRule>& MqttRules() {
  static const std::vector<KeyRule> rules = {
      {"Host", false,
       [](Reader& r, CollectorConfig& c, ModuleConfig*, const KeyLine& l) {
         if (r.NotEmpty(l)) c.mqtt.host = l.value;
       }},
      {"Port", false, NumberRule(&MqttConfig::port, {1, 65535})},
      {"ClientId", false,
       [](Reader& r, CollectorConfig& c, ModuleConfig*, const KeyLine& l) {
         if (!IsPlainName(l.value)) {
           r.Error(TextId::kConfigBadClientId, l.number, {l.section, l.key, l.value});
         } else {
           c.mqtt.clientId = l.value;
         }
       }},
      {"TopicPrefix", false,
       [](Reader& r, CollectorConfig& c, ModuleConfig*, const KeyLine& l) {
         const std::string& v = l.value;
         // `$` topics are the broker's own; a wildcard or a control character would make
         // the broker refuse every publish, or send them all to one topic.
         if (v.empty() || v.find_first_of("+#") != std::string::npos || v.front() == '/' ||
             v.back() == '/' || v.front() == '$' || !IsTopicText(v)) {
           r.Error(TextId::kConfigBadTopicPrefix, l.number, {l.section, l.key, l.value});
         } else {
           c.mqtt.topicPrefix = v;
         }
       }},
      {"QoS", false, NumberRule(&MqttConfig::qos, {0, 1})},
      {"KeepAlive", false, NumberRule(&MqttConfig::keepAlive, {5, 3600})},
      {"Username", false,
       [](Reader&, CollectorConfig& c, ModuleConfig*, const KeyLine& l) {
         c.mqtt.username = l.value;
       }},
      {"PasswordFile", false, PathRule(&MqttConfig::passwordFile)},
      {"CAFile", false, PathRule(&MqttConfig::caFile)},
      {"CertFile", false, PathRule(&MqttConfig::certFile)},
      {"KeyFile", false, PathRule(&MqttConfig::keyFile)},
      {"QueueLimitMB", false, NumberRule(&MqttConfig::queueLimitMB, {1, 1048576})},
      {"ReconnectMax", false, NumberRule(&MqttConfig::reconnectMax, {1, 3600})},
      {"ProtocolVersion", false,
       [](Reader& r, CollectorConfig& c, ModuleConfig*, const KeyLine& l) {
         if (l.value == "3.1.1" || l.value == "5") {
           c.mqtt.mqtt5 = l.value == "5";
         } else {
           r.Error(TextId::kConfigBadProtocolVersion, l.number, {l.section, l.key, l.value});
         }
       }},
  };
  return rules;
}

Rule SettingRule(std::int32_t TMonitorSettings::*field, SettingRange range) {
  return [field, range](Reader& r, CollectorConfig&, ModuleConfig* m, const KeyLine& l) {
    r.Set(m->settings.*field, l, RangeOf(range));
  };
}

const std::vector<KeyRule>& ModuleRules() {
  static const std::vector<KeyRule> rules = {
      // Dotted only: a name lookup would hold up every other module's polling.
      // Required: the desktop's default address is never polled for a config that names none.
      {"IPAddress", true,
       [](Reader& r, CollectorConfig&, ModuleConfig* m, const KeyLine& l) {
         const auto address = ParseDottedAddress(l.value);
         if (!address || *address == 0) {
           r.Error(TextId::kConfigBadAddress, l.number, {l.section, l.key, l.value});
         } else {
           m->settings.IPAddress = l.value;
         }
       }},
      // Port 0 and Interval 0 (one request, then silence) mean nothing to a service.
      {"PortNo", false, SettingRule(&TMonitorSettings::PortNo, {1, kPortNoRange.max})},
      {"Interval", false, SettingRule(&TMonitorSettings::Interval, {1, kIntervalRange.max})},
      {"TimeOut", false, SettingRule(&TMonitorSettings::TimeOut, kTimeOutRange)},
      {"DeviceName", false,
       [](Reader& r, CollectorConfig&, ModuleConfig* m, const KeyLine& l) {
         r.Set(m->settings.DeviceName, l, {0, static_cast<std::int64_t>(kDeviceKindCount) - 1});
       }},
      {"DeviceStart", false, SettingRule(&TMonitorSettings::DeviceStart, kDeviceStartRange)},
      {"DeviceNum", false,
       SettingRule(&TMonitorSettings::DeviceNum, {kDeviceNumRange.min, kMostWordsARequestReads})},
  };
  return rules;
}

const std::vector<KeyRule>& RulesOf(SectionKind kind) {
  switch (kind) {
    case SectionKind::kCollector:
      return CollectorRules();
    case SectionKind::kMqtt:
      return MqttRules();
    case SectionKind::kModule:
      break;
  }
  return ModuleRules();
}

// One section as met in the file.
struct Section {
  SectionKind kind;
  std::string written;  // the name as written
  int line;
  std::string module;  // a module's name
  bool counts = true;  // false for a duplicate, whose keys are still checked but not used
  std::vector<KeyLine> lines;
  std::map<std::string, const KeyLine*> keys;  // lower-case key -> its line, once checked
};

// The file's sections and their key lines, and the faults of its shape: lines the INI rules
// cannot read, keys outside a section, unknown, misnamed and repeated sections. The keys of
// an unknown or misnamed section are not kept.
std::vector<Section> ReadSections(Reader& reader, const std::vector<IniFile::LineInfo>& lines) {
  std::vector<Section> sections;
  std::map<std::string, int> seen;        // lower-case [Collector] and [MQTT] -> line
  std::map<std::string, int> moduleLine;  // lower-case module name -> line
  bool inSection = false, skipping = false;
  for (const IniFile::LineInfo& line : lines) {
    switch (line.kind) {
      case LineKind::kBlank:
      case LineKind::kComment:
        continue;
      case LineKind::kOther:
        reader.Error(TextId::kConfigBadLine, line.number, {});
        continue;
      case LineKind::kKey:
        if (skipping) continue;
        if (!inSection) {
          reader.Error(TextId::kConfigKeyOutsideSection, line.number, {line.key});
        } else {
          sections.back().lines.push_back(
              {line.number, sections.back().written, line.key, line.value});
        }
        continue;
      case LineKind::kSection:
        break;
    }
    inSection = true;
    skipping = true;
    const std::string lower = Lower(line.section);
    if (lower == "collector" || lower == "mqtt") {
      const SectionKind kind = lower == "mqtt" ? SectionKind::kMqtt : SectionKind::kCollector;
      sections.push_back({kind, line.section, line.number, {}, true, {}, {}});
      if (const auto first = seen.find(lower); first != seen.end()) {
        reader.Error(TextId::kConfigDuplicateSection, line.number,
                     {line.section, std::to_string(first->second)});
        sections.back().counts = false;
      } else {
        seen[lower] = line.number;
      }
    } else if (lower.rfind("module", 0) == 0 &&
               (lower.size() == 6 || lower[6] == ' ' || lower[6] == '\t')) {
      std::string name = line.section.substr(6);
      name.erase(0, name.find_first_not_of(" \t"));
      if (!IsPlainName(name)) {
        reader.Error(TextId::kConfigBadModuleName, line.number, {line.section});
        continue;
      }
      sections.push_back({SectionKind::kModule, line.section, line.number, name, true, {}, {}});
      const std::string key = Lower(name);
      if (const auto first = moduleLine.find(key); first != moduleLine.end()) {
        reader.Error(TextId::kConfigDuplicateModule, line.number,
                     {name, std::to_string(first->second)});
        sections.back().counts = false;
      } else {
        moduleLine[key] = line.number;
      }
    } else {
      reader.Error(TextId::kConfigUnknownSection, line.number, {line.section});
      continue;
    }
    skipping = false;
  }
  return sections;
}

// One section's key lines through its rules: unknown and repeated keys, and each value.
void CheckKeys(Reader& reader, CollectorConfig& config, ModuleConfig* module, Section& section) {
  const std::vector<KeyRule>& rules = RulesOf(section.kind);
  for (const KeyLine& line : section.lines) {
    const std::string lower = Lower(line.key);
    const KeyRule* rule = nullptr;
    for (const KeyRule& r : rules) {
      if (Lower(r.name) == lower) rule = &r;
    }
    if (!rule) {
      reader.Error(TextId::kConfigUnknownKey, line.number, {section.written, line.key});
      continue;
    }
    if (const auto first = section.keys.find(lower); first != section.keys.end()) {
      reader.Error(TextId::kConfigDuplicateKey, line.number,
                   {section.written, line.key, std::to_string(first->second->number)});
      continue;
    }
    section.keys[lower] = &line;
    rule->apply(reader, config, module, line);
  }
}

// A reply awaited as long as the interval would still be awaited when the next poll is due,
// and the protocol cannot tell which request a reply answers: the timeout must be shorter.
void CheckTimeOut(Reader& reader, const ModuleConfig& module, const Section& section) {
  const TMonitorSettings& s = module.settings;
  if (s.Interval <= 0 || std::int64_t{s.TimeOut} < std::int64_t{s.Interval} * 1000) return;
  const auto given = section.keys.find("timeout");
  if (given == section.keys.end()) return;  // the default is shorter than any interval
  const KeyLine& line = *given->second;
  reader.Error(TextId::kConfigTimeOutNotBelowInterval, line.number,
               {section.written, line.key, line.value, std::to_string(s.Interval)});
}

// What the broker's settings send in clear: a password, or a TLS port spoken without TLS.
template <class LineOf>
void CheckMqtt(const std::string& path, const MqttConfig& mqtt, const LineOf& lineOf,
               ConfigResult& result) {
  if (!mqtt.caFile.empty()) return;
  if (!mqtt.passwordFile.empty()) {
    const auto [line, section] = lineOf("PasswordFile");
    result.warnings.push_back(
        Text(TextId::kConfigPasswordWithoutTls, {path, std::to_string(line), section}));
  }
  if (mqtt.port == 8883) {
    const auto [line, section] = lineOf("Port");
    result.warnings.push_back(
        Text(TextId::kConfigTlsPortWithoutCa, {path, std::to_string(line), section}));
  }
}

// What each module's name makes: its folder and files in the log folder, its topics. The
// presence topic PREFIX/collector/CLIENTID keeps the name `collector` for the collector.
void CheckNames(Reader& reader, const CollectorConfig& config, const std::vector<Section>& sections,
                int prefixLine) {
  const std::string& prefix = config.mqtt.topicPrefix;
  constexpr std::size_t kTopicMost = 65535;
  // LOGFOLDER/NAME/"2026-12-17 14-35-25.csv.gz", within the system's bounds of a name and a path.
  constexpr std::size_t kFileName = std::string_view("2026-12-17 14-35-25.csv.gz").size();
  const std::size_t pathRoom = PATH_MAX - 1 - config.logFolder.size() - 2 - kFileName;
  const std::size_t most = std::min<std::size_t>(NAME_MAX, pathRoom);
  std::vector<std::pair<int, std::string>> topics{
      {prefixLine, prefix + "/collector/" + config.mqtt.clientId}};
  for (const Section& s : sections) {
    if (s.kind != SectionKind::kModule) continue;
    if (Lower(s.module) == "collector") {
      reader.Error(TextId::kConfigReservedModule, s.line, {s.written, prefix});
    }
    if (s.module.size() > most) {
      reader.Error(TextId::kConfigNameTooLong, s.line, {s.written, std::to_string(most)});
    }
    topics.emplace_back(s.line, prefix + "/" + s.module + "/status");
  }
  for (const auto& [line, topic] : topics) {
    if (topic.size() <= kTopicMost) continue;
    const std::string shown = topic.substr(0, 40) + "...";
    reader.Error(TextId::kConfigTopicTooLong, line != 0 ? line : 1, {"MQTT", "TopicPrefix", shown});
    break;
  }
}

std::string DefaultClientId(const std::string& hostName) {
  std::string id = "telvaro-" + hostName;
  for (char& c : id) {
    if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_')) c = '-';
  }
  return id;
}

}  // namespace

bool IsPlainName(const std::string& name) {
  if (name.empty()) return false;
  for (const char c : name) {
    const bool ascii = static_cast<unsigned char>(c) < 0x80;
    if (!(ascii && (std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_'))) {
      return false;
    }
  }
  return true;
}

ConfigResult ParseConfig(const std::string& path, const std::string& text,
                         const std::string& hostName) {
  ConfigResult result;
  CollectorConfig& config = result.config;
  config.mqtt.clientId = DefaultClientId(hostName);
  Reader reader(path, result);
  // A config saved by an editor with a byte-order mark reads as the desktop's INI does.
  const IniFile ini = IniFile::Parse(DecodeIniBytes(text).text);
  const std::vector<IniFile::LineInfo> lines = ini.Lines();
  std::vector<Section> sections = ReadSections(reader, lines);

  for (Section& section : sections) {
    if (section.kind != SectionKind::kModule) {
      CheckKeys(reader, config, nullptr, section);
      continue;
    }
    ModuleConfig module{section.module, {}, section.line};
    CheckKeys(reader, config, &module, section);
    CheckTimeOut(reader, module, section);
    for (const KeyRule& rule : ModuleRules()) {
      if (rule.required && !section.keys.count(Lower(rule.name))) {
        reader.Error(TextId::kConfigMissingKey, section.line, {section.written, rule.name});
      }
    }
    if (section.counts) config.modules.push_back(std::move(module));
  }

  // Required keys, named at their section's header; a missing section at the file's end.
  const int endLine = std::max<int>(1, static_cast<int>(lines.size()));
  const auto requireAll = [&](SectionKind kind, std::string_view name) {
    const Section* found = nullptr;
    for (const Section& s : sections) {
      if (s.kind == kind && s.counts) found = &s;
    }
    for (const KeyRule& rule : RulesOf(kind)) {
      if (!rule.required) continue;
      if (!found || !found->keys.count(Lower(rule.name))) {
        reader.Error(TextId::kConfigMissingKey, found ? found->line : endLine,
                     {found ? found->written : std::string(name), rule.name});
      }
    }
  };
  requireAll(SectionKind::kCollector, "Collector");

  const auto lineOf = [&](std::string_view key) {
    for (const Section& s : sections) {
      if (s.kind == SectionKind::kMqtt && s.counts) {
        const auto found = s.keys.find(Lower(key));
        return std::make_pair(found == s.keys.end() ? 0 : found->second->number, s.written);
      }
    }
    return std::make_pair(0, std::string());
  };
  if (config.mqtt.certFile.empty() != config.mqtt.keyFile.empty()) {
    const auto [line, section] = lineOf(config.mqtt.certFile.empty() ? "KeyFile" : "CertFile");
    reader.Error(TextId::kConfigCertWithoutKey, line, {section});
  }
  for (const char* key : {"PasswordFile", "CAFile", "CertFile", "KeyFile"}) {
    result.fileLines[key] = lineOf(key).first;
  }
  CheckMqtt(path, config.mqtt, lineOf, result);
  CheckNames(reader, config, sections, lineOf("TopicPrefix").first);
  reader.Finish();

  const bool anyModule = std::any_of(sections.begin(), sections.end(), [](const Section& s) {
    return s.kind == SectionKind::kModule;
  });
  if (!anyModule) {
    result.errors.push_back(Text(TextId::kConfigNoModule, {path}));
    result.errorLines.push_back(INT_MAX);
  }
  return result;
}

ConfigResult LoadConfig(const std::string& path, ConfigReader as) {
  std::string text;
  const FileLayer::ReadResult read = SystemFiles().ReadFile(path, kMaxIniSize, text);
  if (read != FileLayer::ReadResult::kRead) {
    ConfigResult result;
    std::string why;
    switch (read) {
      case FileLayer::ReadResult::kMissing:
        why = std::strerror(ENOENT);
        break;
      case FileLayer::ReadResult::kNotRegular:
        why = Text(TextId::kConfigNotRegularFile);
        break;
      case FileLayer::ReadResult::kTooLarge:
        why = Text(TextId::kConfigTooLarge, {std::to_string(kMaxIniSize)});
        break;
      default:
        why = std::strerror(EIO);
        break;
    }
    result.errors.push_back(Text(TextId::kConfigCannotRead, {path, why}));
    result.errorLines.push_back(0);
    return result;
  }
  char host[256] = {};
  if (gethostname(host, sizeof host - 1) != 0) host[0] = '\0';
  ConfigResult result = ParseConfig(path, text, host);
  const MqttConfig& mqtt = result.config.mqtt;
  const std::pair<const char*, const std::string*> files[] = {{"PasswordFile", &mqtt.passwordFile},
                                                              {"CAFile", &mqtt.caFile},
                                                              {"CertFile", &mqtt.certFile},
                                                              {"KeyFile", &mqtt.keyFile}};
  for (const auto& [key, file] : files) {
    if (file->empty()) continue;
    const int number = result.fileLines[key];
    const std::string line = std::to_string(number);
    struct stat info {};
    int error = 0;
    if (access(file->c_str(), R_OK) != 0 || stat(file->c_str(), &info) != 0) {
      error = errno;
    } else if (S_ISDIR(info.st_mode)) {
      error = EISDIR;
    }
    const bool credential = file->rfind(kCredentialsFolder, 0) == 0;
    if (error != 0 && as == ConfigReader::kShell &&
        ((error == ENOENT && credential) || error == EACCES)) {
      result.warnings.push_back(
          error == EACCES
              ? Text(TextId::kConfigNotReadableHere,
                     {path, line, "MQTT", key, *file, std::strerror(error)})
              : Text(TextId::kConfigCredentialElsewhere, {path, line, "MQTT", key, *file}));
    } else if (error != 0) {
      // In the file's order among the others.
      const auto at = std::upper_bound(result.errorLines.begin(), result.errorLines.end(), number);
      const auto index = at - result.errorLines.begin();
      result.errorLines.insert(at, number);
      result.errors.insert(result.errors.begin() + index,
                           Text(TextId::kConfigCannotReadFile,
                                {path, line, "MQTT", key, *file, std::strerror(error)}));
    } else if (file == &mqtt.passwordFile && (info.st_mode & (S_IRGRP | S_IROTH)) != 0) {
      result.warnings.push_back(Text(TextId::kCollectorPasswordReadable, {path, *file}));
    }
  }
  return result;
}

}  // namespace telvaro::collector
