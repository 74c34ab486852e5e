// Any INI file read, saved and read again: every setting survives, the file keeps its
// byte-order mark and encoding, and every line that is not one of the seven settings is
// written back as it was, line end included, in its order. The file's bytes go to the
// text the INI rules read and back unchanged, whatever they are.
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "core/IniFile.h"
#include "core/Settings.h"
#include "fuzz/FuzzInput.h"
#include "tests/support/TempDir.h"

namespace {

using telvaro::fuzzing::Fail;

// Each line with its line end.
std::vector<std::string> Lines(std::string_view text) {
  std::vector<std::string> lines;
  while (!text.empty()) {
    const auto end = text.find('\n');
    const std::size_t length = end == std::string_view::npos ? text.size() : end + 1;
    lines.emplace_back(text.substr(0, length));
    text.remove_prefix(length);
  }
  return lines;
}

std::string WithoutEnd(std::string line) {
  if (!line.empty() && line.back() == '\n') line.pop_back();
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return line;
}

// A line that had no line end (the last) may gain one when a line is added after it.
bool SameLine(const std::string& original, const std::string& saved) {
  if (saved == original) return true;
  return !original.ends_with('\n') && (saved == original + "\n" || saved == original + "\r\n");
}

std::string Blanks(std::string text) {
  const auto blank = [](char c) { return c == ' ' || c == '\t'; };
  while (!text.empty() && blank(text.front())) text.erase(text.begin());
  while (!text.empty() && blank(text.back())) text.pop_back();
  return text;
}

bool IsSettingLine(const std::string& line) {
  const std::string body = Blanks(WithoutEnd(line));
  const auto eq = body.find('=');
  if (body.empty() || body.front() == '[' || body.front() == ';' || eq == std::string::npos) {
    return false;
  }
  std::string key = Blanks(body.substr(0, eq));
  std::transform(key.begin(), key.end(), key.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  for (const char* name :
       {"ipaddress", "portno", "interval", "timeout", "devicename", "devicestart", "devicenum"}) {
    if (key == name) return true;
  }
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // In memory where there is such a folder: every save flushes to disk.
  static const telvaro::testing_support::TempDir dir(::access("/dev/shm", W_OK) == 0
                                                         ? std::filesystem::path("/dev/shm")
                                                         : std::filesystem::temp_directory_path());
  static const std::string path = dir.File("Telvaro.ini");
  const std::string original(telvaro::fuzzing::FuzzInput(data, size).RestAsText());
  const telvaro::IniText read = telvaro::DecodeIniBytes(original);
  if (telvaro::EncodeIniText(read) != original)
    Fail("the bytes changed on their way to text and back");
  telvaro::testing_support::TempDir::Write(path, original);

  const telvaro::TMonitorSettings first = telvaro::Load(path);
  if (!telvaro::Save(first, path)) Fail("saving to a writable file");
  const telvaro::IniText saved =
      telvaro::DecodeIniBytes(telvaro::testing_support::TempDir::Read(path));
  const telvaro::TMonitorSettings second = telvaro::Load(path);

  if (saved.encoding != read.encoding || saved.halfUnit != read.halfUnit) {
    Fail("the file's encoding changed");
  }
  // A value never carries a line break into the file.
  telvaro::TMonitorSettings expected = first;
  expected.IPAddress = Blanks(first.IPAddress.substr(0, first.IPAddress.find_first_of("\r\n")));
  if (!(second == expected)) Fail("a setting changed on its way through the file");

  const std::vector<std::string> after = Lines(saved.text);
  auto at = after.begin();
  for (const std::string& line : Lines(read.text)) {
    if (IsSettingLine(line)) continue;
    at = std::find_if(at, after.end(),
                      [&](const std::string& candidate) { return SameLine(line, candidate); });
    if (at == after.end()) Fail("a foreign line was lost, moved or changed");
    ++at;
  }
  return 0;
}
