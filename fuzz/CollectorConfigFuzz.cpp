// Any bytes read as the collector's config: the reading never fails on its own, says the
// same twice, names only lines the file has, and a config it takes is one the program can
// run: plain module names, none twice, every number inside its key's range.
#include <algorithm>
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>

#include "collector/Config.h"
#include "fuzz/FuzzInput.h"

namespace {

using telvaro::fuzzing::Fail;

constexpr char kPath[] = "/etc/telvaro/collector.ini";

// The line number after "PATH:", or 0 for an error of the whole file.
long LineOf(const std::string& error) {
  const std::string prefix = std::string(kPath) + ":";
  if (error.rfind(prefix, 0) != 0) Fail("an error that does not name the file");
  std::size_t at = prefix.size();
  long line = 0;
  while (at < error.size() && std::isdigit(static_cast<unsigned char>(error[at]))) {
    line = line * 10 + (error[at++] - '0');
    if (line > 1'000'000'000) Fail("a line number beyond any file");
  }
  return at < error.size() && error[at] == ':' ? line : 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  const auto result = telvaro::collector::ParseConfig(kPath, text, "host");
  const auto again = telvaro::collector::ParseConfig(kPath, text, "host");
  if (result.errors != again.errors || result.warnings != again.warnings) {
    Fail("the same file read twice says different things");
  }
  // Lines as the INI rules count them, a last line without its end included; a UTF-16
  // file has at most as many as its bytes.
  const long lines = static_cast<long>(std::count(text.begin(), text.end(), '\n')) + 1;
  for (const std::string& error : result.errors) {
    if (LineOf(error) > lines) Fail("an error names a line the file does not have");
  }
  if (!result.Good()) return 0;

  const auto& config = result.config;
  if (config.modules.empty()) Fail("a config without a module was taken");
  if (config.logFolder.empty() || config.stateFolder.empty()) Fail("a folder left empty");
  std::set<std::string> names;
  for (const auto& module : config.modules) {
    if (!telvaro::collector::IsPlainName(module.name)) Fail("a module name that is not plain");
    std::string lower = module.name;
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (!names.insert(lower).second) Fail("a module named twice");
    const auto& s = module.settings;
    if (s.PortNo < 0 || s.PortNo > 65535) Fail("a module port out of range");
    if (s.DeviceName < 0 || s.DeviceName > 27) Fail("a device kind out of range");
  }
  const auto& mqtt = config.mqtt;
  if (mqtt.port < 1 || mqtt.port > 65535) Fail("a broker port out of range");
  if (mqtt.qos != 0 && mqtt.qos != 1) Fail("a QoS other than 0 or 1");
  if (!telvaro::collector::IsPlainName(mqtt.clientId)) Fail("a client id that is not plain");
  if (mqtt.topicPrefix.empty() || mqtt.topicPrefix.find_first_of("+#") != std::string::npos) {
    Fail("a topic prefix a subscriber could not use");
  }
  return 0;
}
