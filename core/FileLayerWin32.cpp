#include <windows.h>

#include <algorithm>
#include <ctime>
#include <limits>
#include <random>

#include "FileLayer.h"
#include "Win32Text.h"

namespace telvaro {

namespace {

HANDLE Win(FileLayer::Handle file) {
  return reinterpret_cast<HANDLE>(file);
}

FileLayer::Handle Ours(HANDLE file) {
  return file == INVALID_HANDLE_VALUE ? FileLayer::kNoHandle
                                      : reinterpret_cast<FileLayer::Handle>(file);
}

bool Missing(DWORD error) {
  return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
}

bool IsAbsolute(const std::string& path) {
  const bool drive = path.size() >= 3 && path[1] == ':' && IsPathSeparator(path[2]);
  const bool unc = path.size() >= 2 && IsPathSeparator(path[0]) && IsPathSeparator(path[1]);
  return drive || unc;
}

// Strips the \\?\ prefix that GetFinalPathNameByHandleW puts before the path.
std::string WithoutLongPrefix(std::string path) {
  if (path.rfind("\\\\?\\UNC\\", 0) == 0) return "\\\\" + path.substr(8);
  if (path.rfind("\\\\?\\", 0) == 0) return path.substr(4);
  return path;
}

}  // namespace

FileLayer::Handle FileLayer::OpenForAppend(const std::string& path) {
  const std::wstring name = Wide(path);
  if (name.empty()) return kNoHandle;
  // Readers may look while a line goes in; no other writer may.
  HANDLE file = ::CreateFileW(name.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE && ::GetLastError() == ERROR_FILE_NOT_FOUND) {
    file = ::CreateFileW(name.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                         CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  }
  return Ours(file);
}

FileLayer::Handle FileLayer::OpenForRewrite(const std::string& path) {
  const std::wstring name = Wide(path);
  if (name.empty()) return kNoHandle;
  return Ours(::CreateFileW(name.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr));
}

FileLayer::Handle FileLayer::CreateTempBeside(const std::string& besidePath,
                                              std::string& tempPath) {
  static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  // The replacement keeps what the user set on the old file (read-only never gets here).
  constexpr DWORD kKept = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE |
                          FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;
  const std::wstring beside = Wide(besidePath);
  const DWORD old = beside.empty() ? INVALID_FILE_ATTRIBUTES : ::GetFileAttributesW(beside.c_str());
  const DWORD kept = old == INVALID_FILE_ATTRIBUTES ? 0 : old & kKept;
  const DWORD attributes = kept != 0 ? kept : FILE_ATTRIBUTE_NORMAL;
  std::random_device seed;
  std::minstd_rand random(seed());
  for (int attempt = 0; attempt < 100; ++attempt) {
    tempPath = besidePath + ".";
    for (int i = 0; i < 6; ++i) tempPath += kLetters[random() % (sizeof kLetters - 1)];
    const std::wstring name = Wide(tempPath);
    if (name.empty()) break;
    HANDLE file = ::CreateFileW(name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                attributes, nullptr);
    if (file != INVALID_HANDLE_VALUE) return Ours(file);
    const DWORD error = ::GetLastError();
    if (error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS) break;
  }
  tempPath.clear();
  return kNoHandle;
}

std::int64_t FileLayer::Size(Handle file) {
  LARGE_INTEGER size{};
  return ::GetFileSizeEx(Win(file), &size) ? size.QuadPart : -1;
}

std::int64_t FileLayer::WriteAt(Handle file, std::int64_t offset, const void* data,
                                std::size_t length) {
  OVERLAPPED at{};
  at.Offset = static_cast<DWORD>(static_cast<std::uint64_t>(offset) & 0xFFFFFFFFu);
  at.OffsetHigh = static_cast<DWORD>(static_cast<std::uint64_t>(offset) >> 32);
  const DWORD ask =
      static_cast<DWORD>(std::min<std::size_t>(length, std::numeric_limits<DWORD>::max()));
  DWORD written = 0;
  if (!::WriteFile(Win(file), data, ask, &written, &at)) return -1;
  return written;
}

bool FileLayer::Truncate(Handle file, std::int64_t length) {
  LARGE_INTEGER to{};
  to.QuadPart = length;
  return ::SetFilePointerEx(Win(file), to, nullptr, FILE_BEGIN) && ::SetEndOfFile(Win(file));
}

bool FileLayer::Flush(Handle file) {
  return ::FlushFileBuffers(Win(file)) != 0;
}

bool FileLayer::Close(Handle file) {
  return ::CloseHandle(Win(file)) != 0;
}

FileLayer::ReadResult FileLayer::OpenToRead(const std::string& path, Handle& file,
                                            std::int64_t& size) {
  file = kNoHandle;
  const std::wstring name = Wide(path);
  if (name.empty()) return ReadResult::kFailed;
  // Backup semantics open a folder too, so that what was opened is what is judged.
  HANDLE opened = ::CreateFileW(name.c_str(), GENERIC_READ,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (opened == INVALID_HANDLE_VALUE) {
    return Missing(::GetLastError()) ? ReadResult::kMissing : ReadResult::kFailed;
  }
  ReadResult result = ReadResult::kRead;
  BY_HANDLE_FILE_INFORMATION info{};
  if (::GetFileType(opened) != FILE_TYPE_DISK) {
    result = ReadResult::kNotRegular;
  } else if (!::GetFileInformationByHandle(opened, &info)) {
    result = ReadResult::kFailed;
  } else if (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
    result = ReadResult::kNotRegular;
  }
  if (result != ReadResult::kRead) {
    ::CloseHandle(opened);
    return result;
  }
  file = Ours(opened);
  size = static_cast<std::int64_t>(static_cast<std::uint64_t>(info.nFileSizeHigh) << 32 |
                                   info.nFileSizeLow);
  return result;
}

std::int64_t FileLayer::Read(Handle file, void* data, std::size_t length) {
  const DWORD ask =
      static_cast<DWORD>(std::min<std::size_t>(length, std::numeric_limits<DWORD>::max()));
  DWORD n = 0;
  if (!::ReadFile(Win(file), data, ask, &n, nullptr)) return -1;
  return n;
}

FileLayer::FileInfo FileLayer::Inspect(const std::string& path) {
  const std::wstring name = Wide(path);
  const DWORD attributes =
      name.empty() ? INVALID_FILE_ATTRIBUTES : ::GetFileAttributesW(name.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return {};
  const bool regular = (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE)) == 0;
  return {true, regular, (attributes & FILE_ATTRIBUTE_READONLY) == 0};
}

bool FileLayer::FinalPath(const std::string& path, std::string& finalPath) {
  finalPath = path;
  const std::wstring name = Wide(path);
  if (name.empty()) return false;
  const DWORD attributes = ::GetFileAttributesW(name.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return Missing(::GetLastError());
  if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0) return true;
  // Opening without FILE_FLAG_OPEN_REPARSE_POINT follows the link to its target.
  HANDLE file =
      ::CreateFileW(name.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  std::wstring target(MAX_PATH, L'\0');
  DWORD n = ::GetFinalPathNameByHandleW(file, target.data(), static_cast<DWORD>(target.size()),
                                        VOLUME_NAME_DOS);
  if (n >= target.size()) {
    target.resize(n + 1);
    n = ::GetFinalPathNameByHandleW(file, target.data(), static_cast<DWORD>(target.size()),
                                    VOLUME_NAME_DOS);
  }
  ::CloseHandle(file);
  if (n == 0 || n >= target.size()) return false;
  finalPath = WithoutLongPrefix(Utf8({target.data(), n}));
  return !finalPath.empty();
}

bool FileLayer::Replace(const std::string& from, const std::string& to) {
  const std::wstring source = Wide(from), target = Wide(to);
  if (source.empty() || target.empty()) return false;
  // A plain rename does not replace an existing file on Windows.
  return ::MoveFileExW(source.c_str(), target.c_str(),
                       MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
}

bool FileLayer::Remove(const std::string& path) {
  const std::wstring name = Wide(path);
  return !name.empty() && ::DeleteFileW(name.c_str()) != 0;
}

FileLayer& SystemFiles() {
  static FileLayer files;
  return files;
}

std::string AbsolutePath(const std::string& path) {
  if (path.empty() || IsAbsolute(path)) return path;
  const std::wstring name = Wide(path);
  if (name.empty()) return path;
  std::wstring full(MAX_PATH, L'\0');
  DWORD n = ::GetFullPathNameW(name.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
  if (n >= full.size()) {
    full.resize(n + 1);
    n = ::GetFullPathNameW(name.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
  }
  if (n == 0 || n >= full.size()) return path;
  return Utf8({full.data(), n});
}

std::string ExecutablePath() {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD n = ::GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (n == 0) return {};
    if (n < path.size()) return Utf8({path.data(), n});
    path.resize(path.size() * 2);
  }
}

bool IsPathSeparator(char c) {
  return c == '\\' || c == '/';
}

LocalTime LocalNow() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  ::localtime_s(&local, &now);
  return {local.tm_year + 1900, local.tm_mon + 1, local.tm_mday,
          local.tm_hour,        local.tm_min,     local.tm_sec};
}

}  // namespace telvaro
