#include "bench/BenchSupport.h"

#include <dirent.h>
#include <stdlib.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <stdexcept>

namespace bench {

std::int64_t NowNs() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<std::int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
}

Summary Summarize(std::vector<double> samples) {
  Summary summary;
  summary.count = samples.size();
  if (samples.empty()) return summary;
  std::sort(samples.begin(), samples.end());
  const auto at = [&](double q) {
    return samples[static_cast<std::size_t>(q * static_cast<double>(samples.size() - 1) + 0.5)];
  };
  summary.median = samples.size() % 2 == 1
                       ? samples[samples.size() / 2]
                       : (samples[samples.size() / 2 - 1] + samples[samples.size() / 2]) / 2;
  summary.p10 = at(0.1);
  summary.p90 = at(0.9);
  return summary;
}

TempDir::TempDir(const char* tag) {
  std::string pattern = (std::filesystem::temp_directory_path() / tag).string() + "-XXXXXX";
  if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("no temporary folder");
  path_ = pattern;
}

TempDir::~TempDir() {
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

void WriteLoopbackIni(const std::string& path, int port, int interval, int timeout, int words) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << "[Setup]\r\nIPAddress=127.0.0.1\r\nPortNo=" << port << "\r\nInterval=" << interval
      << "\r\nTimeOut=" << timeout << "\r\nDeviceName=9\r\nDeviceStart=0\r\nDeviceNum=" << words
      << "\r\n";
  if (!out.flush()) throw std::runtime_error("cannot write " + path);
}

long StatusKb(pid_t pid, const char* field) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  const std::string key = std::string(field) + ":";
  for (std::string line; std::getline(in, line);) {
    if (line.compare(0, key.size(), key) == 0)
      return std::strtol(line.c_str() + key.size(), nullptr, 10);
  }
  return -1;
}

std::int64_t CpuNs(pid_t pid) {
  const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
  std::int64_t total = 0;
  DIR* dir = ::opendir(tasks.c_str());
  if (dir == nullptr) return -1;
  while (const dirent* entry = ::readdir(dir)) {
    if (entry->d_name[0] == '.') continue;
    std::ifstream in(tasks + "/" + entry->d_name + "/schedstat");
    long long ran = 0;
    if (in >> ran) total += ran;
  }
  ::closedir(dir);
  return total;
}

void PrintRow(const std::string& figure, double telvaro, double reference, const char* unit,
              const std::string& goal) {
  std::printf("%-58s %10.3f %-3s %10.3f %-3s %7.3f   %s\n", figure.c_str(), telvaro, unit,
              reference, unit, reference > 0 ? telvaro / reference : 0.0, goal.c_str());
  std::fflush(stdout);
}

}  // namespace bench
