#include "Settings.h"

#include <algorithm>

#include "IniFile.h"
#include "Utf8.h"

namespace telvaro {

namespace {

constexpr const char* kSection = "Setup";
// The profile string is read into a buffer of this size, terminator included.
constexpr std::size_t kIPAddressBuffer = 1024;

struct IntKey {
  const char* name;
  std::int32_t TMonitorSettings::*field;
};
constexpr IntKey kIntKeys[] = {
    {"PortNo", &TMonitorSettings::PortNo},           {"Interval", &TMonitorSettings::Interval},
    {"TimeOut", &TMonitorSettings::TimeOut},         {"DeviceName", &TMonitorSettings::DeviceName},
    {"DeviceStart", &TMonitorSettings::DeviceStart}, {"DeviceNum", &TMonitorSettings::DeviceNum},
};

bool WriteAll(FileLayer& files, FileLayer::Handle file, const std::string& text) {
  std::size_t done = 0;
  while (done < text.size()) {
    const std::int64_t n = files.WriteAt(file, static_cast<std::int64_t>(done), text.data() + done,
                                         text.size() - done);
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

bool WriteWhole(FileLayer& files, FileLayer::Handle file, const std::string& text) {
  return WriteAll(files, file, text) &&
         files.Truncate(file, static_cast<std::int64_t>(text.size())) && files.Flush(file);
}

// For a folder where no new file can be made: the file itself is rewritten.
// Should that fail part-way, the old text is put back as far as it will go.
bool RewriteInPlace(FileLayer& files, const std::string& path, const std::string& text,
                    const std::string& old) {
  const FileLayer::Handle file = files.OpenForRewrite(path);
  if (file == FileLayer::kNoHandle) return false;
  const bool written = WriteWhole(files, file, text);
  if (!written) WriteWhole(files, file, old);
  const bool closed = files.Close(file);
  return written && closed;
}

// The profile string's buffer cuts the address. Text from a file with a byte-order mark
// is UTF-8 here: the cut splits no character, so the save writes no broken one.
std::string CutAddress(const std::string& value, IniEncoding encoding) {
  constexpr std::size_t kMost = kIPAddressBuffer - 1;
  return value.substr(0, encoding == IniEncoding::kBytes ? std::min(value.size(), kMost)
                                                         : Utf8PrefixLength(value, kMost));
}

}  // namespace

std::string IniPathFor(const std::string& executablePath) {
  std::size_t name = executablePath.size();
  while (name > 0 && !IsPathSeparator(executablePath[name - 1])) --name;
  const std::size_t dot = executablePath.rfind('.');
  // A name that only starts with a dot has no extension to replace.
  const bool hasExtension = dot != std::string::npos && dot > name;
  return executablePath.substr(0, hasExtension ? dot : executablePath.size()) + ".ini";
}

std::string IniPath() {
  const std::string exe = ExecutablePath();
  return IniPathFor(exe.empty() ? std::string("Telvaro") : exe);
}

TMonitorSettings Load(const std::string& path, FileLayer& files) {
  TMonitorSettings settings;
  std::string bytes;
  if (files.ReadFile(path, kMaxIniSize, bytes) != FileLayer::ReadResult::kRead) return settings;
  const IniText text = DecodeIniBytes(bytes);
  const IniFile ini = IniFile::Parse(text.text);
  if (auto address = ini.Get(kSection, "IPAddress")) {
    settings.IPAddress = CutAddress(*address, text.encoding);
  }
  for (const auto& key : kIntKeys) {
    if (auto value = ini.Get(kSection, key.name)) {
      settings.*key.field = ParseProfileInt(*value, settings.*key.field);
    }
  }
  return settings;
}

bool Save(const TMonitorSettings& settings, const std::string& path, FileLayer& files) {
  // A link stays a link: its target gets the settings, and the temporary file lies beside it.
  std::string target;
  if (!files.FinalPath(path, target)) return false;
  const FileLayer::FileInfo info = files.Inspect(target);
  // A read-only file was made so on purpose; anything but a regular file is not ours to replace.
  if (info.exists && (!info.regular || !info.writable)) return false;
  std::string old;
  // A file that exists but cannot be read whole is not replaced: its contents would be lost.
  if (info.exists && files.ReadFile(target, kMaxIniSize, old) != FileLayer::ReadResult::kRead) {
    return false;
  }
  // Written back as it was read: with its byte-order mark, in UTF-16 when it was.
  IniText decoded = DecodeIniBytes(old);
  IniFile ini = IniFile::Parse(decoded.text);
  ini.Set(kSection, "IPAddress", settings.IPAddress);
  for (const auto& key : kIntKeys) ini.Set(kSection, key.name, std::to_string(settings.*key.field));
  decoded.text = ini.Serialize();
  const std::string text = EncodeIniText(decoded);

  std::string temp;
  const FileLayer::Handle file = files.CreateTempBeside(target, temp);
  if (file == FileLayer::kNoHandle) return info.exists && RewriteInPlace(files, target, text, old);
  const bool written = WriteAll(files, file, text) && files.Flush(file);
  const bool closed = files.Close(file);
  if (written && closed && files.Replace(temp, target)) return true;
  files.Remove(temp);
  return false;
}

}  // namespace telvaro
