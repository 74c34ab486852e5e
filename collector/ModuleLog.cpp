#include "collector/ModuleLog.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

namespace telvaro::collector {

ModuleLog::ModuleLog(std::string folder, IReadingClock& clock, Taken taken)
    : folder_(std::move(folder)), clock_(clock), taken_(std::move(taken)) {}

void ModuleLog::AppendLine(const Reading& reading) {
  const ReadingTime time = clock_.Now();
  // A file never holds two days: the first line of a new date starts the next file.
  if (path_.empty() || !SameDay(time.local, day_)) {
    path_ = folder_ + "/" + MakeLogFileName(time.local);
    day_ = time.local;
  }
  taken_(time, reading, path_);
}

FileLayer::Handle NoFollowFiles::OpenForAppend(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC);
  // 0666: the process's umask decides the new file's mode, as for the desktop's logs.
  if (fd < 0 && errno == ENOENT)
    fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (fd < 0) return kNoHandle;
  struct stat info {};
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) ||
      (::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK)) {
    ::close(fd);
    return kNoHandle;
  }
  return fd;
}

FileLayer::Handle NoFollowFiles::OpenForRewrite(const std::string& path) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_NOFOLLOW | O_CLOEXEC);
  return fd < 0 ? kNoHandle : fd;
}

std::optional<CsvFault> CsvWriter::Append(const std::string& path, const LocalTime& time,
                                          const Reading& reading) {
  if (!file_ || file_->FileName() != path) file_ = std::make_unique<CsvFile>(path, files_);
  try {
    file_->AppendLine(time, reading);
  } catch (const EFileError&) {
    // A folder taken away while running is made again, and the line tried once more.
    std::error_code ignored;
    std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ignored);
    errno = 0;
    try {
      file_->AppendLine(time, reading);
    } catch (const EFileError& error) {
      // What the failed call left; the cleanup after it (truncate, close) succeeds or
      // leaves errno as it was.
      const int why = errno != 0 ? errno : EIO;
      return CsvFault{error.FileName(), std::strerror(why)};
    }
  }
  return std::nullopt;
}

}  // namespace telvaro::collector
