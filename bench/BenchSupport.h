#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

namespace bench {

// Monotonic time in nanoseconds.
std::int64_t NowNs();

struct Summary {
  double median = 0, p10 = 0, p90 = 0;
  std::size_t count = 0;
};
Summary Summarize(std::vector<double> samples);

// A private folder under the system's temporary directory, removed with everything in it.
class TempDir {
 public:
  explicit TempDir(const char* tag);
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& Path() const { return path_; }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

// Settings that point at a loopback port, never at the default module address.
void WriteLoopbackIni(const std::string& path, int port, int interval, int timeout, int words);

// A "VmRSS"-style field of /proc/PID/status in kB; -1 when unreadable.
long StatusKb(pid_t pid, const char* field);
// CPU time run by every thread of the process so far, from the scheduler, in nanoseconds.
std::int64_t CpuNs(pid_t pid);

// "telvaro  12.3 µs  ref  10.0 µs  ratio 1.23  goal <= 1.30": one row of the results table.
void PrintRow(const std::string& figure, double telvaro, double reference, const char* unit,
              const std::string& goal);

}  // namespace bench
