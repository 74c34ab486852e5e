#include "collector/Housekeeping.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "runtime/Texts.h"

namespace telvaro::collector {

namespace {

constexpr std::string_view kCsv = ".csv", kGz = ".csv.gz";
constexpr TextId kGzip = TextId::kCollectorCannotGzip, kRemove = TextId::kCollectorCannotRemoveLog;

// The day of a log's name ("2026-12-17 14-35-25.csv", gzipped or not); false for any other.
bool DayOf(const std::string& name, std::int64_t& day, bool& gzipped) {
  gzipped = name.size() == 19 + kGz.size() && name.compare(19, kGz.size(), kGz) == 0;
  if (!gzipped && !(name.size() == 19 + kCsv.size() && name.compare(19, kCsv.size(), kCsv) == 0))
    return false;
  int y = 0, m = 0, d = 0, hh = 0, mm = 0, ss = 0;
  char tail = 0;
  if (std::sscanf(name.c_str(), "%4d-%2d-%2d %2d-%2d-%2d%c", &y, &m, &d, &hh, &mm, &ss, &tail) !=
          7 ||
      tail != '.' || m < 1 || m > 12 || d < 1 || d > 31) {
    return false;
  }
  day = DayNumber(y, m, d);
  return true;
}

std::vector<std::string> Entries(const std::string& folder) {
  std::vector<std::string> names;
  DIR* dir = opendir(folder.c_str());
  if (!dir) return names;
  while (const dirent* entry = readdir(dir)) {
    const std::string name = entry->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  closedir(dir);
  return names;
}

bool IsRegular(const std::string& path) {
  struct stat info {};
  return lstat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

bool IsFolder(const std::string& path) {
  struct stat info {};
  return lstat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

bool WriteAll(int fd, const unsigned char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t n = write(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace

std::int64_t DayNumber(int year, int month, int day) {
  // Howard Hinnant's days_from_civil.
  year -= month <= 2;
  const std::int64_t era = (year >= 0 ? year : year - 399) / 400;
  const std::int64_t yoe = year - era * 400;
  const std::int64_t doy = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
  const std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

Housekeeping::Housekeeping(std::string logFolder, HousekeepingRules rules, Say say)
    : folder_(std::move(logFolder)), rules_(rules), say_(std::move(say)) {}

Housekeeping::~Housekeeping() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stop_ = true;
  }
  wake_.notify_one();
  if (thread_.joinable()) thread_.join();
}

void Housekeeping::InUse(const std::string& module, const std::string& path) {
  std::lock_guard<std::mutex> lock(mutex_);
  std::string& current = byModule_[module];
  if (current == path) return;
  inUse_.erase(current);
  current = path;
  inUse_.insert(path);
}

bool Housekeeping::Busy(const std::string& path) {
  std::lock_guard<std::mutex> lock(mutex_);
  return inUse_.count(path) > 0;
}

void Housekeeping::Start(std::function<LocalTime()> clock, std::chrono::milliseconds period) {
  if (!rules_.Any()) return;
  thread_ = std::thread([this, clock = std::move(clock), period] {
    std::unique_lock<std::mutex> lock(mutex_);
    while (!stop_) {
      lock.unlock();
      Sweep(clock());
      lock.lock();
      wake_.wait_for(lock, period, [this] { return stop_; });
    }
  });
}

void Housekeeping::Sweep(const LocalTime& today) {
  const std::int64_t now = DayNumber(today.year, today.month, today.day);
  for (const std::string& module : Entries(folder_)) {
    const std::string folder = folder_ + "/" + module;
    if (!IsFolder(folder)) continue;
    for (const std::string& name : Entries(folder)) {
      std::int64_t day = 0;
      bool gzipped = false;
      const std::string path = folder + "/" + name;
      // Only the logs' own names, only regular files, never the one a module writes.
      if (!DayOf(name, day, gzipped) || day >= now || !IsRegular(path) || Busy(path)) continue;
      if (rules_.keepDays > 0 && now - day > rules_.keepDays) {
        if (unlink(path.c_str()) != 0) Fault(kRemove, path, std::strerror(errno));
        continue;
      }
      if (rules_.gzip && !gzipped) {
        const std::string target = path + ".gz";
        if (Gzip(path, target) && unlink(path.c_str()) != 0) {
          Fault(kRemove, path, std::strerror(errno));
        }
      }
    }
  }
}

bool Housekeeping::Gzip(const std::string& from, const std::string& to) {
  const std::string temp = to + ".new";
  const int in = open(from.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (in < 0) {
    Fault(kGzip, from, std::strerror(errno));
    return false;
  }
  unlink(temp.c_str());  // a part left by a stop in the middle of an earlier gzip
  const int out = open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0640);
  if (out < 0) {
    const std::string why = std::strerror(errno);
    close(in);
    Fault(kGzip, from, why);
    return false;
  }
  z_stream z{};
  // 15 + 16: a gzip header and trailer around the deflate stream.
  bool good = deflateInit2(&z, 6, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) == Z_OK;
  std::string why = good ? std::string() : "zlib";
  unsigned char input[65536], output[65536];
  bool end = false;
  while (good && !end) {
    const ssize_t n = read(in, input, sizeof input);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      why = std::strerror(errno);
      good = false;
      break;
    }
    end = n == 0;
    z.next_in = input;
    z.avail_in = static_cast<uInt>(n);
    do {
      z.next_out = output;
      z.avail_out = sizeof output;
      if (deflate(&z, end ? Z_FINISH : Z_NO_FLUSH) == Z_STREAM_ERROR) {
        why = "zlib";
        good = false;
        break;
      }
      if (!WriteAll(out, output, sizeof output - z.avail_out)) {
        why = std::strerror(errno);
        good = false;
        break;
      }
    } while (z.avail_out == 0);
  }
  deflateEnd(&z);
  close(in);
  // On the disk before the original goes: a power cut keeps one of the two whole.
  if (good && fsync(out) != 0) why = std::strerror(errno), good = false;
  if (close(out) != 0 && good) why = std::strerror(errno), good = false;
  if (good && rename(temp.c_str(), to.c_str()) != 0) why = std::strerror(errno), good = false;
  if (!good) {
    unlink(temp.c_str());
    Fault(kGzip, from, why);
    return false;
  }
  const std::string folder = from.substr(0, from.rfind('/'));
  const int dir = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    fsync(dir);
    close(dir);
  }
  return true;
}

void Housekeeping::Fault(TextId text, const std::string& file, const std::string& why) {
  // Said once per file and reason: the next sweep tries again without a new line.
  if (!told_.insert(file + "\n" + why).second) return;
  say_(Text(text, {file, why}));
}

}  // namespace telvaro::collector
