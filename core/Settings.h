#pragma once

#include <cstdint>
#include <string>

#include "FileLayer.h"

namespace telvaro {

// The seven settings, read once at start and written once at an orderly close.
// Nothing here checks or clamps: values from the INI file are used as they are.
struct TMonitorSettings {
  std::string IPAddress = "192.168.3.250";
  std::int32_t PortNo = 5000;
  std::int32_t Interval = 1;     // seconds; 0 means one request per Run
  std::int32_t TimeOut = 100;    // milliseconds
  std::int32_t DeviceName = 9;   // index into DeviceKinds; -1 when none was selected
  std::int32_t DeviceStart = 0;  // head device number
  std::int32_t DeviceNum = 10;   // words to read and to log

  bool operator==(const TMonitorSettings&) const = default;
};

// The range the settings dialog lets each number take; equal bounds mean no limit.
struct SettingRange {
  std::int32_t min = 0, max = 0;
  bool Unlimited() const { return min == max; }
};
inline constexpr SettingRange kPortNoRange{0, 65535};
inline constexpr SettingRange kIntervalRange{0, 60};
inline constexpr SettingRange kTimeOutRange{100, 5000};
inline constexpr SettingRange kDeviceStartRange{0, 0};
inline constexpr SettingRange kDeviceNumRange{1, 9999};

// The executable's path with its extension replaced by ".ini" (appended when it has none).
std::string IniPathFor(const std::string& executablePath);
// IniPathFor() of the running executable.
std::string IniPath();

// Missing or unreadable file, or missing keys: the defaults apply. Only a
// regular file of at most kMaxIniSize bytes is read; anything else counts as missing.
TMonitorSettings Load(const std::string& path, FileLayer& files = SystemFiles());
// Writes the whole file beside the old one and renames it into place, so an
// interrupted save never destroys the user's file; where no file can be made
// beside it, rewrites the file in place. Writes through a symbolic link to its
// target. Never replaces a read-only file, nor one it could not read whole.
// No value brings a line break into the file: each is cut at its first CR or LF.
// False when it failed.
bool Save(const TMonitorSettings& settings, const std::string& path,
          FileLayer& files = SystemFiles());

inline constexpr std::size_t kMaxIniSize = 1024 * 1024;

}  // namespace telvaro
