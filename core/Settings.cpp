#include "Settings.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>

#include "IniFile.h"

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

enum class ReadResult { kRead, kMissing, kFailed };

ReadResult ReadFile(const std::string& path, std::string& text) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return errno == ENOENT ? ReadResult::kMissing : ReadResult::kFailed;
  char chunk[4096];
  ssize_t n;
  while ((n = ::read(fd, chunk, sizeof chunk)) > 0 || (n < 0 && errno == EINTR)) {
    if (n > 0) text.append(chunk, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return n == 0 ? ReadResult::kRead : ReadResult::kFailed;
}

bool WriteAll(int fd, const std::string& text) {
  std::size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

mode_t NewFileMode(const std::string& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) == 0) return info.st_mode & 07777;
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return 0666 & ~mask;
}

}  // namespace

std::string IniPathFor(const std::string& executablePath) {
  return std::filesystem::path(executablePath).replace_extension(".ini").string();
}

std::string IniPath() {
  std::error_code error;
  const auto exe = std::filesystem::read_symlink("/proc/self/exe", error);
  return IniPathFor(error ? std::string("Telvaro") : exe.string());
}

TMonitorSettings Load(const std::string& path) {
  TMonitorSettings settings;
  std::string text;
  if (ReadFile(path, text) != ReadResult::kRead) return settings;
  const IniFile ini = IniFile::Parse(text);
  if (auto address = ini.Get(kSection, "IPAddress")) {
    settings.IPAddress = address->substr(0, kIPAddressBuffer - 1);
  }
  for (const auto& key : kIntKeys) {
    if (auto value = ini.Get(kSection, key.name)) {
      settings.*key.field = ParseProfileInt(*value, settings.*key.field);
    }
  }
  return settings;
}

bool Save(const TMonitorSettings& settings, const std::string& path) {
  std::string text;
  // A file that exists but cannot be read is not replaced: its contents would be lost.
  if (ReadFile(path, text) == ReadResult::kFailed) return false;
  IniFile ini = IniFile::Parse(text);
  ini.Set(kSection, "IPAddress", settings.IPAddress);
  for (const auto& key : kIntKeys) ini.Set(kSection, key.name, std::to_string(settings.*key.field));

  std::string temp = path + ".XXXXXX";
  const int fd = ::mkstemp(temp.data());
  if (fd < 0) return false;
  const bool written =
      ::fchmod(fd, NewFileMode(path)) == 0 && WriteAll(fd, ini.Serialize()) && ::fsync(fd) == 0;
  const bool closed = ::close(fd) == 0;
  if (written && closed && ::rename(temp.c_str(), path.c_str()) == 0) return true;
  ::unlink(temp.c_str());
  return false;
}

}  // namespace telvaro
