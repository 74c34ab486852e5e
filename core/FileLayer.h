#pragma once

// The only operating-system calls of the core: files for the log and the
// settings, the executable's path and the local time. One implementation per
// system (FileLayerPosix.cpp, FileLayerWin32.cpp), CMake picks one; what needs no
// system call of its own is in FileLayer.cpp. Paths are
// UTF-8 everywhere; file contents are bytes, never translated.

#include <cstddef>
#include <cstdint>
#include <string>

#include "Interfaces.h"

namespace telvaro {

class FileLayer {
 public:
  // A descriptor or a Windows handle.
  using Handle = std::intptr_t;
  static constexpr Handle kNoHandle = -1;

  enum class ReadResult { kRead, kMissing, kNotRegular, kTooLarge, kFailed };

  struct FileInfo {
    bool exists = false;
    bool regular = false;
    bool writable = false;  // false also when the user made it read-only
  };

  virtual ~FileLayer() = default;

  // Opens for reading and writing with no other writer let in; creates the
  // file only when none of that name exists, never truncating one.
  virtual Handle OpenForAppend(const std::string& path);
  // Opens an existing file for writing without truncating it.
  virtual Handle OpenForRewrite(const std::string& path);
  // A new, empty file in the folder of `besidePath`, with that file's
  // permissions when it exists, else those of any new file. Sets tempPath.
  virtual Handle CreateTempBeside(const std::string& besidePath, std::string& tempPath);
  // Size in bytes, or -1. May move the handle's position.
  virtual std::int64_t Size(Handle file);
  // One write at `offset`: the bytes written (maybe fewer than asked), or -1.
  virtual std::int64_t WriteAt(Handle file, std::int64_t offset, const void* data,
                               std::size_t length);
  // Cuts the file back (or extends it) to `length` bytes.
  virtual bool Truncate(Handle file, std::int64_t length);
  // Flushes the file's data to the disk.
  virtual bool Flush(Handle file);
  // False when the system reports that data may not have reached the file.
  virtual bool Close(Handle file);

  // Opens a file for reading without ever waiting on it: the open does not block on a
  // pipe, and what it opened is judged, not the path: anything but a regular file is
  // kNotRegular and closed again. On kRead `file` is open and `size` is its size then.
  virtual ReadResult OpenToRead(const std::string& path, Handle& file, std::int64_t& size);
  // Reads on from where the last read ended: the bytes read (maybe fewer than asked),
  // 0 at the end of the file, or -1.
  virtual std::int64_t Read(Handle file, void* data, std::size_t length);
  // Reads a whole regular file of at most `limit` bytes, opened as OpenToRead does.
  virtual ReadResult ReadFile(const std::string& path, std::size_t limit, std::string& text);
  virtual FileInfo Inspect(const std::string& path);
  // The file that symbolic links at `path` lead to (maybe not existing yet);
  // `path` itself when it is no link. False on a loop or an unreadable link.
  virtual bool FinalPath(const std::string& path, std::string& finalPath);
  // Puts `from` in place of `to` in one step, replacing an existing `to`.
  virtual bool Replace(const std::string& from, const std::string& to);
  virtual bool Remove(const std::string& path);
};

// The layer that reaches the real file system.
FileLayer& SystemFiles();

// `path` made absolute against the current working directory; unchanged when
// it already is absolute or the working directory cannot be found.
std::string AbsolutePath(const std::string& path);
// The running executable's full path, or empty when the system does not say.
std::string ExecutablePath();
bool IsPathSeparator(char c);
LocalTime LocalNow();

}  // namespace telvaro
