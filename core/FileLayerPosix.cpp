#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>
#include <random>

#include "FileLayer.h"

namespace telvaro {

namespace {

int Fd(FileLayer::Handle file) {
  return static_cast<int>(file);
}

// Symbolic links followed before giving up, as the kernel's own limit.
constexpr int kMaxLinks = 40;

std::string Folder(const std::string& path) {
  const auto slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

}  // namespace

FileLayer::Handle FileLayer::OpenForAppend(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
  // 0666: the process's umask (and a folder's default ACL) decide the new file's mode.
  if (fd < 0 && errno == ENOENT)
    fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) return kNoHandle;
  // No other opener shares the file while a line goes in.
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK) {
    ::close(fd);
    return kNoHandle;
  }
  return fd;
}

FileLayer::Handle FileLayer::OpenForRewrite(const std::string& path) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
  return fd < 0 ? kNoHandle : fd;
}

FileLayer::Handle FileLayer::CreateTempBeside(const std::string& besidePath,
                                              std::string& tempPath) {
  struct stat existing {};
  const bool keepMode = ::stat(besidePath.c_str(), &existing) == 0;
  static constexpr char kLetters[] =
      "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  std::random_device seed;
  std::minstd_rand random(seed());
  for (int attempt = 0; attempt < 100; ++attempt) {
    tempPath = besidePath + ".";
    for (int i = 0; i < 6; ++i) tempPath += kLetters[random() % (sizeof kLetters - 1)];
    // Created like any new file, so the umask applies without being read or changed.
    const int fd = ::open(tempPath.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0 && errno == EEXIST) continue;
    if (fd < 0) break;
    if (keepMode && ::fchmod(fd, existing.st_mode & 07777) != 0) {
      ::close(fd);
      ::unlink(tempPath.c_str());
      break;
    }
    return fd;
  }
  tempPath.clear();
  return kNoHandle;
}

std::int64_t FileLayer::Size(Handle file) {
  // Not fstat: glibc makes that a look-up of an empty path, dearer on every logged line.
  // The position it moves is never used: writes give their offset.
  return ::lseek(Fd(file), 0, SEEK_END);
}

std::int64_t FileLayer::WriteAt(Handle file, std::int64_t offset, const void* data,
                                std::size_t length) {
  for (;;) {
    const ssize_t n = ::pwrite(Fd(file), data, length, static_cast<off_t>(offset));
    if (n >= 0 || errno != EINTR) return n;
  }
}

bool FileLayer::Truncate(Handle file, std::int64_t length) {
  return ::ftruncate(Fd(file), static_cast<off_t>(length)) == 0;
}

bool FileLayer::Flush(Handle file) {
  return ::fsync(Fd(file)) == 0;
}

bool FileLayer::Close(Handle file) {
  // The descriptor is gone even when close reports an error; it is not retried.
  return ::close(Fd(file)) == 0;
}

FileLayer::ReadResult FileLayer::OpenToRead(const std::string& path, Handle& file,
                                            std::int64_t& size) {
  file = kNoHandle;
  // Non-blocking, so that opening a FIFO does not wait for a writer.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return errno == ENOENT ? ReadResult::kMissing : ReadResult::kFailed;
  struct stat info {};
  ReadResult result = ReadResult::kRead;
  if (::fstat(fd, &info) != 0) {
    result = ReadResult::kFailed;
  } else if (!S_ISREG(info.st_mode)) {
    result = ReadResult::kNotRegular;
  }
  if (result != ReadResult::kRead) {
    ::close(fd);
    return result;
  }
  file = fd;
  size = static_cast<std::int64_t>(info.st_size);
  return result;
}

std::int64_t FileLayer::Read(Handle file, void* data, std::size_t length) {
  for (;;) {
    const ssize_t n = ::read(Fd(file), data, length);
    if (n >= 0 || errno != EINTR) return n;
  }
}

FileLayer::FileInfo FileLayer::Inspect(const std::string& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return {};
  // No write bit at all is the user's read-only mark; it holds for root too.
  const bool writable = (info.st_mode & 0222) != 0 && ::access(path.c_str(), W_OK) == 0;
  return {true, S_ISREG(info.st_mode), writable};
}

bool FileLayer::FinalPath(const std::string& path, std::string& finalPath) {
  finalPath = path;
  for (int hop = 0; hop <= kMaxLinks; ++hop) {
    struct stat info {};
    if (::lstat(finalPath.c_str(), &info) != 0) return errno == ENOENT;
    if (!S_ISLNK(info.st_mode)) return true;
    std::string target(static_cast<std::size_t>(info.st_size > 0 ? info.st_size : 255) + 1, '\0');
    const ssize_t n = ::readlink(finalPath.c_str(), target.data(), target.size());
    if (n <= 0 || static_cast<std::size_t>(n) >= target.size()) return false;
    target.resize(static_cast<std::size_t>(n));
    finalPath = target.front() == '/' ? target : Folder(finalPath) + "/" + target;
  }
  return false;
}

bool FileLayer::Replace(const std::string& from, const std::string& to) {
  return ::rename(from.c_str(), to.c_str()) == 0;
}

bool FileLayer::Remove(const std::string& path) {
  return ::unlink(path.c_str()) == 0;
}

FileLayer& SystemFiles() {
  static FileLayer files;
  return files;
}

std::string AbsolutePath(const std::string& path) {
  if (path.empty() || path.front() == '/') return path;
  std::string folder(4096, '\0');
  while (::getcwd(folder.data(), folder.size()) == nullptr) {
    if (errno != ERANGE) return path;
    folder.resize(folder.size() * 2);
  }
  folder.resize(folder.find('\0'));
  return folder + (folder.back() == '/' ? "" : "/") + path;
}

std::string ExecutablePath() {
  std::string path(4096, '\0');
  const ssize_t n = ::readlink("/proc/self/exe", path.data(), path.size());
  if (n <= 0 || static_cast<std::size_t>(n) >= path.size()) return {};
  path.resize(static_cast<std::size_t>(n));
  return path;
}

bool IsPathSeparator(char c) {
  return c == '/';
}

LocalTime LocalNow() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  ::localtime_r(&now, &local);
  return {local.tm_year + 1900, local.tm_mon + 1, local.tm_mday,
          local.tm_hour,        local.tm_min,     local.tm_sec};
}

}  // namespace telvaro
